// The run lock on Windows: a named mutex for the directory's volume and file index, which the system lets go with the process.
#include "rtl/RunLock.h"

#include "rtl/WideText.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

namespace rtl {

const int RunLock::InUseCause = ERROR_SHARING_VIOLATION;

struct RunLock::State {
    std::wstring name;
    HANDLE mutex = nullptr;
};

namespace {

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

RunLock::State* RunLock::Open(const Path& directory, std::string& key) {
    std::optional<std::wstring> name = LockName(directory);
    if (!name) return nullptr;
    key = Narrow(*name);
    auto* state = new State;
    state->name = std::move(*name);
    return state;
}

RunLock::Taking RunLock::Lock(State& state, LockHolder& holder) {
    state.mutex = CreateMutexW(nullptr, FALSE, state.name.c_str());
    if (state.mutex == nullptr) return Taking::Unkept;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Taking::Taken;
    // Another process made it, and holds it while it runs; it tells no one its id.
    holder = LockHolder{};
    return Taking::Refused;
}

void RunLock::Close(State* state) {
    if (state->mutex != nullptr) CloseHandle(state->mutex);
    delete state;
}

bool RunLock::HeldElsewhere(const Path& directory, LockHolder& holder) {
    holder = LockHolder{};
    const std::optional<std::wstring> name = LockName(directory);
    if (!name || HeldHere(Narrow(*name))) return false;
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name->c_str());
    if (mutex == nullptr) return false;
    CloseHandle(mutex);
    return true;
}

} // namespace rtl
