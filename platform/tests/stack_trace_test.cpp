#include "platform/stack_trace.h"

#include "platform/threads.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void* g_return_address = nullptr;

[[gnu::noinline]] int capture_here(void** frames, int capacity) {
    g_return_address = __builtin_return_address(0);
    const int count = platform::capture_stack(frames, capacity);
    asm volatile("" ::: "memory"); // keeps the call from becoming a tail call
    return count;
}

TEST(StackTrace, CaptureStartsAtTheCallerAndRespectsTheCapacity) {
    void* frames[64];
    const int count = capture_here(frames, 64);
    ASSERT_GE(count, 2);
    // Frame 0 lies inside capture_here, frame 1 is where capture_here returns to.
    const auto start = reinterpret_cast<std::uintptr_t>(&capture_here);
    const auto frame0 = reinterpret_cast<std::uintptr_t>(frames[0]);
    EXPECT_GT(frame0, start);
    EXPECT_LT(frame0, start + 4096);
    EXPECT_EQ(frames[1], g_return_address);

    EXPECT_EQ(capture_here(frames, 1), 1);
    EXPECT_EQ(capture_here(frames, 0), 0);
}

TEST(StackTrace, CodeAddressesNameTheirModule) {
    const std::string own = platform::format_code_address(reinterpret_cast<const void*>(&capture_here));
    EXPECT_EQ(own.rfind("platform_tests+0x", 0), 0u) << own;
    EXPECT_EQ(own.find_first_of("ABCDEF"), std::string::npos) << own;

    EXPECT_EQ(platform::format_code_address(reinterpret_cast<const void*>(0x10)), "0x10");
    EXPECT_EQ(platform::describe_symbol(reinterpret_cast<const void*>(0x10)), "");
}

TEST(StackTrace, HostThreadNameIsTheShortName) {
    platform::set_current_thread_name("stack trace test thread");
    EXPECT_EQ(platform::host_thread_name(platform::current_thread_id()), "stack trace tes");
}

} // namespace
