// Faces: loading with FreeType and the fake engine, matching, fallback segments and the errors of
// bad files.
#include "../text.h"

#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace quarndoc;
using quarndoc_testing::FakeFontEngine;

// The tests that use these paths load them with ASSERT_TRUE, so a machine without the files fails
// at the load instead of skipping the test.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The library with the FreeType engine and no faces.
class FreeTypeTest : public ::testing::Test {
protected:
    // The interface is set before Initialise, so that messages logged during start-up are recorded
    // too.
    void SetUp() override {
        SetSystemInterface(&system);
        Initialise();
    }
    // Shutdown runs while the interface is still set, so that its messages have somewhere to go.
    // The pointer is cleared afterwards because `system` dies with the fixture.
    void TearDown() override {
        Shutdown();
        SetSystemInterface(nullptr);
    }
    int Errors() const {
        int n = 0;
        for (const auto& m : system.messages) n += m.first == LogType::Error;
        return n;
    }
    quarndoc_testing::RecordingSystemInterface system;
};

TEST_F(FreeTypeTest, ReadsFamilyAndWeightsAndPicksBoldFor700) {
    ASSERT_TRUE(LoadFontFace(kDejaVu, false));
    ASSERT_TRUE(LoadFontFace(kDejaVuBold, false));
    // The result is an index in load order: the regular file is 0 and the bold one 1.
    const int regular = MatchFontFace("DejaVu Sans", false, 400);
    const int bold = MatchFontFace("dejavu sans", false, 700);
    EXPECT_EQ(regular, 0);
    EXPECT_EQ(bold, 1);
    // The quotes and the second name in the list do not get in the way, and 900, which neither
    // face has, goes to the nearest weight, 700.
    EXPECT_EQ(MatchFontFace("'DejaVu Sans', serif", false, 900), 1);

    // Bold glyphs are wider; the metrics scale with the size.
    auto plain = ShapeText("Hello", regular, 20.0f, 0.0f);
    auto heavy = ShapeText("Hello", bold, 20.0f, 0.0f);
    ASSERT_EQ(plain->runs.size(), 1u);
    EXPECT_EQ(plain->runs[0]->glyphs.size(), 5u);
    EXPECT_GT(plain->width, 40.0f);
    EXPECT_GT(heavy->width, plain->width);
    FontMetrics m = GetFontMetrics(regular, 20.0f);
    // One pixel of tolerance also accepts metrics rounded to whole pixels, 19 and 5.
    EXPECT_NEAR(m.ascent, 18.6f, 1.0f);
    EXPECT_NEAR(m.descent, 4.7f, 1.0f);

    GlyphBitmap bitmap;
    // The engine takes the glyph index that shaping returned, not a code point. An "H" has an
    // outline, so its bitmap cannot be empty as one for a space could be.
    EXPECT_TRUE(GetFontEngine()->RenderGlyph(0, 20.0f, plain->runs[0]->glyphs[0].glyph, bitmap));
    EXPECT_GT(bitmap.size.x * bitmap.size.y, 0);
    EXPECT_EQ(Errors(), 0);
}

TEST_F(FreeTypeTest, ACodePointNoFaceHasShapesTheMissingGlyphBox) {
    ASSERT_TRUE(LoadFontFace(kDejaVu, true));
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    auto shaped = ShapeText("a\xF4\x8F\xBF\xBD"
                            "b",
                            0, 16.0f, 0.0f); // U+10FFFD between two letters
    // The only face is also the fallback, so there is no other to switch to and the text stays one
    // run. Glyph 0 is the font's own box for missing characters.
    ASSERT_EQ(shaped->runs.size(), 1u);
    ASSERT_EQ(shaped->runs[0]->glyphs.size(), 3u);
    EXPECT_EQ(shaped->runs[0]->glyphs[1].glyph, 0u);
    EXPECT_GT(shaped->runs[0]->glyphs[1].x_advance, 0.0f);
}

// Null and "" are different cases: null leaves the file uncreated, while "" creates one of zero
// bytes.
struct BadFileCase {
    const char* name;
    const char* contents; // null: the file does not exist
};

class BadFontFileTest : public FreeTypeTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFontFileTest, LogsOneErrorNamingTheFileAndFallsBack) {
    ASSERT_TRUE(LoadFontFace(kDejaVu, true));
    // The process id and the case name keep tests that run at the same time from sharing a file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quarndoc_bad_font_" + std::to_string(::getpid()) + GetParam().name + ".ttf"))
                                 .string();
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // load. Opening it is enough to create the file, even when "" writes nothing.
    if (GetParam().contents) std::ofstream(path, std::ios::binary) << GetParam().contents;
    EXPECT_FALSE(LoadFontFace(path, false));
    // The file is removed before the assertions, so a failed one leaves nothing behind. Removing a
    // file that does not exist only returns false.
    std::filesystem::remove(path);
    ASSERT_EQ(Errors(), 1);
    EXPECT_THAT(system.messages.back().second, ::testing::HasSubstr(path));
    // The family that failed to load resolves to the fallback face.
    EXPECT_EQ(MatchFontFace("Broken", false, 400), 0);
}

// The damaged file begins with the four bytes that mark an OpenType font with CFF outlines, so
// looking at the signature alone would not reject it.
INSTANTIATE_TEST_SUITE_P(Cases, BadFontFileTest,
                         ::testing::Values(BadFileCase{"missing", nullptr},
                                           BadFileCase{"damaged", "OTTO this is not a font at all"},
                                           BadFileCase{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Matching and fallback with fake faces ----

class FakeFaceTest : public ::testing::Test {
protected:
    // The fake engine has to be in place before Initialise; FreeTypeTest sets none and gets
    // FreeType.
    void SetUp() override {
        SetSystemInterface(&system);
        SetFontEngine(&fonts);
        Initialise();
    }
    void TearDown() override {
        Shutdown();
        SetFontEngine(nullptr);
        SetSystemInterface(nullptr);
    }
    // The path is only a key that Declare gives to the fake engine, so it must be declared before
    // it is loaded. A failed ASSERT_TRUE returns from this helper, not from the test that called
    // it.
    void Load(const char* path, FakeFontEngine::FaceSpec spec, bool fallback = false) {
        fonts.Declare(path, std::move(spec));
        ASSERT_TRUE(LoadFontFace(path, fallback));
    }
    quarndoc_testing::RecordingSystemInterface system;
    FakeFontEngine fonts;
};

struct MatchCase {
    const char* name;
    const char* family;
    bool italic;
    int weight;
    int expect;
};

class FaceMatchTest : public FakeFaceTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(FaceMatchTest, FamilyThenStyleThenNearestWeight) {
    // The order of these loads fixes the indices the cases expect: 0, 1 and 2 for Alpha, 3 for
    // Beta, which is the only fallback.
    Load("a-300", {"Alpha", 300, false, {}});
    Load("a-500", {"Alpha", 500, false, {}});
    Load("a-700i", {"Alpha", 700, true, {}});
    Load("b-400", {"Beta", 400, false, {}}, true);
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchFontFace(c.family, c.italic, c.weight), c.expect);
}

// Weight 400 is 100 away from both 300 and 500, and the heavier wins. Italic at 300 takes the 700
// italic face although a normal 300 exists, because style is compared first.
INSTANTIATE_TEST_SUITE_P(Cases, FaceMatchTest,
                         ::testing::Values(MatchCase{"exact", "Alpha", false, 300, 0},
                                           MatchCase{"case_insensitive", "ALPHA", false, 500, 1},
                                           MatchCase{"tie_goes_heavier", "Alpha", false, 400, 1},
                                           MatchCase{"nearest_lighter", "Alpha", false, 200, 0},
                                           MatchCase{"style_before_weight", "Alpha", true, 300, 2},
                                           MatchCase{"no_italic_takes_normal", "Beta", true, 400, 3},
                                           MatchCase{"unknown_family_uses_the_fallback", "Gamma", false, 400, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeFaceTest, AGivenWeightOverridesTheFile) {
    // Both files say 400. If the given Bold were ignored, the two queries below would see equal
    // weights and could not tell the faces apart.
    fonts.Declare("heavy", {"Alpha", 400, false, {}});
    ASSERT_TRUE(LoadFontFace("heavy", false, FontWeight::Bold));
    fonts.Declare("light", {"Alpha", 400, false, {}});
    ASSERT_TRUE(LoadFontFace("light", false));
    EXPECT_EQ(MatchFontFace("Alpha", false, 700), 0);
    EXPECT_EQ(MatchFontFace("Alpha", false, 400), 1);
}

TEST_F(FakeFaceTest, ANewFaceLaysOutEveryContextAgain) {
    Context* context = CreateContext("fonts", {100, 100});
    context->CreateDocument()->Show();
    context->Update();
    context->ResetStats();
    context->Update();
    // This zero shows that an idle update lays nothing out, so the one layout counted later comes
    // from the new face.
    EXPECT_EQ(context->GetStats().layouts, 0);
    Load("later", {"Later", 400, false, {}});
    context->Update();
    EXPECT_EQ(context->GetStats().layouts, 1);
}

// Both fallback faces cover U+0436, and the one loaded first takes it. U+03BB is only in the
// second.
TEST_F(FakeFaceTest, MissingCodePointsAreShapedWithTheFallbackFaces) {
    Load("latin", {"Latin", 400, false, {{0x20, 0x7E}}});
    Load("cyrillic", {"Cyrillic", 400, false, {{0x400, 0x4FF}}}, true);
    Load("greek", {"Greek", 400, false, {{0x370, 0x3FF}, {0x400, 0x4FF}}}, true);
    // a b ж λ d, then U+4E00, which no face has.
    auto shaped = ShapeText("ab\xD0\xB6\xCE\xBB"
                            "d\xE4\xB8\x80",
                            0, 10.0f, 0.0f);
    std::vector<std::pair<int, String>> runs;
    for (const auto& [face, text] : fonts.shaped) runs.emplace_back(face, text);
    // U+4E00 stays in the run of the first face together with "d" instead of forming a segment of
    // its own.
    EXPECT_THAT(runs, ::testing::ElementsAre(std::pair<int, String>{0, "ab"}, std::pair<int, String>{1, "\xD0\xB6"},
                                             std::pair<int, String>{2, "\xCE\xBB"},
                                             std::pair<int, String>{0, "d\xE4\xB8\x80"}));
    ASSERT_EQ(shaped->runs.size(), 4u);
    EXPECT_EQ(shaped->runs[1]->face, 1);
    EXPECT_EQ(shaped->runs[3]->glyphs.back().glyph, 0u) << "the missing-glyph box";
    // The bytes before it are a and b (0 and 1), two for U+0436 (2), two for U+03BB (4) and d (6).
    EXPECT_EQ(shaped->runs[3]->glyphs.back().cluster, 7u) << "clusters count bytes of the whole text";
    EXPECT_EQ(shaped->width, 6 * 5.0f);

    // The same text again comes from the cache.
    fonts.shaped.clear();
    EXPECT_EQ(ShapeText("ab\xD0\xB6\xCE\xBB"
                        "d\xE4\xB8\x80",
                        0, 10.0f, 0.0f),
              shaped);
    // The record was cleared before the repeated call, so an empty one means that the engine was
    // not asked again.
    EXPECT_TRUE(fonts.shaped.empty());
    EXPECT_NE(ShapeText("ab\xD0\xB6\xCE\xBB"
                        "d\xE4\xB8\x80",
                        0, 10.0f, 1.0f),
              shaped)
        << "letter-spacing is in the key";
}

TEST(TextTransformTest, AsciiAndLatin1) {
    // The capital of U+00FF is U+0178, outside Latin-1, so it is left as it is. In Capitalize a
    // hyphen starts a new word, while the digit in "4x" uses up the word start and the x stays
    // small.
    struct Case {
        Style::TextTransform transform;
        const char* in;
        const char* out;
    } cases[] = {
        {Style::TextTransform::Uppercase, "abc \xC3\xA9\xC3\xBF", "ABC \xC3\x89\xC3\xBF"},
        {Style::TextTransform::Lowercase, "ABC \xC3\x89", "abc \xC3\xA9"},
        {Style::TextTransform::Capitalize, "one two-three 4x", "One Two-Three 4x"},
        {Style::TextTransform::None, "aB", "aB"},
    };
    for (const Case& c : cases) {
        String text = c.in;
        bool word_start = true;
        ApplyTextTransform(text, c.transform, word_start);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// Text reaches the screen a character at a time; each byte that starts no character (cut short,
// an overlong form, a surrogate, past U+10FFFF) is one U+FFFD, and the next byte is read again.
TEST(Utf8Test, InvalidBytesDecodeAsReplacement) {
    constexpr char32_t R = 0xFFFD;
    // In the first case C3 is followed by FF, which cannot continue it, FF starts nothing, and E4
    // B8 lacks its third byte: four replacements after the "a".
    const std::pair<std::string, std::u32string> cases[] = {
        {"a\xC3"
         "\xFF\xE4\xB8",
         {U'a', R, R, R, R}},
        {"\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", U"\u00E9\u4E00\U0001F600"},
        {"\xC0\xAFx", {R, R, U'x'}},
        {"\xED\xA0\x80", {R, R, R}},
        {"\xF4\x90\x80\x80", {R, R, R, R}},
        {"\xE4\xB8"
         "a",
         {R, R, U'a'}},
    };
    for (const auto& [text, expected] : cases) {
        size_t pos = 0;
        std::u32string out;
        while (pos < text.size()) out.push_back(DecodeUtf8(text, pos));
        EXPECT_EQ(out, expected) << text;
        // A sequence cut short at the end must not carry the position past the text.
        EXPECT_EQ(pos, text.size());
    }
}

} // namespace
