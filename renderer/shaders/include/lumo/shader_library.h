// The renderer's shader library, so far the part the descriptor-set definitions read: its two sets
// of immutable samplers, one per filter, each with the nine combinations of the U and V address
// modes. The fixed pipelines join it with the shader programs.
#pragma once

#include <array>
#include <memory>

#include "ostrel/render_interface.h"

namespace Lumo {

struct SamplerSet {
    // U mode first, then V: wrap, mirror, clamp.
    std::unique_ptr<ostrel::RenderSampler> wrapWrap, wrapMirror, wrapClamp;
    std::unique_ptr<ostrel::RenderSampler> mirrorWrap, mirrorMirror, mirrorClamp;
    std::unique_ptr<ostrel::RenderSampler> clampWrap, clampMirror, clampClamp;

    // Creates the nine samplers with `filter` for minification, magnification and mip selection.
    void create(ostrel::RenderDevice& device, ostrel::RenderFilter filter);
    // The nine in member order.
    std::array<const ostrel::RenderSampler*, 9> all() const;
};

struct ShaderLibrary {
    bool usesHDR = false;
    bool usesHardwareResolve = false;
    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
        : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}
    void setupSamplers(ostrel::RenderDevice& device);
};

} // namespace Lumo
