// The drive selector of a browsing column: the user volumes, built once, linked to a directory list.
#include "components/TDriveComboBox.h"

#include "components/TApplication.h"
#include "components/TDirectoryListBox.h"

#include <QPointer>
#include <QStyle>

namespace components {

namespace {

std::function<std::vector<VolumeInfo>()>& VolumeSource() {
    static std::function<std::vector<VolumeInfo>()> source = MountedVolumes;
    return source;
}

} // namespace

struct TDriveComboBox::Private {
    std::vector<DriveEntry> entries;
    // Every mounted volume, offered or not: a directory on a volume left out still belongs to that
    // volume and not to the one mounted above it.
    std::vector<rtl::Path> allMountPoints;
    rtl::Path selected;
    QPointer<TDirectoryListBox> dirList;
};

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent), d(new Private) {
    setEditable(false);
    const std::vector<VolumeInfo> volumes = VolumeSource()();
    for (const VolumeInfo& volume : volumes) d->allMountPoints.push_back(volume.mountPoint);
    d->entries = DriveEntries(volumes);
    for (const DriveEntry& entry : d->entries) {
        const QStyle::StandardPixmap picture = entry.kind == DriveKind::Network     ? QStyle::SP_DriveNetIcon
                                               : entry.kind == DriveKind::Removable ? QStyle::SP_DriveFDIcon
                                                                                    : QStyle::SP_DriveHDIcon;
        addItem(style()->standardIcon(picture), entry.text);
    }
    // The selector starts on the volume of the directory the program was started in; on none when
    // that volume is not offered.
    const rtl::Path here = VolumeHolding(rtl::GetCurrentDir(), d->allMountPoints);
    for (std::size_t i = 0; i < d->entries.size(); ++i) {
        if (d->entries[i].mountPoint == here) {
            setCurrentIndex(static_cast<int>(i));
            d->selected = here;
        }
    }
    if (d->selected.empty()) setCurrentIndex(-1);
    connect(this, &QComboBox::activated, this, &TDriveComboBox::ChooseDrive);
}

TDriveComboBox::~TDriveComboBox() { delete d; }

rtl::Path TDriveComboBox::SelectedDrive() const { return d->selected; }

void TDriveComboBox::ChooseDrive(int index) {
    if (index < 0 || index >= static_cast<int>(d->entries.size())) return;
    // The entry shows as chosen even when its volume then cannot be opened.
    setCurrentIndex(index);
    d->selected = d->entries[static_cast<std::size_t>(index)].mountPoint;
    if (!d->dirList) return;
    if (VolumeHolding(d->dirList->OpenedDirectory(), d->allMountPoints) == d->selected) return;
    HandleEvent([&] { d->dirList->SetOpenedDirectory(d->selected); });
}

TDirectoryListBox* TDriveComboBox::DirList() const { return d->dirList; }

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) { d->dirList = dirList; }

std::vector<rtl::Path> TDriveComboBox::MountPoints() const {
    std::vector<rtl::Path> mountPoints;
    for (const DriveEntry& entry : d->entries) mountPoints.push_back(entry.mountPoint);
    return mountPoints;
}

void TDriveComboBox::SetVolumeSource(std::function<std::vector<VolumeInfo>()> source) {
    VolumeSource() = source ? std::move(source) : MountedVolumes;
}

} // namespace components
