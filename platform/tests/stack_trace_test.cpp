#include "platform/stack_trace.h"

#include "platform/threads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/mman.h>
#include <thread>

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

// Where the calling thread's signal handlers run: its alternate stack, or none.
stack_t alternate_stack() {
    stack_t stack{};
    EXPECT_EQ(sigaltstack(nullptr, &stack), 0);
    return stack;
}

// msync refuses (ENOMEM) a page that is not mapped.
bool mapped(const void* address) {
    const auto page = reinterpret_cast<std::uintptr_t>(address) & ~static_cast<std::uintptr_t>(4095);
    return msync(reinterpret_cast<void*>(page), 1, MS_ASYNC) == 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// A crash handler must run after a stack overflow on any thread: a thread that names itself (every
// thread the program starts does, first thing) or asks for it has an alternate signal stack, one
// that is gone once the thread ended.
TEST(AlternateSignalStack, EachThreadHasItsOwnForItsLife) {
    struct Case {
        const char* what;
        void (*start)();
    };
    const Case cases[] = {
        {"named", [] { platform::set_current_thread_name("Stack Owner"); }},
        {"asked", [] { platform::ensure_alternate_signal_stack(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stack_t during{};
        std::thread([&] {
            // (A sanitizer gives each new thread a small one.)
            if (!sanitized) {
                EXPECT_NE(alternate_stack().ss_flags & SS_DISABLE, 0) << "a new thread starts without one";
            }
            c.start();
            during = alternate_stack();
            platform::ensure_alternate_signal_stack(); // once is enough
            EXPECT_EQ(alternate_stack().ss_sp, during.ss_sp);
        }).join();
        ASSERT_EQ(during.ss_flags & SS_DISABLE, 0);
        EXPECT_GE(during.ss_size, platform::alternate_signal_stack_size);
        EXPECT_FALSE(mapped(during.ss_sp)) << "freed when the thread ended";
    }

    // One the thread had already stays when it is large enough; one too small to name frames on (a
    // sanitizer's) is replaced.
    struct Had {
        const char* what;
        std::size_t size;
        bool kept;
    };
    const Had had[] = {{"large enough", platform::alternate_signal_stack_size, true},
                       {"too small", 32 * 1024, false}};
    static char own[platform::alternate_signal_stack_size];
    for (const Had& h : had) {
        SCOPED_TRACE(h.what);
        stack_t after{};
        std::thread([&] {
            stack_t stack{};
            stack.ss_sp = own;
            stack.ss_size = h.size;
            ASSERT_EQ(sigaltstack(&stack, nullptr), 0);
            platform::set_current_thread_name("Stack Keeper");
            after = alternate_stack();
            if (after.ss_sp == own) {
                stack.ss_flags = SS_DISABLE;
                sigaltstack(&stack, nullptr);
            }
        }).join();
        EXPECT_EQ(after.ss_sp == own, h.kept);
        EXPECT_GE(after.ss_size, platform::alternate_signal_stack_size);
    }
}

// A thread the program starts is named, and has its alternate signal stack, before its body runs:
// its whole name in the registry, the host's 15 bytes of it. The main thread keeps the host's name,
// the process's own.
TEST(ProgramThreads, AStartedThreadIsNamedWithItsAlternateStackBeforeItsBodyRuns) {
    std::string name, host_name;
    stack_t stack{};
    platform::start_thread("Program Thread Under Test", [&] {
        name = platform::current_thread_name();
        host_name = platform::host_thread_name(platform::current_thread_id());
        stack = alternate_stack();
    }).join();
    EXPECT_EQ(name, "Program Thread Under Test");
    EXPECT_EQ(host_name, "Program Thread ");
    ASSERT_EQ(stack.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(stack.ss_size, platform::alternate_signal_stack_size);

    std::thread([&] {
        const std::string before = platform::host_thread_name(platform::current_thread_id());
        platform::name_main_thread("Main Thread");
        name = platform::current_thread_name();
        host_name = platform::host_thread_name(platform::current_thread_id());
        stack = alternate_stack();
        EXPECT_EQ(host_name, before);
    }).join();
    EXPECT_EQ(name, "Main Thread");
    ASSERT_EQ(stack.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(stack.ss_size, platform::alternate_signal_stack_size);
}

} // namespace
