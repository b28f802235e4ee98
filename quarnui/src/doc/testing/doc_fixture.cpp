/*
 * Records what the library asks of its renderer and system layer, so tests can check it without a
 * window. Scissor and transform persist between calls and are copied into each geometry record,
 * which stays accurate after they change. Loaded and generated textures draw handles from one
 * counter, so they never share one. The fixture installs the interfaces before starting the
 * library and removes them after shutting it down.
 */
#include <quarndoc_testing/doc_fixture.h>

#include <algorithm>

namespace quarndoc_testing {

using namespace quarndoc;

void RecordingRenderInterface::RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                              TextureHandle texture, const Vector2f& translation) {
    ++geometry_calls;
    if (!record) return;
    // The arrays are copied, so a record stays readable after the caller reuses or frees its
    // buffers.
    GeometryCall call{std::vector<Vertex>(vertices, vertices + num_vertices),
                      std::vector<int>(indices, indices + num_indices),
                      texture,
                      translation,
                      std::nullopt,
                      transform};
    if (scissor_enabled) call.scissor = scissor;
    geometry.push_back(std::move(call));
}

void RecordingRenderInterface::ReleaseTexture(TextureHandle handle) {
    // Noted even if the handle is not live, so a double release shows up as two entries.
    released.push_back(handle);
    textures.erase(handle);
}

void RecordingRenderInterface::SetTransform(const Matrix4f* t) {
    if (t)
        transform = *t;
    else
        transform.reset();
}

bool RecordingRenderInterface::LoadTexture(TextureHandle& handle, Vector2i& dimensions, const String& source) {
    // Logged before the refusal check, so refused sources are listed too. A refusal uses up no
    // handle and leaves both outputs untouched.
    loaded_sources.push_back(source);
    if (std::find(missing.begin(), missing.end(), source) != missing.end()) return false;
    handle = next_handle_++;
    Texture texture;
    if (auto it = images.find(source); it != images.end()) {
        texture = it->second;
    } else {
        texture.dimensions = load_dimensions;
        // Four bytes per pixel, all 255: the default 16x16 gives 1024 bytes of opaque white.
        texture.rgba.assign(size_t(load_dimensions.x) * size_t(load_dimensions.y) * 4, 255);
    }
    dimensions = texture.dimensions;
    textures[handle] = std::move(texture);
    return true;
}

bool RecordingRenderInterface::GenerateTexture(TextureHandle& handle, const uint8_t* rgba, const Vector2i& dimensions) {
    ++generated;
    handle = next_handle_++;
    textures[handle] = {dimensions, std::vector<uint8_t>(rgba, rgba + size_t(dimensions.x) * size_t(dimensions.y) * 4)};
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
    // The path must be declared before LoadFontFace, since the fake engine loads only declared
    // paths. Empty coverage means that the face has every character.
    fonts.Declare(kFakeFacePath, {kFakeFamily, 400, false, {}});
    LoadFontFace(kFakeFacePath, true);
    context = CreateContext("test", {1000, 1000});
    context->SetDensityIndependentPixelRatio(1.0f);
    document = context->CreateDocument();
    document->Show();
}

void DocFixture::TearDown() {
    // Runs while the interfaces are still set, so calls made during shutdown still reach the
    // recorders.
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
    // The parent takes ownership; the returned pointer is only for access.
    return parent->AppendChild(std::move(element));
}

} // namespace quarndoc_testing
