// The browsing components on Windows: thin views of system list and combo boxes over the shared models.
#pragma once

#include "components/DirectoryListModel.h"
#include "components/DriveSelectorModel.h"
#include "components/DrivesWin32.h"
#include "components/FileListModel.h"
#include "walk/Walk.h"

#include <windows.h>

#include <memory>

namespace components {

/// Where and how a component's system window is made: its parent, control identifier, client
/// rectangle of the parent, font and row height, all in the screen's pixels.
struct ControlPlace {
    HWND parent = nullptr;
    int id = 0;
    RECT bounds{};
    HFONT font = nullptr;
    int itemHeight = 0;
};

/// The file list: an owner-drawn list box of the names its model reads.
class TFileListBox final : public FileListView {
public:
    TFileListBox();

    /// Makes the list box and reads the content. Raises what RereadFiles raises.
    void Create(const ControlPlace& place);

    HWND Handle() const { return handle_; }
    FileListModel& Model() { return model_; }
    const rtl::Path& ListedDirectory() const { return model_.ListedDirectory(); }
    /// Lists ListedDirectory again; raises rtl::EInOutError (content kept) when it cannot be entered.
    void RereadFiles() { model_.RereadFiles(); }

    /// Draws one row: the name with its whole glyphs inside the row.
    void DrawItem(const DRAWITEMSTRUCT& item) const;

    void NoteCursor() override;
    void ShowWaitCursor() override;
    void RestoreCursor() override;
    void NamesReplaced() override;

private:
    FileListModel model_;
    HWND handle_ = nullptr;
    HCURSOR noted_ = nullptr;
};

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

/// The drive selector: an owner-drawn drop-down list of the drives, built once when it is made.
class TDriveComboBox final {
public:
    /// Makes the combo box with the drives the system reports now and chooses the drive of the process's
    /// current directory (none when that has no drive letter).
    void Create(const ControlPlace& place);

    HWND Handle() const { return handle_; }

    /// The root of the chosen entry ("c:"); empty when none is chosen.
    rtl::Path SelectedDrive() const { return model_ != nullptr ? model_->SelectedDrive() : rtl::Path(); }

    /// The linked directory list.
    void SetDirList(TDirectoryListBox* dirList);

    /// A notification from the combo box (CBN_SELCHANGE chooses the entry).
    void Command(UINT code);
    /// Draws one entry: the drive kind's picture and the text.
    void DrawItem(const DRAWITEMSTRUCT& item) const;

private:
    std::unique_ptr<DriveSelectorModel> model_;
    TDirectoryListBox* dirList_ = nullptr;
    HWND handle_ = nullptr;
};

/// The component a control identifier's window stands for, stored with its system window.
template <typename Component>
Component* ComponentOf(HWND window) {
    return reinterpret_cast<Component*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

} // namespace components
