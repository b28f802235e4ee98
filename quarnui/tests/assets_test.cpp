// The assets the build makes or installs beside the program, read where the UI loads them: the
// prompt font covers every binding text the input layer produces, the UI faces are the ones named,
// the menus' sheet parses cleanly over the base sheet, and every icon the menus name is there.
#include "ui_fixture.h"

#include "platform/utf8.h"
#include "quarninput/game_inputs.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path kAssets = QUARN_ASSETS_DIR;

// Code points of UTF-8 text the input layer or a document wrote, which must be valid UTF-8.
std::u32string CodePoints(const std::string& text) {
    const platform::DecodedUtf8 decoded = platform::decode_utf8(text, platform::InvalidUtf8::report);
    EXPECT_EQ(decoded.first_invalid, std::string::npos) << text;
    return decoded.code_points;
}

class Face {
public:
    explicit Face(const std::filesystem::path& path) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, path.c_str(), 0, &face_), 0) << path;
    }
    ~Face() {
        if (face_ != nullptr) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FT_Face operator->() const { return face_; }
    FT_Face get() const { return face_; }
    bool valid() const { return face_ != nullptr; }
    // A glyph with an outline (not an empty box) for the code point.
    bool draws(char32_t c) const {
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE) != 0) return false;
        return face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face_->glyph->outline.n_contours > 0;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Every text of every binding kind: keys (type 1) by scancode, buttons (type 3), axes (type 4)
// both ways; "UNKNOWN" marks ids outside the tables.
TEST(PromptFont, DrawsEveryCodePointOfTheBindingTexts) {
    Face face(kAssets / "promptfont/promptfont.ttf");
    ASSERT_TRUE(face.valid());
    EXPECT_STREQ(face->family_name, "promptfont");
    std::set<char32_t> points;
    struct Kind {
        uint32_t type;
        int32_t first, last;
    };
    for (const Kind& kind : {Kind{1, 0, 511}, Kind{3, 0, 63}, Kind{4, -16, 16}}) {
        for (int32_t id = kind.first; id <= kind.last; ++id) {
            const std::string text = quarninput::InputField{kind.type, id}.to_string();
            if (text == "UNKNOWN" || text.empty()) continue;
            for (char32_t c : CodePoints(text)) points.insert(c);
        }
    }
    // 26 letters, 10 digits, 20 key symbols, 12 function keys, shift, "F", "L", "R", 21 buttons,
    // 12 axis directions.
    EXPECT_GE(points.size(), 100u);
    for (char32_t c : points) EXPECT_TRUE(face.draws(c)) << "U+" << std::hex << uint32_t(c);
}

// A prompt stands beside text of its own size ("Close: [Esc]", the Controls page's rows): its key
// caps and buttons are as tall as that text's letters from the foot of a descender to the top of
// a capital, and the letters on a key ("SPC", "ENT") about as tall as the text's lower case, so a
// glyph never reads smaller than the words beside it.
TEST(PromptFont, GlyphsAreAsTallAsTheTextBesideThem) {
    Face prompt(kAssets / "promptfont/promptfont.ttf");
    Face text(kAssets / "VelmiroNormal.otf");
    ASSERT_TRUE(prompt.valid() && text.valid());
    const auto ink = [](const Face& face, char32_t c) {
        EXPECT_EQ(FT_Load_Char(face.get(), c, FT_LOAD_NO_SCALE), 0);
        const FT_Outline& outline = face->glyph->outline;
        float bottom = 0, top = 0;
        for (int i = 0; i < outline.n_points; ++i) {
            bottom = std::min(bottom, float(outline.points[i].y));
            top = std::max(top, float(outline.points[i].y));
        }
        const float em = float(face->units_per_EM);
        return std::pair{bottom / em, top / em};
    };
    const float text_height = ink(text, U'C').second - ink(text, U'p').first;
    const float x_height = ink(text, U'x').second;
    // The tallest contour inside a key cap's frame: its label's letters.
    const auto label_height = [&](char32_t c) {
        EXPECT_EQ(FT_Load_Char(prompt.get(), c, FT_LOAD_NO_SCALE), 0);
        const FT_Outline& outline = prompt->glyph->outline;
        float tallest = 0;
        for (int contour = 0, first = 0; contour < outline.n_contours; first = outline.contours[contour++] + 1) {
            float bottom = 1e9f, top = -1e9f;
            for (int i = first; i <= outline.contours[contour]; ++i) {
                bottom = std::min(bottom, float(outline.points[i].y));
                top = std::max(top, float(outline.points[i].y));
            }
            const float height = (top - bottom) / float(prompt->units_per_EM);
            if (height < 0.75f) tallest = std::max(tallest, height); // the frame's two edges are taller
        }
        return tallest;
    };
    // Space (a key), Return, Left Shift, Escape as the input layer writes them, and a button.
    for (int32_t scancode : {44, 40, 225, 41}) {
        const std::u32string points = CodePoints(quarninput::InputField{1, scancode}.to_string());
        ASSERT_FALSE(points.empty());
        const auto [bottom, top] = ink(prompt, points.front());
        SCOPED_TRACE("scancode " + std::to_string(scancode));
        EXPECT_GE(top - bottom, text_height);
        EXPECT_LE(top - bottom, 1.0f + 0.01f) << "within the em";
        EXPECT_GE(label_height(points.front()), 0.9f * x_height) << "the key's letters read as the text's do";
    }
    const std::u32string button = CodePoints(quarninput::InputField{3, 0}.to_string());
    ASSERT_FALSE(button.empty());
    const auto [bottom, top] = ink(prompt, button.front());
    EXPECT_GE(top - bottom, 0.9f * text_height) << "a round button";
}

TEST(UiFaces, AreTheFacesTheUiNames) {
    struct Row {
        const char* file;
        const char* family;
        const char* style;
        char32_t sample;
    };
    for (const Row& row :
         {Row{"VelmiroNormal.otf", "Velmiro", "Regular", U'g'}, Row{"VelmiroBold.otf", "Velmiro", "Bold", U'g'},
          Row{"NotoEmoji-Regular.ttf", "Symbola", "Regular", U'\U0001F600'}}) {
        Face face(kAssets / row.file);
        ASSERT_TRUE(face.valid()) << row.file;
        EXPECT_STREQ(face->family_name, row.family) << row.file;
        EXPECT_STREQ(face->style_name, row.style) << row.file;
        EXPECT_TRUE(face.draws(row.sample)) << row.file;
    }
}

// The menus name these icons; each is tinted through its colour.
// The build's steps that make the faces print nothing when they succeed (FontForge's notes on
// loading, ignored tables and glyph names are held back), and what they made is a face.
TEST(UiFaces, TheStepsThatMakeThemPrintNothingWhenTheySucceed) {
    const std::filesystem::path sources = std::filesystem::path(QUARN_SOURCE_DIR) / "assets";
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("quarn-faces-" + std::to_string(getpid()));
    std::filesystem::create_directories(out);
    struct Step {
        const char* name;
        std::string command;
        std::filesystem::path made;
    };
    const Step steps[] = {
        {"a renamed face",
         "/usr/bin/python3 '" + (sources / "name_font.py").string() +
             "' /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf '" + (out / "VelmiroNormal.otf").string() +
             "' Velmiro Regular",
         out / "VelmiroNormal.otf"},
        {"the prompt font",
         "/usr/bin/python3 '" + (sources / "promptfont" / "make_promptfont.py").string() + "' '" +
             (out / "promptfont.ttf").string() + "'",
         out / "promptfont.ttf"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        FILE* pipe = popen((step.command + " 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string printed;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
        EXPECT_EQ(pclose(pipe), 0) << printed;
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(Face(step.made).valid());
    }
    std::filesystem::remove_all(out);
}

TEST(Icons, EveryNamedIconIsThereAndTintable) {
    for (const char* name : {"Caret", "Cont", "Keyboard", "PlusKeyboard", "Question", "Quit", "RecordBorder",
                             "RecordSpinner", "Reset", "Trash", "X"}) {
        std::ifstream file(kAssets / "icons" / (std::string(name) + ".svg"));
        ASSERT_TRUE(file.good()) << name;
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find("fill=\"currentColor\""), std::string::npos) << name;
    }
}

using MenusSheet = quarnui_testing::UiFixture;

TEST_F(MenusSheet, ParsesOverTheBaseSheetWithoutWarnings) {
    quarnui::load_base_style_sheet(kAssets / "quarn.rcss");
    quarnui::ContextId ctx = quarnui::create_context();
    ctx.get_document()->Show();
    context->Update();
    EXPECT_EQ(Warnings(), 0);
    EXPECT_EQ(ctx.get_document()->GetComputedValues().font_size(), 20.0f) << "the body rule applies";
}

} // namespace
