// The volumes mounted now where the system offers no Linux mount table: read through Qt's storage
// information; removable media known only by where they are mounted.
#include "components/MountedVolumes.h"

#include <QFile>
#include <QStorageInfo>

namespace components {

bool IsRemovableDevice(const std::string&) {
    return false;
}

std::vector<VolumeInfo> MountedVolumes() {
    std::vector<VolumeInfo> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        VolumeInfo volume;
        const QString root = storage.rootPath();
        volume.mountPoint = QFile::encodeName(root).toStdString();
        volume.fileSystemType = storage.fileSystemType().toStdString();
        volume.label = storage.name().toStdString();
        volume.device = storage.device().toStdString();
        volume.removable = IsRemovableDevice(volume.device);
        // Qt hands the mount point over as text; a name that was not valid UTF-8 came back altered and
        // would open another path, so only one that is a directory by these exact bytes is offered.
        const rtl::AttributeWord attributes = rtl::GetEntryAttributes(volume.mountPoint);
        volume.usable = !root.contains(QChar::ReplacementCharacter) && attributes != rtl::faInvalid &&
                        (attributes & rtl::faDirectory) != 0;
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

} // namespace components
