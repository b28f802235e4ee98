#include <quarndoc_testing/doc_fixture.h>

namespace quarndoc_testing {

using namespace quarndoc;

void RecordingRenderInterface::RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                              TextureHandle texture, const Vector2f& translation) {
    geometry.push_back({std::vector<Vertex>(vertices, vertices + num_vertices),
                        std::vector<int>(indices, indices + num_indices), texture, translation});
}

void RecordingRenderInterface::SetTransform(const Matrix4f* t) {
    if (t)
        transform = *t;
    else
        transform.reset();
}

bool RecordingRenderInterface::LoadTexture(TextureHandle& handle, Vector2i& dimensions, const String& source) {
    loaded_sources.push_back(source);
    handle = next_handle_++;
    dimensions = load_dimensions;
    return true;
}

bool RecordingRenderInterface::GenerateTexture(TextureHandle& handle, const uint8_t*, const Vector2i&) {
    ++generated;
    handle = next_handle_++;
    return true;
}

bool RecordingSystemInterface::LogMessage(LogType type, const String& message) {
    messages.emplace_back(type, message);
    return true;
}

int RecordingSystemInterface::CountWarnings() const {
    int n = 0;
    for (const auto& m : messages)
        if (m.first == LogType::Warning || m.first == LogType::Error) ++n;
    return n;
}

void DocFixture::SetUp() {
    SetSystemInterface(&system);
    SetRenderInterface(&render);
    SetFontEngine(&fonts);
    Initialise();
    fonts.Declare(kFakeFacePath, {kFakeFamily, 400, false, {}});
    LoadFontFace(kFakeFacePath, true);
    context = CreateContext("test", {1000, 1000});
    context->SetDensityIndependentPixelRatio(1.0f);
    document = context->CreateDocument();
    document->Show();
}

void DocFixture::TearDown() {
    Shutdown();
    SetFontEngine(nullptr);
    SetSystemInterface(nullptr);
    SetRenderInterface(nullptr);
}

void DocFixture::SetSheet(const String& text, const String& source) {
    document->SetStyleSheetContainer(Factory::InstanceStyleSheetString(text, source));
}

Element* DocFixture::Append(Element* parent, const String& tag, const String& id) {
    ElementPtr element = document->CreateElement(tag);
    if (!id.empty()) element->SetId(id);
    return parent->AppendChild(std::move(element));
}

} // namespace quarndoc_testing
