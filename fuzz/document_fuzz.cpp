// Style-sheet text and inner markup from the UI's documents and mods: the input is a sheet, then
// a NUL byte, then markup. Both are parsed as far as they go, the tree is styled, laid out with
// the fake font (one face, and a fallback face for part of Latin-1), rendered, and laid out and
// rendered again at another size and dp ratio; every warning must name its source and line, a
// repeated parse must give the same tree, every box must have a finite, non-negative size, and
// every draw call's indices must lie inside its vertices, and no scissor may reach outside the
// context. The markup's bytes then drive a text input and a select (typing, editing keys, clicks
// over the page, the wheel, a scrollbar drag), and size a second document: flex rows with white
// space between their items, and absolute and fixed boxes under clipping ancestors.

#include "fuzz_support.h"

#include <quarndoc/core.h>
#include <quarndoc/factory.h>
#include <quarndoc_testing/fake_font_engine.h>

#include <cmath>

namespace {

class QuietSystem : public quarndoc::SystemInterface {
public:
    double GetElapsedTime() override { return 0.0; }
    bool LogMessage(quarndoc::LogType type, const quarndoc::String& message) override {
        // Sheet and markup warnings name their source and line; images and SVG files name the file.
        if (type == quarndoc::LogType::Warning && !message.starts_with("fuzz.rcss:") &&
            !message.starts_with("[inner rml]:") && !message.starts_with("could not load the image '") &&
            !message.starts_with("could not draw the SVG file '")) {
            fuzz::fail("a warning does not name its source and line");
        }
        return true;
    }
};

// Checks each draw call and hands out texture handles (images load as 8x8, except sources
// containing "x", which fail).
class CheckingRender : public quarndoc::RenderInterface {
public:
    void RenderGeometry(quarndoc::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        quarndoc::TextureHandle, const quarndoc::Vector2f&) override {
        if (num_indices % 3 != 0) fuzz::fail("a draw call with a partial triangle");
        for (int i = 0; i < num_indices; ++i)
            if (indices[i] < 0 || indices[i] >= num_vertices) fuzz::fail("a draw call indexes past its vertices");
        for (int i = 0; i < num_vertices; ++i)
            if (!std::isfinite(vertices[i].position.x) || !std::isfinite(vertices[i].position.y))
                fuzz::fail("a vertex lies nowhere");
    }
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(int x, int y, int w, int h) override {
        if (w < 0 || h < 0) fuzz::fail("a scissor of negative size");
        if (x < 0 || y < 0 || x + w > context_size.x || y + h > context_size.y)
            fuzz::fail("a scissor reaches outside the context");
    }
    void SetTransform(const quarndoc::Matrix4f*) override {}
    bool LoadTexture(quarndoc::TextureHandle& handle, quarndoc::Vector2i& dimensions,
                     const quarndoc::String& source) override {
        if (source.find('x') != quarndoc::String::npos) return false;
        handle = ++next_;
        dimensions = {8, 8};
        return true;
    }
    bool GenerateTexture(quarndoc::TextureHandle& handle, const uint8_t*, const quarndoc::Vector2i&) override {
        handle = ++next_;
        return true;
    }
    void ReleaseTexture(quarndoc::TextureHandle) override {}

    quarndoc::Vector2i context_size;

private:
    quarndoc::TextureHandle next_ = 0;
};

// Drives the controls and the mouse with the input's bytes.
void Interact(quarndoc::Context* context, quarndoc::ElementDocument* document, std::string_view bytes) {
    quarndoc::Element* form = document->AppendChild(document->CreateElement("div"));
    form->SetInnerRML("<input type='password' value='pw'/><input value='text'/>"
                      "<select value='b'><option value='a'>A</option><option value='b'>B</option></select>");
    context->Update();
    context->Render();
    static constexpr quarndoc::KeyIdentifier keys[] = {quarndoc::KI_LEFT,   quarndoc::KI_RIGHT,  quarndoc::KI_HOME,
                                                       quarndoc::KI_END,    quarndoc::KI_BACK,   quarndoc::KI_DELETE,
                                                       quarndoc::KI_RETURN, quarndoc::KI_TAB,    quarndoc::KI_DOWN,
                                                       quarndoc::KI_UP,     quarndoc::KI_ESCAPE, quarndoc::KI_V};
    size_t steps = 0;
    for (size_t i = 0; i + 1 < bytes.size() && steps < 64; i += 2, ++steps) {
        const uint8_t op = uint8_t(bytes[i]), arg = uint8_t(bytes[i + 1]);
        switch (op % 6) {
        case 0: context->ProcessTextInput(std::string(bytes.substr(i + 1, 1 + arg % 4))); break;
        case 1: context->ProcessKeyDown(keys[arg % std::size(keys)], (op & 8) ? quarndoc::KM_CTRL : 0); break;
        case 2:
            context->ProcessMouseMove(arg * 3 % 640, (op * 7 + arg) % 480, 0);
            context->ProcessMouseButtonDown(0, 0);
            break;
        case 3: context->ProcessMouseButtonUp(0, 0); break;
        case 4: context->ProcessMouseWheel({0, (arg & 1) ? 1.0f : -1.0f}, 0); break;
        case 5: context->ProcessMouseMove(arg * 5 % 640, arg * 2 % 480, 0); break;
        }
        if (steps % 8 == 7) {
            context->Update();
            context->Render();
        }
    }
    context->Update();
    context->Render();
    quarndoc::ReleaseTextures();
    context->Render();
}

// The tree's shape as text, to compare two parses of the same markup.
void Describe(quarndoc::Element* e, std::string& out) {
    out += e->GetTagName();
    out += '(';
    for (int i = 0; i < e->GetNumChildren(true); ++i) Describe(e->GetChild(i), out);
    out += ')';
}

void CheckBoxes(quarndoc::Element* e) {
    const quarndoc::Vector2f size = e->GetBox().GetSize(quarndoc::BoxArea::Margin);
    const quarndoc::Vector2f content = e->GetBox().GetSize(quarndoc::BoxArea::Content);
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || content.x < 0 || content.y < 0)
        fuzz::fail("layout gave a box of no sensible size");
    if (!std::isfinite(e->GetAbsoluteLeft()) || !std::isfinite(e->GetAbsoluteTop()))
        fuzz::fail("layout placed a box nowhere");
    for (int i = 0; i < e->GetNumChildren(true); ++i) CheckBoxes(e->GetChild(i));
}

// A sheet sized by the input's bytes for ClippedFlexMarkup: lengths of either sign, percentages,
// and the overflow and position keywords.
std::string ClippedFlexSheet(std::string_view bytes) {
    size_t next = 0;
    auto byte = [&] { return bytes.empty() ? 0 : int(uint8_t(bytes[next++ % bytes.size()])); };
    auto length = [&] {
        const int b = byte();
        return std::to_string(b % 2 ? b * 3 - 200 : b) + ((b & 4) ? "%" : "px");
    };
    auto overflow = [&] { return (byte() & 1) ? "hidden" : "auto"; };
    std::string sheet = "div, p { display: block; } body { font-family: Sans; font-size: 10px; }";
    sheet += "#clip { overflow: " + std::string(overflow()) + "; width: " + length() + "; height: " + length() +
             "; margin-left: " + length() + "; }";
    sheet +=
        "#row { display: flex; width: " + length() + "; column-gap: " + length() + "; padding: " + length() + "; }";
    sheet += ".item { flex: 1; height: " + length() + "; min-width: " + length() + "; } span { flex-grow: 1; }";
    sheet += "#cb { position: relative; overflow: " + std::string(overflow()) + "; height: " + length() + "; }";
    sheet += "#abs { position: absolute; left: " + length() + "; width: " + length() + "; }";
    sheet += "#static { position: absolute; } #fixed { position: fixed; top: " + length() + "; right: " + length() +
             "; width: " + length() + "; height: " + length() + "; }";
    sheet += "body { width: " + length() + "; bottom: " + length() + "; max-height: " + length() + "; }";
    return sheet;
}

constexpr const char* kClippedFlexMarkup =
    "<div id='clip'>\n  <div id='row'>\n    <div class='item'> </div>\n\t<span> a </span>   "
    "<div class='item'>b c</div>\n    <div id='static'>s</div>\n  </div>\n"
    "  <div><div id='cb'><p>text <span id='abs'>x<div id='fixed'></div></span></p></div></div>\n</div>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string sheet(input.substr(0, split));
    const std::string markup(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

    QuietSystem system;
    CheckingRender render;
    quarndoc::SetSystemInterface(&system);
    quarndoc::SetRenderInterface(&render);
    quarndoc_testing::FakeFontEngine fonts;
    quarndoc::SetFontEngine(&fonts);
    quarndoc::Initialise();
    fonts.Declare("sans", {"Sans", 400, false, {{0x20, 0x7E}}});
    fonts.Declare("fallback", {"Fallback", 700, false, {{0xA0, 0xFF}}});
    quarndoc::LoadFontFace("sans", false);
    quarndoc::LoadFontFace("fallback", true);
    render.context_size = {640, 480};
    quarndoc::Context* context = quarndoc::CreateContext("fuzz", render.context_size);
    quarndoc::ElementDocument* document = context->CreateDocument();
    document->SetStyleSheetContainer(quarndoc::Factory::InstanceStyleSheetString(sheet, "fuzz.rcss"));
    document->Show();

    quarndoc::Element* first = document->AppendChild(document->CreateElement("div"));
    quarndoc::Element* second = document->AppendChild(document->CreateElement("div"));
    first->SetInnerRML(markup);
    second->SetInnerRML(markup);
    std::string a, b;
    Describe(first, a);
    Describe(second, b);
    if (a != b) fuzz::fail("the same markup gave two different trees");

    context->Update();
    CheckBoxes(document);
    context->Render();
    context->ProcessKeyDown(quarndoc::KI_TAB, 0);
    context->Update();
    render.context_size = {200, 900};
    context->SetDimensions(render.context_size);
    context->SetDensityIndependentPixelRatio(2.0f);
    context->Update();
    CheckBoxes(document);
    context->Render();
    Interact(context, document, markup);
    CheckBoxes(document);

    // Flex rows with white space, and absolute and fixed boxes under clipping ancestors.
    document->Hide();
    quarndoc::ElementDocument* clipped = context->CreateDocument();
    clipped->SetStyleSheetContainer(quarndoc::Factory::InstanceStyleSheetString(ClippedFlexSheet(markup), "fuzz.rcss"));
    clipped->SetInnerRML(kClippedFlexMarkup);
    clipped->Show();
    for (quarndoc::Vector2i size : {quarndoc::Vector2i{640, 480}, quarndoc::Vector2i{90, 1200}}) {
        render.context_size = size;
        context->SetDimensions(size);
        context->Update();
        CheckBoxes(clipped);
        context->Render();
    }

    quarndoc::Shutdown();
    quarndoc::SetFontEngine(nullptr);
    quarndoc::SetSystemInterface(nullptr);
    quarndoc::SetRenderInterface(nullptr);
    return 0;
}
