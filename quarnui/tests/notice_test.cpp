// The notice's timer thread, as a crash on it would find it.
#include "quarnui/notice.h"

#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <semaphore>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_on_alternate_stack{-1};
std::binary_semaphore g_answered(0);

void note_stack(int) {
    stack_t current{};
    g_on_alternate_stack.store(sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) != 0 ? 1 : 0);
    g_answered.release();
}

// The id of the thread named `name`, waited for up to ten seconds; 0 when none came.
pid_t named_thread(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& [tid, thread] : platform::named_threads())
            if (thread == name) return tid;
        std::this_thread::yield();
    }
    return 0;
}

// A fatal signal on the timer thread is taken on an alternate stack, as on every thread the program
// starts, so that a stack overflow there is reported too.
TEST(Notice, TheTimerThreadTakesSignalsOnItsAlternateStack) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds a signal back and runs its handler later from a frame of its own, not on "
                    "the stack the kernel would switch to";
#endif
    quarnui::show_notice("A line");
    const pid_t timer = named_thread("Notice Timer");
    ASSERT_NE(timer, 0) << "the timer thread names itself";

    const int probe = SIGRTMIN + 6; // one no part of the program takes
    struct sigaction action {
    }, previous{};
    action.sa_handler = &note_stack;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(probe, &action, &previous), 0);
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), timer, probe), 0);
    const bool answered = g_answered.try_acquire_for(std::chrono::seconds(10));
    sigaction(probe, &previous, nullptr);
    ASSERT_TRUE(answered);
    EXPECT_EQ(g_on_alternate_stack.load(), 1);
}

} // namespace
