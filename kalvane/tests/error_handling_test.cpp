/*
 * Checks three ways an error is handled: error_exit ends the process, report_error prints and
 * informs a callback, and fatal_exit passes its status and message to a replaceable handler. The
 * first needs a death test, while the others run in the test process itself.
 */
#include "kalvane/error_handling.h"
#include "harness/fatal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct PrintsOnDestruction {
    ~PrintsOnDestruction() { std::fprintf(stderr, "static destructor ran\n"); }
};

TEST(ErrorExitDeathTest, PrintsOneLineAndSkipsStaticDestructors) {
    // The exit line comes first and nothing follows it: the static object's destructor, which
    // would print, never runs.
    EXPECT_EXIT(
        {
            static PrintsOnDestruction object;
            (void)object;
            kalvane::error_exit("kalvane\\src\\renderer_context", 42, "create_render_context", 1);
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(::testing::StartsWith("Exiting with exit status '1'. Function create_render_context, at file "
                                               "kalvane\\src\\renderer_context:42\n"),
                         ::testing::Not(::testing::HasSubstr("static destructor ran"))));
}

TEST(ReportError, PrintsAndCallsTheCallback) {
    std::string seen;
    // The callback holds a reference to the local string, so it has to be removed before the test
    // returns. It receives the text without the newline that printing adds.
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
    // expect_fatal turns the stop into a returned FatalError, so the status and message can be
    // checked without ending the test process.
    harness::FatalError e = harness::expect_fatal(
        [] { kalvane::fatal_exit(kalvane::FatalStream::standard_output, kalvane::ExitKind::normal, 2, "stop\n"); });
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.message, "stop\n");
}

} // namespace
