// The run lock's sharing within one process; the platform takes the lock itself (RunLockLinux.cpp, RunLockWin32.cpp).
#include "rtl/RunLock.h"

#include <map>
#include <mutex>
#include <string>

namespace rtl {

struct RunLock::Shared {
    State* state = nullptr;
    unsigned users = 0;
};

namespace {

// The locks this process holds, by key: a second lock of one directory through another handle would be
// refused by the first, and one run may ask twice (its source is its destination; the command line's
// hold and its walk's).
std::mutex registryMutex;

std::map<std::string, RunLock::Shared>& Registry() {
    static std::map<std::string, RunLock::Shared> held;
    return held;
}

} // namespace

RunLock::RunLock(const Path& directory) {
    std::string key;
    State* state = Open(directory, key);
    if (state == nullptr) return;
    const std::lock_guard<std::mutex> guard(registryMutex);
    auto& held = Registry();
    if (auto found = held.find(key); found != held.end()) {
        Close(state);
        ++found->second.users;
        shared_ = &found->second;
        return;
    }
    const Taking taking = Lock(*state, holder_);
    if (taking != Taking::Taken) {
        Close(state);
        held_ = taking != Taking::Refused;
        return;
    }
    Shared& shared = held[key];
    shared.state = state;
    shared.users = 1;
    shared_ = &shared;
}

bool RunLock::HeldHere(const std::string& key) {
    const std::lock_guard<std::mutex> guard(registryMutex);
    return Registry().count(key) != 0;
}

RunLock::~RunLock() {
    if (shared_ == nullptr) return;
    const std::lock_guard<std::mutex> guard(registryMutex);
    if (--shared_->users != 0) return;
    auto& held = Registry();
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (&it->second == shared_) {
            Close(it->second.state);
            held.erase(it);
            break;
        }
    }
}

} // namespace rtl
