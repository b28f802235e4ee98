// Style-sheet text and inner markup from the UI's documents and mods: the input is a sheet, then
// a NUL byte, then markup. Both are parsed as far as they go, the tree is styled, laid out with
// the fake font (one face, and a fallback face for part of Latin-1) and laid out again at another
// size and dp ratio; every warning must name its source and line, a repeated parse must give the
// same tree, and every box must have a finite, non-negative size.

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
        if (type == quarndoc::LogType::Warning && !message.starts_with("fuzz.rcss:") &&
            !message.starts_with("[inner rml]:")) {
            fuzz::fail("a warning does not name its source and line");
        }
        return true;
    }
};

class NullRender : public quarndoc::RenderInterface {
public:
    void RenderGeometry(quarndoc::Vertex*, int, int*, int, quarndoc::TextureHandle,
                        const quarndoc::Vector2f&) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(int, int, int, int) override {}
    void SetTransform(const quarndoc::Matrix4f*) override {}
    bool LoadTexture(quarndoc::TextureHandle&, quarndoc::Vector2i&, const quarndoc::String&) override { return false; }
    bool GenerateTexture(quarndoc::TextureHandle&, const uint8_t*, const quarndoc::Vector2i&) override { return false; }
    void ReleaseTexture(quarndoc::TextureHandle) override {}
};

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string sheet(input.substr(0, split));
    const std::string markup(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

    QuietSystem system;
    NullRender render;
    quarndoc::SetSystemInterface(&system);
    quarndoc::SetRenderInterface(&render);
    quarndoc_testing::FakeFontEngine fonts;
    quarndoc::SetFontEngine(&fonts);
    quarndoc::Initialise();
    fonts.Declare("sans", {"Sans", 400, false, {{0x20, 0x7E}}});
    fonts.Declare("fallback", {"Fallback", 700, false, {{0xA0, 0xFF}}});
    quarndoc::LoadFontFace("sans", false);
    quarndoc::LoadFontFace("fallback", true);
    quarndoc::Context* context = quarndoc::CreateContext("fuzz", {640, 480});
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
    context->SetDimensions({200, 900});
    context->SetDensityIndependentPixelRatio(2.0f);
    context->Update();
    CheckBoxes(document);

    quarndoc::Shutdown();
    quarndoc::SetFontEngine(nullptr);
    quarndoc::SetSystemInterface(nullptr);
    quarndoc::SetRenderInterface(nullptr);
    return 0;
}
