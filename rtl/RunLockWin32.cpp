// The run lock on Windows: a named mutex for the directory's volume and file index, which the system lets go with the process.
#include "rtl/RunLock.h"

#include "rtl/WideText.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rtl {

const int RunLock::InUseCause = ERROR_SHARING_VIOLATION;

struct RunLock::State {
    HANDLE mutex = nullptr;
    unsigned users = 0;
};

namespace {

std::mutex registryMutex;
std::map<std::wstring, RunLock::State>& Registry() {
    static std::map<std::wstring, RunLock::State> held;
    return held;
}

// The name of the directory's lock: its volume's serial number and its file index, which name it
// whatever path reaches it. Nothing when the directory cannot be opened.
std::optional<std::wstring> LockName(const Path& directory) {
    const std::optional<std::wstring> wide = WideFilePath(directory);
    if (!wide) return std::nullopt;
    // Opened for its attributes alone, sharing everything: no other program is kept from anything.
    HANDLE handle = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\zorvant-run-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    return std::wstring(name);
}

} // namespace

RunLock::RunLock(const Path& directory) {
    const std::optional<std::wstring> name = LockName(directory);
    if (!name) return;
    const std::lock_guard<std::mutex> guard(registryMutex);
    auto& held = Registry();
    if (auto found = held.find(*name); found != held.end()) {
        ++found->second.users;
        state_ = &found->second;
        return;
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name->c_str());
    if (mutex == nullptr) return;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another process made it, and holds it while it runs; it tells no one its id.
        CloseHandle(mutex);
        held_ = false;
        return;
    }
    State& state = held[*name];
    state.mutex = mutex;
    state.users = 1;
    state_ = &state;
}

RunLock::~RunLock() {
    if (state_ == nullptr) return;
    const std::lock_guard<std::mutex> guard(registryMutex);
    if (--state_->users != 0) return;
    auto& held = Registry();
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (&it->second == state_) {
            CloseHandle(it->second.mutex);
            held.erase(it);
            break;
        }
    }
}

bool RunLock::HeldElsewhere(const Path& directory, LockHolder& holder) {
    holder = LockHolder{};
    const std::optional<std::wstring> name = LockName(directory);
    if (!name) return false;
    {
        const std::lock_guard<std::mutex> guard(registryMutex);
        if (Registry().count(*name) != 0) return false;
    }
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name->c_str());
    if (mutex == nullptr) return false;
    CloseHandle(mutex);
    return true;
}

} // namespace rtl
