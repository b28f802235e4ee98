// The video-interface output: draws the displayed framebuffer into the present target through
// one of the library's three video-interface pipelines, picked by the user's filtering, with a
// viewport fitted to the picture's aspect ratio (the rest of the target keeps its clear colour).
#pragma once

#include <cstdint>
#include <memory>

#include "lumo/descriptor_sets.h"
#include "lumo/shader_library.h"
#include "lumo/math_types.h"
#include "lumo/user_configuration.h"
#include "lumo/vi_registers.h"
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
    float aspectRatio = 4.0f / 3.0f; // of the fitted viewport on screen; 0 fills the target
    // The part of the fitted viewport the picture covers (fractions); the rest stays black.
    VIRect area{0.0f, 0.0f, 1.0f, 1.0f};
    UserConfiguration::Filtering filtering = UserConfiguration::Filtering::AntiAliasedPixelScaling;
};

// What the present thread shows: a texture holding the framebuffer of a VI snapshot, at `scale`
// output pixels per console pixel, and the lines between the framebuffer's start and the VI's
// origin.
struct VIDrawSource {
    const ostrel::RenderTexture* texture = nullptr;
    uint32_t textureWidth = 0, textureHeight = 0;
    float2 scale{1.0f, 1.0f};
    uint32_t originLines = 0;
};

// The video-interface draw of a snapshot: the framebuffer's size at the source's scale is the
// video area (never beyond the texture), the lines above the origin and the columns left of the
// horizontal start offset repeat the first shown ones, the picture's aspect ratio is the
// framebuffer's corrected by the VI's pixel aspect, and gamma follows the VI's gamma bit. With
// black borders kept, a horizontal or vertical span narrower than the standard modes' (640 units,
// 474 half-lines) leaves the picture that much smaller inside the screen's area.
VIDraw makeVIDraw(const VIRegisters& vi, const VIDrawSource& source, bool removeBlackBorders,
                  UserConfiguration::Filtering filtering);

class VIRenderer {
public:
    // The library's common shaders must be set up on `device`.
    VIRenderer(ostrel::RenderDevice& device, const ShaderLibrary& library);

    // Records the draw into the framebuffer the list has set (of the given size, in the colour
    // write layout). One descriptor set per filter is rewritten on each draw: the caller waits for
    // a draw's list before it records the next, as the present thread does.
    void draw(ostrel::RenderCommandList& list, uint32_t targetWidth, uint32_t targetHeight, const VIDraw& vi);

    // Where a draw puts the picture in a target of the given size: the viewport fitted to its
    // aspect ratio, narrowed to the area it covers, and the whole pixels of that viewport.
    static void getViewportAndScissor(uint32_t targetWidth, uint32_t targetHeight, const VIDraw& vi,
                                      ostrel::RenderViewport& viewport, ostrel::RenderRect& scissor);
    // The same for a snapshot as the present thread shows it (`makeVIDraw`) in a swap chain of the
    // given size, from a target drawn at `resolutionScale` and downsampled by
    // `downsampleMultiplier`: the snapshot's framebuffer size, or 320 x 240 without one, at that
    // scale.
    static void getViewportAndScissor(uint32_t targetWidth, uint32_t targetHeight, const VIRegisters& vi,
                                      const float2& resolutionScale, uint32_t downsampleMultiplier,
                                      bool removeBlackBorders, ostrel::RenderViewport& viewport,
                                      ostrel::RenderRect& scissor);

private:
    const ShaderLibrary& library;
    std::unique_ptr<VideoInterfaceDescriptorSet> sets[3];
};

} // namespace Lumo
