// The raster shader description: the draw's colour-combiner and other-mode words and its render
// flags, as the raster shaders declare it. It keys the raster shader cache.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumo {

struct RenderParams {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;
    friend bool operator==(const RenderParams&, const RenderParams&) = default;
};

static_assert(sizeof(RenderParams) == 20);
static_assert(offsetof(RenderParams, flags) == 16);

// The render-flag bits the raster pipelines read.
namespace RenderFlag {
constexpr uint32_t DepthClipOff = 1u << 1;
constexpr uint32_t CullFront = 1u << 2;
constexpr uint32_t NoFlatColor = 1u << 3;
constexpr uint32_t HDR = 1u << 29;
// Reserved by the raster shaders: "read the description at run time" (the ubershader's default).
// A specialised description never carries it.
constexpr uint32_t Dynamic = 1u << 31;
} // namespace RenderFlag

// XXH3-64 of the 20 bytes, seed 0.
uint64_t hashRenderParams(const RenderParams& params);

struct RenderParamsHash {
    size_t operator()(const RenderParams& params) const { return size_t(hashRenderParams(params)); }
};

} // namespace Lumo
