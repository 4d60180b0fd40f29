// The drive selector on Windows: a thin view of an owner-drawn system combo box over the drive selector model.
#pragma once

#include "components/ControlWin32.h"
#include "components/DriveSelectorModel.h"
#include "components/TDirectoryListBoxWin32.h"

#include <windows.h>

#include <memory>

namespace components {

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

} // namespace components
