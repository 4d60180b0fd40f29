// The volumes mounted now on Linux: the kernel's mount table, the labels udev publishes and the block
// layer's removable flag, read as raw bytes.
#include "components/MountedVolumes.h"

#include "rtl/FileIdentity.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <dirent.h>

namespace components {

namespace {

// The mount table writes a blank, a tab, a newline and a backslash inside a field as "\" and three octal digits.
std::string UnescapeOctal(const std::string& field) {
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            bytes += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                       (field[i + 3] - '0'));
            i += 3;
        } else {
            bytes += field[i];
        }
    }
    return bytes;
}

// udev writes a byte that is unsafe in a link name as "\x" and two hexadecimal digits.
std::string UnescapeHex(const std::string& name) {
    std::string bytes;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            bytes += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += name[i];
        }
    }
    return bytes;
}

// The labels udev links to the devices: real device path -> label.
std::map<std::string, std::string> DeviceLabels() {
    std::map<std::string, std::string> labels;
    const std::string folder = "/dev/disk/by-label/";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return labels;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string device = rtl::ResolveLinks(folder + name);
        if (!device.empty()) labels.emplace(device, UnescapeHex(name));
    }
    ::closedir(dir);
    return labels;
}

bool FlagSet(const std::string& directory) {
    std::ifstream flag(directory + "/removable");
    char value = '0';
    return static_cast<bool>(flag.get(value)) && value == '1';
}

} // namespace

bool IsRemovableDevice(const std::string& device) {
    if (!device.starts_with("/dev/")) return false;
    // /sys/class/block/<name> leads to the partition; the flag sits on the whole disk, its parent.
    const std::string real = rtl::ResolveLinks(device);
    const std::string name = real.substr(real.rfind('/') + 1);
    if (name.empty()) return false;
    const std::string node = rtl::ResolveLinks("/sys/class/block/" + name);
    if (node.empty()) return false;
    return FlagSet(node) || FlagSet(node.substr(0, node.rfind('/')));
}

std::vector<VolumeInfo> MountedVolumes() {
    std::vector<VolumeInfo> volumes;
    std::ifstream table("/proc/self/mountinfo");
    const std::map<std::string, std::string> labels = DeviceLabels();
    std::string line;
    while (std::getline(table, line)) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, field;
        if (!(fields >> id >> parent >> numbers >> root >> mountPoint)) continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        if (field != "-" || !(fields >> type >> source)) continue;
        VolumeInfo volume;
        volume.mountPoint = UnescapeOctal(mountPoint);
        volume.fileSystemType = UnescapeOctal(type);
        volume.device = UnescapeOctal(source);
        if (const auto label = labels.find(rtl::ResolveLinks(volume.device)); label != labels.end())
            volume.label = label->second;
        volume.removable = IsRemovableDevice(volume.device);
        // Only a directory reachable by these exact bytes is offered.
        const rtl::AttributeWord attributes = rtl::GetEntryAttributes(volume.mountPoint);
        volume.usable = attributes != rtl::faInvalid && (attributes & rtl::faDirectory) != 0;
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

} // namespace components
