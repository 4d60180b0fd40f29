// The drives a Windows drive selector offers, from GetLogicalDrives, GetDriveTypeW,
// GetVolumeInformationW and, for network drives, WNetGetConnectionW; their texts in UTF-8.
#include "components/DrivesWin32.h"

#include "rtl/WideText.h"

#include <windows.h>
#include <winnetwk.h>

#include <cctype>

namespace components {

namespace {

// The volume label, empty when it cannot be read (no medium, a locked volume).
std::string VolumeLabel(const std::string& root) {
    wchar_t label[MAX_PATH + 1] = {};
    // A drive without a medium must fail quietly here rather than ask the user to insert one.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL read = GetVolumeInformationW(rtl::Widen(root).c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                            nullptr, 0);
    SetErrorMode(previous);
    return read ? rtl::Narrow(label) : std::string();
}

// The network resource the drive is connected to ("\\server\share"), empty when there is no connection.
std::string RemoteName(const std::string& drive) {
    wchar_t remote[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH + 1;
    if (WNetGetConnectionW(rtl::Widen(drive).c_str(), remote, &size) != NO_ERROR) return {};
    return rtl::Narrow(remote);
}

} // namespace

rtl::Path DriveLetterOf(const rtl::Path& directory) {
    if (directory.size() < 2 || directory[1] != ':' || !std::isalpha(static_cast<unsigned char>(directory[0])))
        return {};
    return {static_cast<char>(std::tolower(static_cast<unsigned char>(directory[0]))), ':'};
}

std::vector<DriveEntry> LogicalDriveEntries() {
    std::vector<DriveEntry> entries;
    const DWORD present = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if ((present & (1u << i)) == 0) continue;
        DriveEntry entry;
        entry.root = {static_cast<char>('a' + i), ':'};
        const std::string root = entry.root + '\\';
        switch (GetDriveTypeW(rtl::Widen(root).c_str())) {
        case DRIVE_REMOVABLE: entry.kind = DriveKind::Removable; break;
        case DRIVE_FIXED: entry.kind = DriveKind::Fixed; break;
        case DRIVE_REMOTE: entry.kind = DriveKind::Network; break;
        case DRIVE_CDROM: entry.kind = DriveKind::CdRom; break;
        case DRIVE_RAMDISK: entry.kind = DriveKind::RamDisk; break;
        default: continue;
        }
        // A removable drive shows no label, so its medium is not touched at all.
        const std::string label = entry.kind == DriveKind::Removable ? std::string() : VolumeLabel(root);
        const std::string remote = entry.kind == DriveKind::Network ? RemoteName(entry.root) : std::string();
        entry.text = DriveEntryText(entry.kind, entry.root, label, remote);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace components
