// The drive selector of a browsing column as a Qt view: the user volumes, built once, linked to a directory list.
#include "components/TDriveComboBox.h"

#include "components/DisplayName.h"

#include "components/MountedVolumes.h"
#include "components/TApplication.h"
#include "components/TDirectoryListBox.h"

#include <QPointer>
#include <QStyle>

#include <optional>

namespace components {

namespace {

std::function<std::vector<VolumeInfo>()>& VolumeSource() {
    static std::function<std::vector<VolumeInfo>()> source = MountedVolumes;
    return source;
}

QStyle::StandardPixmap Picture(DriveKind kind) {
    switch (kind) {
    case DriveKind::Network: return QStyle::SP_DriveNetIcon;
    case DriveKind::Removable: return QStyle::SP_DriveFDIcon;
    case DriveKind::CdRom: return QStyle::SP_DriveCDIcon;
    case DriveKind::Fixed:
    case DriveKind::RamDisk: break;
    }
    return QStyle::SP_DriveHDIcon;
}

} // namespace

struct TDriveComboBox::Private {
    std::optional<DriveSelectorModel> model;
    QPointer<TDirectoryListBox> dirList;
};

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent), d(std::make_unique<Private>()) {
    setEditable(false);
    const std::vector<VolumeInfo> volumes = VolumeSource()();
    d->model.emplace(DriveEntries(volumes), MountPointDriveOf(volumes));
    for (const DriveEntry& entry : d->model->Entries()) {
        // A mount point's path is shown as the lists show names.
        const std::string shown = DisplayText(entry.text);
        addItem(style()->standardIcon(Picture(entry.kind)),
                QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())));
    }
    // The selector starts on the volume of the directory the program was started in; on none when
    // that volume is not offered.
    setCurrentIndex(d->model->SelectedIndex());
    connect(this, &QComboBox::activated, this, &TDriveComboBox::ChooseDrive);
}

TDriveComboBox::~TDriveComboBox() = default;

rtl::Path TDriveComboBox::SelectedDrive() const {
    return d->model->SelectedDrive();
}

void TDriveComboBox::ChooseDrive(int index) {
    if (index < 0 || index >= count()) return;
    // The entry shows as chosen even when its volume then cannot be opened.
    setCurrentIndex(index);
    HandleEvent([&] { d->model->ChooseDrive(index); });
}

TDirectoryListBox* TDriveComboBox::DirList() const {
    return d->dirList;
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) {
    if (d->dirList) disconnect(d->dirList, &QObject::destroyed, this, nullptr);
    d->dirList = dirList;
    d->model->SetDirList(dirList != nullptr ? &dirList->Model() : nullptr);
    // The link is cleared when its target goes.
    if (dirList != nullptr) connect(dirList, &QObject::destroyed, this, [this] { d->model->SetDirList(nullptr); });
}

std::vector<rtl::Path> TDriveComboBox::MountPoints() const {
    std::vector<rtl::Path> mountPoints;
    for (const DriveEntry& entry : d->model->Entries()) mountPoints.push_back(entry.root);
    return mountPoints;
}

void TDriveComboBox::SetVolumeSource(std::function<std::vector<VolumeInfo>()> source) {
    VolumeSource() = source ? std::move(source) : MountedVolumes;
}

} // namespace components
