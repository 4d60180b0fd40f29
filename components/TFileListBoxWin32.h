// The file list on Windows: a thin view of an owner-drawn system list box over the file list model.
#pragma once

#include "components/ControlWin32.h"
#include "components/FileListModel.h"

#include <windows.h>

namespace components {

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

} // namespace components
