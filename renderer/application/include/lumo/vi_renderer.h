// The video-interface output: draws the displayed framebuffer into the present target through
// one of the library's three video-interface pipelines, picked by the user's filtering, with a
// viewport fitted to the picture's aspect ratio (the rest of the target keeps its clear colour).
#pragma once

#include <cstdint>
#include <memory>

#include "lumo/descriptor_sets.h"
#include "lumo/shader_library.h"
#include "lumo/user_configuration.h"
#include "ostrel/render_interface.h"

namespace Lumo {

// The pipeline and the sampler its descriptor set is made with, for a filtering choice; a value
// outside the choices clamps to the nearest one, as the user configuration clamps it.
struct VIFilter {
    const ShaderRecord* record = nullptr;
    const ostrel::RenderSampler* sampler = nullptr;
};
VIFilter chooseVIFilter(const ShaderLibrary& library, UserConfiguration::Filtering filtering);

// The largest viewport of `aspectRatio` (width over height) centred in the target; the whole
// target when the ratio is not positive.
ostrel::RenderViewport fitVIViewport(uint32_t targetWidth, uint32_t targetHeight, float aspectRatio);

struct VIDraw {
    const ostrel::RenderTexture* texture = nullptr; // in the shader-read layout
    uint32_t textureWidth = 0, textureHeight = 0;
    float videoWidth = 0.0f, videoHeight = 0.0f; // the shown area, in texels
    float upperLeft[2] = {0.0f, 0.0f};           // its corner, in texture coordinates
    float gamma = 1.0f;
    float aspectRatio = 4.0f / 3.0f; // of the picture on screen; 0 fills the target
    UserConfiguration::Filtering filtering = UserConfiguration::Filtering::AntiAliasedPixelScaling;
};

class VIRenderer {
public:
    // The library's common shaders must be set up on `device`.
    VIRenderer(ostrel::RenderDevice& device, const ShaderLibrary& library);

    // Records the draw into the framebuffer the list has set (of the given size, in the colour
    // write layout). One descriptor set per filter is rewritten on each draw: the caller waits for
    // a draw's list before it records the next, as the present thread does.
    void draw(ostrel::RenderCommandList& list, uint32_t targetWidth, uint32_t targetHeight, const VIDraw& vi);

private:
    const ShaderLibrary& library;
    std::unique_ptr<VideoInterfaceDescriptorSet> sets[3];
};

} // namespace Lumo
