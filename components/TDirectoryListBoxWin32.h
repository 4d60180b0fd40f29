// The directory list on Windows: a thin view of an owner-drawn system list box over the directory list model.
#pragma once

#include "components/ControlWin32.h"
#include "components/DirectoryListModel.h"
#include "components/TFileListBoxWin32.h"
#include "walk/Walk.h"

#include <windows.h>

namespace components {

/// The directory list: an owner-drawn list box of the path down to OpenedDirectory and its
/// sub-directories, with folder pictures and indentation. A double-click or Enter opens the highlighted
/// entry; a single click and the arrow keys only move the highlight. It is the walk's destination:
/// OpenedDirectory is read anew for every entry.
class TDirectoryListBox final : public DirectoryListView, public walk::DestinationDirectory {
public:
    TDirectoryListBox();

    /// Makes the list box and reads the content.
    void Create(const ControlPlace& place);

    HWND Handle() const { return handle_; }
    DirectoryListModel& Model() { return model_; }

    /// The directory the list has opened, in drive-letter form (C:\ for a root, C:\DATA otherwise).
    rtl::Path OpenedDirectory() const override { return model_.OpenedDirectory(); }

    /// The linked file list, which follows every change of OpenedDirectory.
    void SetFileList(TFileListBox* fileList);

    /// A notification from the list box (LBN_DBLCLK opens the highlighted entry).
    void Command(UINT code);
    /// Draws one row: indentation, the folder picture, the name.
    void DrawItem(const DRAWITEMSTRUCT& item) const;

    void EntriesReplaced() override;
    void DirectoryChanged() override {}

private:
    static LRESULT CALLBACK KeyWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OpenHighlighted();

    DirectoryListModel model_;
    HWND handle_ = nullptr;
    WNDPROC listProc_ = nullptr;
    int itemHeight_ = 16;
};

} // namespace components
