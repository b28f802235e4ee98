// Shared by the raster shaders: the draw's description, read from specialisation constants in a
// specialised shader and from the draw's record (DynamicRenderParams) in the ubershader, the
// per-draw records and the push constants of the raster layout.
//
// A description whose flags carry bit 31 (the default of rpFlagsValue) means "read it at run
// time"; the raster shader cache never specialises with that bit, so specialising folds the
// run-time read away.

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

const uint RenderFlagDynamic = 0x80000000u;
const uint RenderFlagNoFlatColor = 0x8u;

layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = RenderFlagDynamic;

layout(push_constant) uniform RasterParamsBlock {
    uint renderIndex;
    uint padding0;
    uint padding1;
    uint padding2;
    vec2 screenScale;
    vec2 screenOffset;
} RasterParams;

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

// The leading members of RDPParams (144 bytes) the shading reads.
struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    vec4 rest[4];
};

layout(set = 0, binding = 1) uniform FrParamsBlock {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} FrParams;
layout(set = 0, binding = 2) readonly buffer InstanceRDPParams { RDPParams instanceRDPParams[]; };
layout(set = 0, binding = 5) readonly buffer InstanceRenderIndices { RenderIndices instanceRenderIndices[]; };
layout(set = 0, binding = 6) readonly buffer DynamicRenderParamsBuffer { RenderParams DynamicRenderParams[]; };

RenderParams getRenderParams() {
    // Copied into variables first, so that the test below is an ordinary instruction over the
    // constants (the specialiser folds those), not a specialisation-constant operation.
    uint flags = rpFlagsValue;
    uint omL = rpOtherModeL;
    uint omH = rpOtherModeH;
    uint ccL = rpColorCombinerL;
    uint ccH = rpColorCombinerH;
    if ((flags & RenderFlagDynamic) != 0u) {
        // One description per draw call, like the RDP records: found by the draw call's index,
        // which differs from the instance's once a projection or draw is left out of the list.
        return DynamicRenderParams[instanceRenderIndices[RasterParams.renderIndex].instanceIndex];
    }
    return RenderParams(ccL, ccH, omL, omH, flags);
}
