#pragma once
// A fixture that runs real game threads on the scheduler. Thread bodies are C++ functions
// reached through the thread entry runner. The bodies append to a trace; only the game thread
// that holds control runs, so the trace needs no lock, and the test reads it only after a
// scenario signalled that it is done.
//
// Tear-down goes through a "reaper": a top-priority game thread, started by the root, that
// waits on a queue of its own. The fixture posts an external message to it; whoever holds
// control delivers it, the reaper takes control and destroys every other thread, then parks
// in the external-message wait, where the fixture destroys it too. So no host thread outlives
// its test and nothing touches game memory from two host threads at once.

#include "kalvane/message_queue.h"
#include "kalvane/threads.h"
#include "quarn/rdram.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace kalvane_test {

using namespace std::chrono_literals;

inline constexpr auto bounded_wait = 10s;

class GameThreadTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t entry_base = 0x80001000u;
    static constexpr std::uint32_t thread_base = 0x80100000u; // OSThread records, 0x100 apart
    static constexpr std::uint32_t queue_base = 0x80200000u;  // OSMesgQueue records, 0x40 apart
    static constexpr std::uint32_t ring_base = 0x80300000u;   // their rings, 0x100 apart
    static constexpr std::uint32_t word_base = 0x80400000u;   // scratch words
    static constexpr std::size_t max_threads = 64;

    void SetUp() override {
        current() = this;
        use_fixture_entry_runner();
        kalvane::init_thread_cleanup();
        reaper_queue_ = make_queue(1);
        reaper_ = create(1000, 999, [this] { reaper_body(); });
    }

    void TearDown() override {
        stop_all_threads();
        kalvane::set_message_retry_flags(false, false, false, false, false, false, false);
        kalvane::join_thread_cleaner();
        current() = nullptr;
    }

    // A created but not yet started thread; returns its record address.
    std::uint32_t create(std::int32_t priority, std::int32_t id, std::function<void()> body) {
        const std::size_t index = created_.size();
        if (index >= max_threads) throw std::logic_error("too many test threads");
        bodies_[index] = std::move(body);
        const std::uint32_t t = thread_base + 0x100u * static_cast<std::uint32_t>(index);
        created_.push_back(t);
        kalvane::osCreateThread(rdram, t, id, entry_base + 4u * static_cast<std::uint32_t>(index), 0,
                                0x80700000u - 0x1000u * static_cast<std::uint32_t>(index), priority);
        return t;
    }

    // A thread record that game code creates itself; the tear-down destroys it with the others.
    // Adopt it before the scenario starts.
    void adopt(std::uint32_t t) { created_.push_back(t); }

    // A thread that records "idle", ends the scenario and then idles for good.
    std::uint32_t create_finishing_idle(std::int32_t priority, std::int32_t id) {
        return create(priority, id, [this] {
            trace("idle");
            finish();
            kalvane::idle_forever(rdram);
        });
    }

    // The scenario's first thread: it starts the reaper, then runs `body`.
    std::uint32_t create_root(std::int32_t priority, std::int32_t id, std::function<void()> body) {
        return create(priority, id, [this, body = std::move(body)] {
            kalvane::osStartThread(rdram, reaper_);
            body();
        });
    }

    // Starts a thread from the test's own host thread, as the boot code starts the first thread.
    void start_from_host(std::uint32_t t) {
        started_ = true;
        kalvane::osStartThread(rdram, t);
    }

    std::uint32_t make_queue(std::int32_t count) {
        const std::uint32_t index = queues_++;
        const std::uint32_t queue = queue_base + 0x40u * index;
        kalvane::osCreateMesgQueue(rdram, queue, ring_base + 0x100u * index, count);
        return queue;
    }

    void trace(std::string entry) { trace_.push_back(std::move(entry)); }

    // Waits, bounded, for the scenario to call finish(); afterwards the trace may be read.
    ::testing::AssertionResult wait_finished() {
        if (finished_.try_acquire_for(bounded_wait)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the scenario did not finish in time";
    }
    void finish() { finished_.release(); }

    static ::testing::AssertionResult wait_until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + bounded_wait;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return ::testing::AssertionFailure() << "timed out";
            std::this_thread::yield();
        }
        return ::testing::AssertionSuccess();
    }

    // The runner that calls the bodies given to create(); SetUp installs it.
    static void use_fixture_entry_runner() { kalvane::set_thread_entry_runner(&run_entry); }

    std::vector<std::string> trace_;
    std::uint32_t reaper_ = 0;
    // Runs the threads whose entries are not the fixture's bodies (translated game functions).
    kalvane::ThreadEntryRunner other_entries_ = nullptr;

private:
    static GameThreadTest*& current() {
        static GameThreadTest* fixture = nullptr;
        return fixture;
    }

    static void run_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t sp, std::uint64_t argument) {
        const std::uint32_t index = (entry - entry_base) / 4;
        if (entry < entry_base || index >= max_threads) {
            if (current()->other_entries_) current()->other_entries_(rdram, entry, sp, argument);
            return;
        }
        current()->bodies_[index]();
    }

    void reaper_body() {
        kalvane::osRecvMesg(rdram, reaper_queue_, 0, kalvane::mesg_block);
        for (std::uint32_t t : created_) {
            if (t != reaper_) kalvane::osDestroyThread(rdram, t);
        }
        reaped_.release();
        // Park while holding control; the fixture destroys this thread and wakes it.
        for (;;) kalvane::deliver_next_external_message(rdram);
    }

    void stop_all_threads() {
        if (!started_) {
            for (std::uint32_t t : created_) kalvane::osDestroyThread(rdram, t);
        } else {
            kalvane::enqueue_external_message(reaper_queue_, 1, false, kalvane::MessageSource::timer);
            if (!reaped_.try_acquire_for(bounded_wait)) {
                ADD_FAILURE() << "the game threads did not stop";
                return;
            }
            kalvane::osDestroyThread(rdram, reaper_);
            kalvane::enqueue_external_message(0, 0, false, kalvane::MessageSource::timer);
        }
        EXPECT_TRUE(wait_until([] { return kalvane::game_thread_count() == 0; })) << "game threads left over";
        EXPECT_TRUE(kalvane::thread_queue_empty(rdram, kalvane::run_queue_list));
    }

    std::array<std::function<void()>, max_threads> bodies_;
    std::vector<std::uint32_t> created_;
    std::uint32_t queues_ = 0;
    std::uint32_t reaper_queue_ = 0;
    bool started_ = false;
    std::binary_semaphore finished_{0};
    std::binary_semaphore reaped_{0};
};

} // namespace kalvane_test
