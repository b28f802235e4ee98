// The variant that accepts only the tests' synthetic image, as a person meets it with
// `scripts/run --test-image --boot`, in a window of a private Xvfb display: the game's stop at the
// first function without a body is told in an error box over the window before the program ends,
// and nothing the variant does touches the program's own data folder, where a person's image lies.

#include "boot_test_support.h"
#include "child_process.h"
#include "game.h"
#include "hooks/fatal_stop.h"
#include "program_identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The window system's headers last: their macros would rename the others' names.
#include "screen.h"

namespace {

using namespace t2_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The function the variant's boot reaches first that has no body.
constexpr std::uint32_t first_unbuilt = 0x80090EE0u;

std::vector<std::string> program_environment(const harness::TempFolder& folder) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    return environment({"WAYLAND_DISPLAY"},
                       {"SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (folder / "data").string(), asan_options});
}

struct VariantRun {
    bool box_seen = false;   // a second window titled with the program name, over the first
    int windows_at_box = 0;  // the program's windows while the box was up
    std::optional<int> status;
    std::string out, err;
    int exit_status() const { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }
};

// Runs the variant with --boot until it shows its error box, closes the box as a person would, and
// waits for the program's end.
VariantRun run_variant_to_its_stop(const harness::TempFolder& folder) {
    VariantRun run;
    const pid_t pid = spawn({T2_TEST_IMAGE_PROGRAM_PATH, "--boot", "--window", "640x480"}, program_environment(folder),
                            folder / "out.txt", folder / "err.txt");
    if (pid < 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    std::vector<unsigned long> windows;
    unsigned long game_window = 0, box = 0;
    while (std::chrono::steady_clock::now() < deadline && !(run.status = wait_for(pid, 0ms))) {
        windows = windows_titled(t2::program_name);
        if (windows.size() == 1 && game_window == 0) game_window = windows.front();
        for (const unsigned long window : windows)
            if (game_window != 0 && window != game_window) box = window;
        if (box != 0) break;
        std::this_thread::sleep_for(50ms);
    }
    if (box != 0) {
        run.box_seen = true;
        run.windows_at_box = static_cast<int>(windows.size());
        // Closed as a person closes a window (its close button, which a window manager turns into
        // this request), again until the program ends: the box (zenity's, where SDL finds it)
        // may not be ready for it yet.
        const auto closing = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < closing && !run.status) {
            close_window(box);
            run.status = wait_for(pid, 500ms);
        }
    }
    if (!run.status) stop(pid);
    run.out = harness::read_text(folder / "out.txt").value_or("");
    run.err = harness::read_text(folder / "err.txt").value_or("");
    return run;
}

TEST(TestImageProgram, TheStopAtAFunctionWithoutABodyIsToldInABoxBeforeTheProgramEnds) {
    use_private_display();
    harness::TempFolder folder;
    const VariantRun run = run_variant_to_its_stop(folder);
    ASSERT_TRUE(run.box_seen) << "no error box over the game's window\n" << run.out << run.err;
    EXPECT_EQ(run.windows_at_box, 2) << "the game's window and the box";
    EXPECT_EQ(run.exit_status(), 1) << run.out << run.err;
    // The box's text, said on standard output once the person closed it, then the stop's line.
    EXPECT_NE(run.out.find("[ERROR] " + t2::unbuilt_function_message(first_unbuilt) + "\n"), std::string::npos)
        << run.out;
    char line[64];
    std::snprintf(line, sizeof line, "game function 0x%08X is not built\n", first_unbuilt);
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("crashed"), std::string::npos) << run.err;
}

// A person's image stored in the program's folder (accepted by its header, as this build accepts
// images), then the variant booted and stopped, then the program: the image is there byte for
// byte, nothing was moved aside, and the program still takes it.
TEST(TestImageProgram, ItNeverTouchesTheProgramsDataFolder) {
    if (t2::expected_rom_hash != 0)
        GTEST_SKIP() << "this build accepts only the configured image, which the tests do not have";
    use_private_display();
    harness::TempFolder folder;
    const fs::path real = folder / "data" / t2::program_id;
    const fs::path stored = real / "tovrin2.n64.us.1.0.z64";
    fs::create_directories(real);
    std::string image(0x2000, '\0');
    image.replace(0, 4, "\x80\x37\x12\x40");
    image.replace(0x20, 8, "Tovrin 2");
    image[0x3E] = 'E';
    for (std::size_t i = 0x40; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    harness::write_text(stored, image);

    const VariantRun variant = run_variant_to_its_stop(folder);
    EXPECT_EQ(variant.exit_status(), 1) << variant.out << variant.err;
    EXPECT_EQ(harness::read_text(stored), image) << "the person's image after the variant";
    EXPECT_TRUE(fs::exists(folder / "data" / t2::test_image_program_id / "tovrin2.n64.us.1.0.z64"))
        << "the variant's image lies in its own folder";
    EXPECT_EQ(variant.out.find("not valid"), std::string::npos) << variant.out;

    const pid_t pid = spawn({T2_PROGRAM_PATH, "--window", "640x480"}, program_environment(folder), folder / "out.txt",
                            folder / "err.txt");
    ASSERT_GT(pid, 0);
    const bool waiting = wait_for_text(folder / "out.txt", "choose Start Game in the launcher", 60s);
    kill(pid, SIGTERM);
    if (!wait_for(pid, 30s)) stop(pid);
    const std::string out = harness::read_text(folder / "out.txt").value_or("");
    EXPECT_TRUE(waiting) << "the program did not take the stored image\n" << out;
    EXPECT_EQ(out.find("not valid"), std::string::npos) << out;
    EXPECT_EQ(harness::read_text(stored), image) << "the person's image after the program";
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(real))
        if (entry.path().filename().string().find(".invalid") != std::string::npos)
            others.push_back(entry.path().filename().string());
    EXPECT_TRUE(others.empty()) << testing::PrintToString(others);
}

} // namespace
