// Test support on Linux, preloaded into the program run: one allocation of a chosen thread fails, or no thread can be had.
//
// ZORVANT_TEST_FAIL_ALLOCATION=NAME:N fails the N-th allocation (operator new) made by the threads
// called NAME, once; NAME "*" is every thread but the process's first, "walk" that first thread, and
// "walk@NAME" counts only the first thread's allocations made while a thread called NAME (or any
// other thread, for "*") runs. ZORVANT_TEST_NO_THREADS=1 refuses every
// new thread (EAGAIN). Whatever failed is told on the program's standard error, so that a test knows
// the failure came.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

struct Plan {
    char thread[16] = {};
    long count = 0;
    bool first = false;     // the process's first thread
    bool whileRuns = false; // ... while a thread called `thread` runs
    bool noThreads = false;
};

const Plan& ThePlan() {
    static const Plan plan = [] {
        Plan made;
        made.noThreads = std::getenv("ZORVANT_TEST_NO_THREADS") != nullptr;
        const char* request = std::getenv("ZORVANT_TEST_FAIL_ALLOCATION");
        if (request == nullptr) return made;
        const char* colon = std::strrchr(request, ':');
        if (colon == nullptr) return made;
        const char* name = request;
        if (std::strncmp(request, "walk", 4) == 0 && (request + 4 == colon || request[4] == '@')) {
            made.first = true;
            made.whileRuns = request[4] == '@';
            name = made.whileRuns ? request + 5 : colon;
        }
        const std::size_t length = static_cast<std::size_t>(colon - name);
        std::memcpy(made.thread, name, length < 15 ? length : 15);
        made.count = std::atol(colon + 1);
        return made;
    }();
    return plan;
}

std::atomic<long> counted{0};
std::atomic<bool> fired{false};
std::atomic<int> running{0}; // threads called plan.thread that run now

// Counts the threads called plan.thread from the moment they name themselves to their end.
struct Running {
    bool counted = false;
    ~Running() {
        if (counted) running.fetch_sub(1);
    }
};
thread_local Running runningHere;

void Tell(const char* what) {
    const char* plan = std::getenv("ZORVANT_TEST_FAIL_ALLOCATION");
    const char prefix[] = "test: ";
    [[maybe_unused]] ssize_t n = write(2, prefix, sizeof prefix - 1);
    n = write(2, what, std::strlen(what));
    if (plan != nullptr) {
        n = write(2, " ", 1);
        n = write(2, plan, std::strlen(plan));
    }
    n = write(2, "\n", 1);
}

bool OnChosenThread(const Plan& plan) {
    const bool first = getpid() == gettid();
    if (plan.first) return first && (!plan.whileRuns || running.load() > 0);
    if (std::strcmp(plan.thread, "*") == 0) return !first;
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return std::strcmp(name, plan.thread) == 0;
}

bool Fails() {
    const Plan& plan = ThePlan();
    if (plan.count <= 0 || fired.load(std::memory_order_relaxed) || !OnChosenThread(plan)) return false;
    if (counted.fetch_add(1) + 1 != plan.count) return false;
    if (fired.exchange(true)) return false;
    Tell("allocation failed:");
    return true;
}

void* Allocate(std::size_t size) {
    if (Fails()) throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (Fails()) throw std::bad_alloc();
    const std::size_t align = static_cast<std::size_t>(alignment);
    void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

// A new thread's own start, counted as running from before it starts to its end when any thread counts.
struct Start {
    void* (*start)(void*);
    void* arg;
};

void* CountedStart(void* given) {
    const Start start = *static_cast<Start*>(given);
    std::free(given);
    void* result = start.start(start.arg);
    running.fetch_sub(1);
    return result;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    const Plan& plan = ThePlan();
    if (plan.noThreads) {
        Tell("no thread to be had:");
        return EAGAIN;
    }
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!plan.whileRuns || std::strcmp(plan.thread, "*") != 0) return real(thread, attr, start, arg);
    auto* counted = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (counted == nullptr) return EAGAIN;
    *counted = {start, arg};
    running.fetch_add(1);
    const int made = real(thread, attr, CountedStart, counted);
    if (made != 0) {
        running.fetch_sub(1);
        std::free(counted);
    }
    return made;
}

extern "C" int pthread_setname_np(pthread_t thread, const char* name) {
    using SetName = int (*)(pthread_t, const char*);
    static const SetName real = reinterpret_cast<SetName>(dlsym(RTLD_NEXT, "pthread_setname_np"));
    const Plan& plan = ThePlan();
    if (plan.whileRuns && pthread_equal(thread, pthread_self()) && std::strcmp(name, plan.thread) == 0 &&
        !runningHere.counted) {
        runningHere.counted = true;
        running.fetch_add(1);
    }
    return real(thread, name);
}
