// The engine's one kind of thread: its owner hears what the task raised, and no thread outlives its worker.
#include "rtl/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

// What a task raised on its thread is raised again by Join, once, on the owner's thread.
TEST(Worker, JoinRaisesWhatTheTaskRaised) {
    rtl::Worker failing("test-failing", [] { throw std::bad_alloc(); });
    EXPECT_THROW(failing.Join(), std::bad_alloc);
    // Nothing is left to wait for, and nothing to raise again.
    EXPECT_NO_THROW(failing.Join());
    EXPECT_FALSE(failing.Threaded());

    rtl::Worker done("test-done", [] {});
    EXPECT_NO_THROW(done.Join());
}

// A worker that ends unjoined (its owner leaving by an error) waits for its task first, whether it
// ends by going out of scope or by being given another task; what the task raised is dropped.
TEST(Worker, EndsOnlyOnceItsTaskHasEnded) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "given another task" : "out of scope");
        std::promise<void> go;
        std::atomic<bool> ended{false};
        {
            rtl::Worker worker("test-waits", [&ended, waiting = go.get_future().share()] {
                waiting.wait();
                ended = true;
                throw std::runtime_error("dropped");
            });
            ASSERT_TRUE(worker.Threaded());
            go.set_value();
            if (replaced) {
                worker = rtl::Worker("test-next", [] {});
                EXPECT_TRUE(ended);
            }
        }
        EXPECT_TRUE(ended);
    }
}

// A worker can be moved while its task runs: the task's state stays where it was.
TEST(Worker, MovesWhileItsTaskRuns) {
    std::promise<void> go;
    std::atomic<int> runs{0};
    rtl::Worker first("test-moved", [&runs, waiting = go.get_future().share()] {
        waiting.wait();
        ++runs;
    });
    rtl::Worker second(std::move(first));
    EXPECT_FALSE(first.Threaded());
    go.set_value();
    second.Join();
    EXPECT_EQ(runs, 1);
}

} // namespace
