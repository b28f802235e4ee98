/*
 * Checks Version::from_string against good and malformed texts, and that the project version reads
 * back as set. A text that parses must also print back unchanged.
 */
#include "quarn/version.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct VersionCase {
    const char* text;
    std::optional<quarn::Version> expected; // nothing: malformed
};

TEST(VersionTest, ParsesMajorMinorPatchAndSuffix) {
    // Each number may reach 65535, so 65536 is malformed, and a suffix must begin with '-' or '+':
    // "1.2.3beta" fails.
    const VersionCase cases[] = {
        {"0.1.23", quarn::Version{0, 1, 23, ""}},
        {"1.2.3-beta", quarn::Version{1, 2, 3, "-beta"}},
        {"1.2.3+build.7", quarn::Version{1, 2, 3, "+build.7"}},
        {"65535.65535.65535", quarn::Version{65535, 65535, 65535, ""}},
        {"", std::nullopt},
        {"1.2.3beta", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.", std::nullopt},
        {"a.1.2", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.-beta", std::nullopt},
        {"70000.0.0", std::nullopt},
        {"0.0.65536", std::nullopt},
        {" 1.2.3", std::nullopt},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.text);
        // These values match no case, so a partial write shows: "1.2.-beta" fails after two good
        // numbers and must still leave 9.9.9.
        quarn::Version out{9, 9, 9, "-untouched"};
        const bool parsed = quarn::Version::from_string(c.text, out);
        // Ends the test on a mismatch, before an empty expected value could be dereferenced below.
        ASSERT_EQ(parsed, c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(out, *c.expected);
            EXPECT_EQ(out.to_string(), c.text);
        } else {
            EXPECT_EQ(out, (quarn::Version{9, 9, 9, "-untouched"})) << "a malformed text leaves the output alone";
        }
    }
}

TEST(VersionTest, ProjectVersionIsStored) {
    const quarn::Version before = quarn::get_project_version();
    quarn::set_project_version(quarn::Version{0, 1, 23, ""});
    // A failed EXPECT carries on, so the earlier version is still restored.
    EXPECT_EQ(quarn::get_project_version().to_string(), "0.1.23");
    quarn::set_project_version(before);
}

} // namespace
