#include "error_messages.h"

#include "child_process.h"
#include "harness/temp_folder.h"
#include "quarnui/ui_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// What the child found wrong, as its exit status.
enum Finding : int {
    all_held = 0,
    draw_hook_waited = 10,
    elsewhere_did_not_wait = 11,
    elsewhere_never_returned = 12,
    elsewhere_returned_before_its_box = 13,
    pump_waited_on_itself = 14,
    pump_report_not_shown = 15,
    no_output = 16,
};

const char* finding_text(int status) {
    switch (status) {
    case draw_hook_waited: return "a report from the draw hook waited for its box";
    case elsewhere_did_not_wait: return "a report from another thread returned while its box could not show";
    case elsewhere_never_returned: return "a report from another thread never returned once its box could show";
    case elsewhere_returned_before_its_box: return "a report from another thread returned before its box was shown";
    case pump_waited_on_itself: return "a report on the pump's thread waited for the pump's answer before its box";
    case pump_report_not_shown: return "a report on the pump's thread returned before its box was shown";
    case no_output: return "the child's output could not be opened";
    default: return "the child ended otherwise";
    }
}

// The draw hook's first step asks the frontend whether input is taken in the background: the report
// is made there, on the drawing thread, before the hook finds no UI to draw.
bool report_from_the_draw_hook() {
    t2::report_ui_message("from the draw hook");
    return false;
}

bool output_says(const std::filesystem::path& out, const std::string& text) {
    std::fflush(stdout);
    return harness::read_text(out).value_or("").find("[ERROR] " + text + "\n") != std::string::npos;
}

// The child's part, forked from a test program in which nothing started the reports' thread or
// became the pump before: the child's are its own. Without a display no box can show: each fails at once, after its line on
// standard output. While this thread holds standard output's lock, the reports' thread cannot get
// past that line, so its box stays unshown for as long as the test wants.
[[noreturn]] void report_from_each_place(const std::filesystem::path& out) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(no_output);

    {
        quarnui::FrontendHooks hooks = quarnui::get_frontend_hooks();
        hooks.get_background_input_mode = &report_from_the_draw_hook;
        quarnui::set_frontend_hooks(hooks);
        std::binary_semaphore returned{0};
        flockfile(stdout);
        std::thread drawing([&] {
            quarnui::draw_hook(nullptr, nullptr);
            returned.release();
        });
        const bool in_time = returned.try_acquire_for(std::chrono::seconds(10));
        funlockfile(stdout);
        drawing.join();
        hooks.get_background_input_mode = nullptr;
        quarnui::set_frontend_hooks(hooks);
        if (!in_time) _exit(draw_hook_waited);
    }
    {
        std::binary_semaphore returned{0};
        flockfile(stdout);
        std::thread elsewhere([&] {
            t2::report_ui_message("from elsewhere");
            returned.release();
        });
        // Its box cannot show meanwhile: a return now is a return without its box.
        const bool early = returned.try_acquire_for(std::chrono::milliseconds(300));
        funlockfile(stdout);
        const bool returned_at_all = early || returned.try_acquire_for(std::chrono::seconds(10));
        elsewhere.join();
        if (early) _exit(elsewhere_did_not_wait);
        if (!returned_at_all) _exit(elsewhere_never_returned);
        if (!output_says(out, "from elsewhere")) _exit(elsewhere_returned_before_its_box);
    }
    {
        // This thread becomes the window's pump; no box shows, so it pumps nothing yet.
        t2::pump_while_box_shown(nullptr);
        const auto started = std::chrono::steady_clock::now();
        t2::report_ui_message("from the pump");
        // Waiting on the pump's answer, which this very thread owes, lasts the opening's whole
        // second; pumping while it waits answers at once.
        if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(1)) _exit(pump_waited_on_itself);
        if (!output_says(out, "from the pump")) _exit(pump_report_not_shown);
    }
    _exit(all_held);
}

// A report's caller waits until its box was shown and closed, except in the UI's draw hook (the
// renderer's present thread never waits for a person) and on the pump's thread, where the caller
// runs the pump meanwhile rather than waiting on it.
TEST(UiReports, OnlyTheDrawHookGoesOnBeforeItsBoxAndThePumpsThreadPumpsWhileItWaits) {
    harness::TempFolder folder;
    const std::filesystem::path out = folder / "out.txt";
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) report_from_each_place(out);
    const std::optional<int> status = t2_test::wait_for(child, std::chrono::seconds(60));
    if (!status) t2_test::stop(child);
    ASSERT_TRUE(status.has_value()) << "the reports hung\n" << harness::read_text(out).value_or("");
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WEXITSTATUS(*status), all_held) << finding_text(WEXITSTATUS(*status)) << "\n"
                                              << harness::read_text(out).value_or("");
}

} // namespace
