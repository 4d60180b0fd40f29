// Removable media on Linux: the block layer's "removable" flag of the device or of its whole disk.
#include "components/MountedVolumes.h"

#include <QFile>
#include <QFileInfo>

namespace components {

namespace {

bool FlagSet(const QString& directory) {
    QFile flag(directory + QStringLiteral("/removable"));
    if (!flag.open(QIODevice::ReadOnly)) return false;
    return flag.read(1) == "1";
}

} // namespace

bool IsRemovableDevice(const std::string& device) {
    if (!device.starts_with("/dev/")) return false;
    // /sys/class/block/<name> leads to the partition; the flag sits on the whole disk, its parent.
    const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(device))).fileName();
    const QString node = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (node.isEmpty()) return false;
    return FlagSet(node) || FlagSet(QFileInfo(node).path());
}

} // namespace components
