// Headless test support for code built on the document library: a recording render interface,
// a system interface with a fake clock that records log messages, and a fixture with a 1000x1000
// context at dp ratio 1.
#pragma once

#include <quarndoc/core.h>
#include <quarndoc/factory.h>
#include <quarndoc_testing/fake_font_engine.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace quarndoc_testing {

class RecordingRenderInterface : public quarndoc::RenderInterface {
public:
    struct GeometryCall {
        std::vector<quarndoc::Vertex> vertices;
        std::vector<int> indices;
        quarndoc::TextureHandle texture;
        quarndoc::Vector2f translation;
        // The scissor (x, y, width, height) and transform in force for the call.
        std::optional<std::array<int, 4>> scissor;
        std::optional<quarndoc::Matrix4f> transform;
    };
    struct Texture {
        quarndoc::Vector2i dimensions;
        std::vector<uint8_t> rgba;
    };

    void RenderGeometry(quarndoc::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        quarndoc::TextureHandle texture, const quarndoc::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override { scissor_enabled = enable; }
    void SetScissorRegion(int x, int y, int width, int height) override { scissor = {x, y, width, height}; }
    void SetTransform(const quarndoc::Matrix4f* transform) override;
    bool LoadTexture(quarndoc::TextureHandle& handle, quarndoc::Vector2i& dimensions,
                     const quarndoc::String& source) override;
    bool GenerateTexture(quarndoc::TextureHandle& handle, const uint8_t* rgba,
                         const quarndoc::Vector2i& dimensions) override;
    void ReleaseTexture(quarndoc::TextureHandle handle) override;

    // Every call is counted; with `record` off nothing is kept (for benchmarks).
    std::vector<GeometryCall> geometry;
    int geometry_calls = 0;
    bool record = true;
    std::vector<quarndoc::String> loaded_sources;
    std::vector<quarndoc::TextureHandle> released;
    int generated = 0;
    // The live textures by handle: generated pixels, or loaded ones (white, or `images[source]`).
    std::map<quarndoc::TextureHandle, Texture> textures;
    std::map<quarndoc::String, Texture> images;
    // Sources LoadTexture refuses.
    std::vector<quarndoc::String> missing;
    bool scissor_enabled = false;
    std::array<int, 4> scissor{};
    std::optional<quarndoc::Matrix4f> transform;
    // Dimensions LoadTexture reports for any source.
    quarndoc::Vector2i load_dimensions{16, 16};

private:
    quarndoc::TextureHandle next_handle_ = 1;
};

class RecordingSystemInterface : public quarndoc::SystemInterface {
public:
    double GetElapsedTime() override { return time; }
    bool LogMessage(quarndoc::LogType type, const quarndoc::String& message) override;
    void SetMouseCursor(const quarndoc::String& name) override { cursors.push_back(name); }
    void SetClipboardText(const quarndoc::String& text) override { clipboard = text; }
    void GetClipboardText(quarndoc::String& text) override { text = clipboard; }
    void ActivateKeyboard() override { ++keyboard_activations; }
    void DeactivateKeyboard() override { ++keyboard_deactivations; }

    int CountWarnings() const;

    double time = 0.0;
    std::vector<std::pair<quarndoc::LogType, quarndoc::String>> messages;
    std::vector<quarndoc::String> cursors;
    quarndoc::String clipboard;
    int keyboard_activations = 0;
    int keyboard_deactivations = 0;
};

// A software rasteriser of the recorded calls: straight-alpha RGBA, cleared to (0, 0, 0, 0). Each
// triangle is transformed, clipped to its scissor, and every pixel whose centre it covers is
// blended with the vertex colour times the nearest texel (white for handle 0).
class RasterImage {
public:
    RasterImage(const RecordingRenderInterface& render, quarndoc::Vector2i size);
    quarndoc::Colourb At(int x, int y) const;

private:
    quarndoc::Vector2i size_;
    std::vector<float> pixels_;
};

// The UI's base style-sheet text.
extern const char* const kBaseSheetText;
// A settings page of about 8 elements per row (label, radios, slider, toggle, focus border), in a
// window with a header, a scroll container and a footer with two buttons and two selects; and a
// sheet for it.
std::string SettingsPageMarkup(int rows);
extern const char* const kSettingsPageSheet;

// Initialises the library with the recording interfaces and the fake font engine, with the face
// kFakeFamily loaded; shuts it down after the test, so no registered parser, instancer, face or
// context leaks into the next test.
class DocFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Parses sheet text and sets it on the document.
    void SetSheet(const quarndoc::String& text, const quarndoc::String& source = "test.rcss");
    quarndoc::Element* Append(quarndoc::Element* parent, const quarndoc::String& tag, const quarndoc::String& id = "");
    int Warnings() const { return system.CountWarnings(); }

    RecordingRenderInterface render;
    RecordingSystemInterface system;
    FakeFontEngine fonts;
    quarndoc::Context* context = nullptr;
    quarndoc::ElementDocument* document = nullptr;
};

} // namespace quarndoc_testing
