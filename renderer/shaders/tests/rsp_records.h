// The records and per-vertex inputs of the RSP vertex shaders, laid out as the shaders declare
// them, for tests that fill the passes' buffers and read back what they wrote.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lumo/shader_library.h"

namespace lumo_test {

using Vec4 = std::array<float, 4>;
using Mat4 = std::array<Vec4, 4>; // four stored float4s

struct Viewport {
    float scale[3], scalePad;
    float translate[3], translatePad;
};
struct Fog {
    float mul, offset;
};
struct Light {
    float posDir[3];
    uint32_t kc;
    float col[3];
    uint32_t kl;
    float colc[3];
    uint32_t kq;
};
struct LookAt {
    float x[3], xPad;
    float y[3], yPad;
};
static_assert(sizeof(Viewport) == 32 && sizeof(Fog) == 8 && sizeof(Light) == 48 && sizeof(LookAt) == 32);

// The inputs of rspProcess, per vertex: 3 position and velocity floats, 2 texture-coordinate and
// texture-velocity floats, 4 colour bytes and 4 signed normal bytes, and one of each index.
struct RspProcessInput {
    std::vector<float> pos, vel, tc, tcVel;
    std::vector<uint8_t> col;
    std::vector<int8_t> norm;
    std::vector<uint32_t> viewProjIndices, worldIndices, fogIndices, lightIndices, lightCounts, lookAtIndices;
    std::vector<Viewport> viewports;
    std::vector<Fog> fogs;
    std::vector<Light> lights;
    std::vector<LookAt> lookAts;
    std::vector<Mat4> viewProj, world;
};

struct RspProcessOutput {
    std::vector<Vec4> pos;
    std::vector<std::array<float, 2>> tc;
    std::vector<Vec4> col;
};

} // namespace lumo_test
