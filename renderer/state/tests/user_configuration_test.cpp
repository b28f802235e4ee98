/*
 * Checks how a user configuration is read from JSON text, clamped by validate() and written back.
 * Most tests go through readText(), which feeds a string to the reader and returns its verdict,
 * the resulting record and the captured error output together. Reading and validating are separate
 * steps: reading rejects wrong types but keeps values that are out of range, and validate() then
 * brings them into range. The last tests write to a string stream and look at the text itself, its
 * round trip and a failed stream.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lumo/user_configuration.h"

namespace {

using Lumo::UserConfiguration;
using Config = UserConfiguration;

// Holds the outcome of one read, so that a test can check the record even when the read failed.
struct ReadResult {
    bool ok;
    UserConfiguration configuration;
    std::string errors;
};

// Error output is captured around the read alone, and fetching it ends the capture, so the call
// has to reach the return statement before another capture starts. The record starts out different
// from the defaults on purpose: a failed read must reset it, and without the changed flag a reader
// that left it untouched would pass too.
ReadResult readText(const std::string& text) {
    std::istringstream stream(text);
    UserConfiguration configuration;
    configuration.developerMode = true; // a value the reader must replace
    testing::internal::CaptureStderr();
    const bool ok = Lumo::readConfiguration(stream, configuration);
    return {ok, configuration, testing::internal::GetCapturedStderr()};
}

// Takes bare JSON members, with their own quotes and commas, and wraps them in the outer objects.
// An empty string gives an empty configuration object.
std::string section(const std::string& members) { return "{\"configuration\": {" + members + "}}"; }

TEST(UserConfiguration, DefaultsAndLayout) {
    const UserConfiguration c;
    EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_EQ(c.resolution, Config::Resolution::WindowIntegerScale);
    // This is 16/9 rounded to a float and then widened to double, so it differs from the double
    // 16.0 / 9.0 and the exact comparison needs this literal. The minimum below is 0.1 treated the
    // same way.
    EXPECT_EQ(c.aspectTarget, 1.7777777910232544);
    EXPECT_EQ(c.extAspectTarget, 1.7777777910232544);
    EXPECT_EQ(c.refreshRateTarget, 60);
    EXPECT_TRUE(c.threePointFiltering);
    EXPECT_TRUE(c.idleWorkActive);
    EXPECT_FALSE(c.developerMode);
    EXPECT_EQ(Config::MinimumAspectTarget, 0.10000000149011612);
}

TEST(UserConfiguration, ReadingTable) {
    // The two flags are checked independently: ok is the reader's return value, and parseErrorLine
    // says whether the captured output must begin with the error prefix. The checks are lambdas
    // without captures, which is what lets them be stored as plain function pointers.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        bool parseErrorLine;
        void (*check)(const UserConfiguration&);
    } cases[] = {
        {"empty file", "", false, true, [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"not JSON", "{\"configuration\": ", false, true,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"document not an object", "[1, 2]", false, true,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"configuration not an object", "{\"configuration\": 5}", false, true,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"no configuration key", "{}", true, false,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"empty configuration", section(""), true, false,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"Metal", section("\"graphicsAPI\": \"Metal\""), true, false,
         [](const UserConfiguration& c) { EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::Metal); }},
        {"unknown API name", section("\"graphicsAPI\": \"Glide\""), true, false,
         [](const UserConfiguration& c) { EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::D3D12); }},
        {"string for an integer", section("\"displayBuffering\": \"1\""), false, true,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"number for a boolean", section("\"developerMode\": 1"), false, true,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"string for a double", section("\"aspectTarget\": \"wide\""), false, true,
         [](const UserConfiguration& c) { EXPECT_EQ(c, UserConfiguration()); }},
        {"huge float for an integer", section("\"refreshRateTarget\": 1e300"), true, false,
         [](const UserConfiguration& c) { EXPECT_EQ(c.refreshRateTarget, 2147483647); }},
        {"names read",
         section("\"antialiasing\": \"MSAA4X\", \"filtering\": \"Linear\", \"hardwareResolve\": \"Enabled\""), true,
         false,
         [](const UserConfiguration& c) {
             EXPECT_EQ(c.antialiasing, Config::Antialiasing::MSAA4X);
             EXPECT_EQ(c.filtering, Config::Filtering::Linear);
             EXPECT_EQ(c.hardwareResolve, Config::HardwareResolve::Enabled);
             EXPECT_EQ(c.msaaSampleCount(), 4u);
         }},
    };
    // Three outcomes are told apart. Broken JSON or a wrong type fails and gives back the full
    // defaults. A missing key or section succeeds and keeps the defaults. An unknown API name also
    // succeeds, but yields D3D12 and not the default Automatic. The number 1e300 saturates to the
    // largest 32-bit integer, 2147483647.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult result = readText(c.text);
        EXPECT_EQ(result.ok, c.ok);
        // Searching backwards from position 0 can match at the very start or not at all, so this
        // is a prefix test that does not scan the rest.
        EXPECT_EQ(result.errors.rfind("JSON parsing error: ", 0) == 0, c.parseErrorLine) << result.errors;
        if (c.parseErrorLine) {
            EXPECT_EQ(result.errors.back(), '\n');
        }
        c.check(result.configuration);
    }
}

// Each row is read successfully first, so the limits seen here come from validate(). The rows show
// 0 to 32 for the resolution multiplier, 1 to 32 for downsampling, 10 to 1000 for the refresh
// rate, 0 to 1 for display buffering, and the float 0.1 up to 100 for the aspect targets. Metal is
// a valid name but not a supported API in this build, so it becomes Automatic.
TEST(UserConfiguration, ValidateClamps) {
    struct Case {
        const char* members;
        void (*check)(const UserConfiguration&);
    } cases[] = {
        {"\"graphicsAPI\": \"Metal\"",
         [](const UserConfiguration& c) { EXPECT_EQ(c.graphicsAPI, Config::GraphicsAPI::Automatic); }},
        {"\"resolutionMultiplier\": 100", [](const UserConfiguration& c) { EXPECT_EQ(c.resolutionMultiplier, 32.0); }},
        {"\"resolutionMultiplier\": -1.5", [](const UserConfiguration& c) { EXPECT_EQ(c.resolutionMultiplier, 0.0); }},
        {"\"downsampleMultiplier\": 0", [](const UserConfiguration& c) { EXPECT_EQ(c.downsampleMultiplier, 1); }},
        {"\"downsampleMultiplier\": 99", [](const UserConfiguration& c) { EXPECT_EQ(c.downsampleMultiplier, 32); }},
        {"\"refreshRateTarget\": 5", [](const UserConfiguration& c) { EXPECT_EQ(c.refreshRateTarget, 10); }},
        {"\"refreshRateTarget\": 5000", [](const UserConfiguration& c) { EXPECT_EQ(c.refreshRateTarget, 1000); }},
        {"\"displayBuffering\": 7", [](const UserConfiguration& c) { EXPECT_EQ(c.displayBuffering, 1); }},
        {"\"displayBuffering\": -3", [](const UserConfiguration& c) { EXPECT_EQ(c.displayBuffering, 0); }},
        {"\"aspectTarget\": 0", [](const UserConfiguration& c) { EXPECT_EQ(c.aspectTarget, 0.10000000149011612); }},
        {"\"extAspectTarget\": 1000", [](const UserConfiguration& c) { EXPECT_EQ(c.extAspectTarget, 100.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        ReadResult result = readText(section(c.members));
        // An assertion, not an expectation: clamping a record whose read failed would only test
        // the defaults.
        ASSERT_TRUE(result.ok) << result.errors;
        result.configuration.validate();
        c.check(result.configuration);
    }

    // Enum values outside their lists, as a bytewise copy could carry them.
    UserConfiguration wild;
    wild.graphicsAPI = static_cast<Config::GraphicsAPI>(-4);
    wild.antialiasing = static_cast<Config::Antialiasing>(9);
    wild.hardwareResolve = static_cast<Config::HardwareResolve>(3);
    // This has to run before validate(). The unknown value 9 counts as one sample here, while the
    // clamped MSAA8X would count as eight.
    EXPECT_EQ(wild.msaaSampleCount(), 1u);
    wild.validate();
    // A number below the list goes to its low end, unlike the listed but unsupported Metal, which
    // becomes Automatic.
    EXPECT_EQ(wild.graphicsAPI, Config::GraphicsAPI::D3D12);
    EXPECT_EQ(wild.antialiasing, Config::Antialiasing::MSAA8X);
    EXPECT_EQ(wild.hardwareResolve, Config::HardwareResolve::Automatic);
}

TEST(UserConfiguration, SampleCountsAndApiChoice) {
    EXPECT_EQ(Config::sampleCountFromAntialiasing(Config::Antialiasing::None), 1u);
    EXPECT_EQ(Config::sampleCountFromAntialiasing(Config::Antialiasing::MSAA2X), 2u);
    EXPECT_EQ(Config::sampleCountFromAntialiasing(Config::Antialiasing::MSAA8X), 8u);
    EXPECT_FALSE(Config::isGraphicsAPISupported(Config::GraphicsAPI::Metal));
    EXPECT_TRUE(Config::isGraphicsAPISupported(Config::GraphicsAPI::Automatic));
    // Automatic is the value that gets resolved to a concrete API; an explicit choice such as
    // D3D12 passes through unchanged.
    EXPECT_EQ(Config::resolveGraphicsAPI(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::Vulkan);
    EXPECT_EQ(Config::resolveGraphicsAPI(Config::GraphicsAPI::D3D12), Config::GraphicsAPI::D3D12);
}

TEST(UserConfiguration, WriteThenReadReproducesTheRecord) {
    UserConfiguration c;
    c.graphicsAPI = Config::GraphicsAPI::Vulkan;
    c.resolution = Config::Resolution::Manual;
    c.displayBuffering = 1;
    c.antialiasing = Config::Antialiasing::MSAA2X;
    // These doubles need up to 17 significant digits to survive as text. A writer that printed
    // fewer would fail the exact comparison at the end.
    c.resolutionMultiplier = 3.1415926535897931;
    c.downsampleMultiplier = 4;
    c.filtering = Config::Filtering::Nearest;
    c.aspectRatio = Config::AspectRatio::Manual;
    c.aspectTarget = 2.3333333333333335;
    c.extAspectRatio = Config::AspectRatio::Expand;
    c.extAspectTarget = 0.10000000149011612;
    c.upscale2D = Config::Upscale2D::All;
    c.threePointFiltering = false;
    c.refreshRate = Config::RefreshRate::Manual;
    c.refreshRateTarget = 144;
    c.internalColorFormat = Config::InternalColorFormat::High;
    c.hardwareResolve = Config::HardwareResolve::Disabled;
    c.idleWorkActive = false;
    c.developerMode = true;

    std::ostringstream out;
    ASSERT_TRUE(Lumo::writeConfiguration(c, out));
    const std::string text = out.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Pins the layout as well as the content: four spaces per level, the section first and
    // graphicsAPI as its first member.
    EXPECT_EQ(text.rfind("{\n    \"configuration\": {\n        \"graphicsAPI\"", 0), 0u);
    // Keys in the record's order.
    EXPECT_LT(text.find("\"graphicsAPI\": \"Vulkan\""), text.find("\"resolution\": \"Manual\""));
    EXPECT_LT(text.find("\"hardwareResolve\""), text.find("\"developerMode\": true"));

    const ReadResult back = readText(text);
    EXPECT_TRUE(back.ok) << back.errors;
    EXPECT_EQ(back.configuration, c);
}

TEST(UserConfiguration, UnnamedEnumValuesWriteTheirListsFirstName) {
    UserConfiguration c;
    // The value 12 has no name, and the writer falls back to the first one instead of clamping to
    // the nearest end of the list, so the file still holds a name the reader knows.
    c.filtering = static_cast<Config::Filtering>(12);
    std::ostringstream out;
    ASSERT_TRUE(Lumo::writeConfiguration(c, out));
    EXPECT_NE(out.str().find("\"filtering\": \"Nearest\""), std::string::npos);
}

TEST(UserConfiguration, AFailedStreamReportsFalse) {
    std::ostringstream out;
    // The stream is already bad before the call, so success must be judged by the stream's state
    // and not by having reached the end of the writing code.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(Lumo::writeConfiguration(UserConfiguration(), out));
}

} // namespace
