#include "kalvane/error_handling.h"
#include "testing/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct PrintsOnDestruction {
    ~PrintsOnDestruction() { std::fprintf(stderr, "static destructor ran\n"); }
};

TEST(ErrorExitDeathTest, PrintsOneLineAndSkipsStaticDestructors) {
    EXPECT_EXIT(
        {
            static PrintsOnDestruction object;
            (void)object;
            kalvane::error_exit("kalvane\\src\\events", 42, "create_render_context", 3);
        },
        ::testing::ExitedWithCode(3),
        "Exiting with exit status '3'. Function create_render_context, at file kalvane\\\\src\\\\events:42");
}

TEST(ReportError, PrintsAndCallsTheCallback) {
    std::string seen;
    kalvane::set_error_callback([&](const std::string& text) { seen = text; });
    testing::internal::CaptureStderr();
    kalvane::report_error("[Error] something");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error] something\n");
    EXPECT_EQ(seen, "[Error] something");
    kalvane::set_error_callback(nullptr);
    testing::internal::CaptureStderr();
    kalvane::report_error("again");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "again\n");
}

TEST(FatalExit, HandlerReceivesTheStop) {
    testing::FatalError e = testing::expect_fatal(
        [] { kalvane::fatal_exit(kalvane::FatalStream::standard_output, kalvane::ExitKind::normal, 2, "stop\n"); });
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.message, "stop\n");
}

} // namespace
