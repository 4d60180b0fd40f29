// The drive selector of a browsing column without its widget: the drive entries, the chosen one, and opening it.
#pragma once

#include "rtl/FileServices.h"

#include <functional>
#include <string>
#include <vector>

namespace components {

class DirectoryListModel;

/// The kind of a drive, which decides its entry's text and picture.
enum class DriveKind { Fixed, Network, Removable, CdRom, RamDisk };

/// One entry of a drive selector.
struct DriveEntry {
    rtl::Path root;   ///< what choosing the entry opens ("/mnt/stick", or a drive letter and colon)
    std::string text; ///< the entry as shown, in the system's encoding
    DriveKind kind = DriveKind::Fixed;
    bool operator==(const DriveEntry&) const = default;
};

/// An entry's text: the drive as shown, then for fixed, CD and RAM drives the label in square brackets,
/// for network drives the connected resource, or the bracketed label when there is none, and for
/// removable drives nothing more; label and resource in lower case.
std::string DriveEntryText(DriveKind kind, const std::string& shownDrive, const std::string& label,
                           const std::string& remoteName);

/// The drive that holds a directory, in the form of DriveEntry::root; empty when none does.
using DriveOf = std::function<rtl::Path(const rtl::Path& directory)>;

/// A drive selector: its entries, built once, the chosen entry, and the link to a directory list.
class DriveSelectorModel {
public:
    /// The selector for the entries, starting on the drive of the process's current directory (on none
    /// when that drive is not offered).
    DriveSelectorModel(std::vector<DriveEntry> entries, DriveOf driveOf);

    /// The entries in list order.
    const std::vector<DriveEntry>& Entries() const { return entries_; }

    /// The row of the chosen entry; -1 when none is chosen.
    int SelectedIndex() const { return selected_; }

    /// The root of the chosen entry; empty when none is chosen.
    rtl::Path SelectedDrive() const;

    /// Chooses the entry at index, as the user does: it shows as chosen, and unless the linked directory
    /// list already shows a directory of that drive the list opens it. Raises what opening raises, the
    /// entry staying chosen; an index out of range changes nothing.
    void ChooseDrive(int index);

    /// The linked directory list; null when there is none.
    DirectoryListModel* DirList() const { return dirList_; }
    void SetDirList(DirectoryListModel* dirList) { dirList_ = dirList; }

private:
    std::vector<DriveEntry> entries_;
    DriveOf driveOf_;
    DirectoryListModel* dirList_ = nullptr;
    int selected_ = -1;
};

} // namespace components
