// The engine's one kind of thread: started for one task, always joined, its failure raised to its owner.
#include "rtl/Worker.h"

#include <exception>
#include <thread>
#include <utility>

namespace rtl {

struct Worker::State {
    const char* name;
    std::function<void()> task;
    std::thread thread;
    std::exception_ptr error; // what the task raised on its thread, read once it is joined
    bool waiting = false;     // no thread: the task runs when it is joined
};

Worker::Worker() noexcept = default;

Worker::Worker(const char* name, std::function<void()> task) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.name = name;
    state.task = std::move(task);
    try {
        // The thread sees the state alone, which stays where it is when the worker is moved.
        state.thread = std::thread([&state] {
            NameThisThread(state.name);
            try {
                state.task();
            } catch (...) {
                state.error = std::current_exception();
            }
        });
    } catch (...) {
        // No thread (the system has none left, or no memory for one): the owner runs it when it joins.
        state.waiting = true;
    }
}

Worker::Worker(Worker&& other) noexcept = default;

Worker& Worker::operator=(Worker&& other) noexcept {
    if (this != &other) {
        End();
        state_ = std::move(other.state_);
    }
    return *this;
}

Worker::~Worker() {
    End();
}

bool Worker::Threaded() const noexcept {
    return state_ && state_->thread.joinable();
}

void Worker::Join() {
    if (!state_) return;
    const std::unique_ptr<State> state = std::move(state_);
    if (state->waiting) {
        state->task();
        return;
    }
    state->thread.join();
    if (state->error) std::rethrow_exception(state->error);
}

void Worker::End() noexcept {
    // Whoever ends a worker without joining it has its own failure, or its own result, to report.
    if (state_ && state_->thread.joinable()) state_->thread.join();
    state_.reset();
}

} // namespace rtl
