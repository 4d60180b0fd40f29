// The drive selector of a browsing column without its widget: entry texts and the choice of a drive.
#include "components/DriveSelectorModel.h"

#include "components/DirectoryListModel.h"
#include "components/NameOrder.h"

namespace components {

std::string DriveEntryText(DriveKind kind, const std::string& shownDrive, const std::string& label,
                           const std::string& remoteName) {
    std::string bracketed = shownDrive + " [" + LowerCaseText(label) + "]";
    switch (kind) {
    case DriveKind::Removable: return shownDrive;
    case DriveKind::Network: return remoteName.empty() ? bracketed : shownDrive + " " + LowerCaseText(remoteName);
    case DriveKind::Fixed:
    case DriveKind::CdRom:
    case DriveKind::RamDisk: break;
    }
    return bracketed;
}

DriveSelectorModel::DriveSelectorModel(std::vector<DriveEntry> entries, DriveOf driveOf)
    : entries_(std::move(entries)), driveOf_(std::move(driveOf)) {
    const rtl::Path here = driveOf_(rtl::GetCurrentDir());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!here.empty() && entries_[i].root == here) selected_ = static_cast<int>(i);
}

rtl::Path DriveSelectorModel::SelectedDrive() const {
    return selected_ < 0 ? rtl::Path() : entries_[static_cast<std::size_t>(selected_)].root;
}

void DriveSelectorModel::ChooseDrive(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    // The entry shows as chosen even when its drive then cannot be opened.
    selected_ = index;
    if (dirList_ == nullptr) return;
    const rtl::Path& drive = entries_[static_cast<std::size_t>(index)].root;
    if (driveOf_(dirList_->OpenedDirectory()) == drive) return;
    dirList_->SetOpenedDirectory(drive);
}

} // namespace components
