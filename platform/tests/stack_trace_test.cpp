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

TEST(StackTrace, CodeSymbolsNameFunctionsWithTheirFileAndLine) {
    void* frames[8];
    // The call and the line number on one line: the return address must map back to it.
    const int count = capture_here(frames, 8), call_line = __LINE__;
    ASSERT_GE(count, 2);
    platform::CodeSymbols symbols;
    // A function of internal linkage, which the dynamic linker cannot name.
    const std::string inner = symbols.describe(frames[0], platform::FrameAddress::return_address);
    EXPECT_EQ(inner.rfind("(anonymous namespace)::capture_here(void**, int)+0x", 0), 0u) << inner;
    // The file as a whole path, whichever folder the compiler was run in.
    EXPECT_NE(inner.find(" (/"), std::string::npos) << inner;
    EXPECT_NE(inner.find("/platform/tests/stack_trace_test.cpp:"), std::string::npos) << inner;
    EXPECT_EQ(inner.find("/../"), std::string::npos) << inner;
    const std::size_t digits = inner.find("+0x") + 3;
    EXPECT_EQ(inner.substr(digits, inner.find(" (") - digits).find_first_of("abcdef"), std::string::npos)
        << "upper-case hexadecimal: " << inner;

    const std::string caller = symbols.describe(frames[1], platform::FrameAddress::return_address);
    EXPECT_NE(caller.find("CodeSymbolsNameFunctionsWithTheirFileAndLine"), std::string::npos) << caller;
    EXPECT_NE(caller.find(":" + std::to_string(call_line) + ")"), std::string::npos) << caller;

    // The same address read as an interrupted instruction still lies in the same function.
    EXPECT_EQ(symbols.describe(frames[0], platform::FrameAddress::interrupted)
                  .rfind("(anonymous namespace)::capture_here", 0),
              0u);
    // Outside every module there is nothing to name.
    EXPECT_EQ(symbols.describe(reinterpret_cast<const void*>(0x10), platform::FrameAddress::interrupted), "");
}

TEST(StackTrace, HostThreadNameIsTheShortName) {
    platform::set_current_thread_name("stack trace test thread");
    EXPECT_EQ(platform::host_thread_name(platform::current_thread_id()), "stack trace tes");
}

} // namespace
