/*
 * Builds the descriptor set layouts that the shader pipelines bind against, and the sets
 * themselves when a device is given. Each constructor begins the builder, adds its ranges under
 * the binding numbers the shaders declare, stores the index the builder returns for each range,
 * and ends in the shared finish step. Those stored indices, not the binding numbers, identify a
 * range afterwards. Constructors taking the shader library bake its samplers into the layout, so
 * the library's samplers must be created first. The last function adds the two texture sets to a
 * pipeline layout, choosing their kind by device capability.
 */
#include "lumo/descriptor_sets.h"

namespace Lumo {

// Closes the layout and, given a device, allocates a set from it. Without a device the object
// still serves as a description through getDesc, which is how pipeline layouts can be assembled
// without creating a set. Ranges have to be added before this call.
void DescriptorSetDefinition::finish(ostrel::RenderDevice* device, bool lastRangeIsBoundless,
                                     uint32_t boundlessRangeSize) {
    // The builder is ended before getDesc is read below, so the description covers all the ranges,
    // including the size of a boundless last one.
    builder.end(lastRangeIsBoundless, boundlessRangeSize);
    if (device != nullptr) {
        descriptorSet = device->createDescriptorSet(builder.getDesc());
    }
}

namespace {

// Adds one immutable sampler at `binding` and returns its range index. The builder expects an
// array of sampler pointers, so the raw pointer goes into a local whose address acts as an array
// of one. Ownership stays with the library; a sampler not yet created would be passed as null.
uint32_t addSampler(ostrel::RenderDescriptorSetBuilder& builder, uint32_t binding,
                    const std::unique_ptr<ostrel::RenderSampler>& sampler) {
    const ostrel::RenderSampler* pointer = sampler.get();
    return builder.addImmutableSampler(binding, &pointer, 1);
}

} // namespace

BicubicScalingDescriptorSet::BicubicScalingDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    // Nearest filtering with clamping on both axes: taps past an edge repeat the border texel
    // instead of wrapping to the opposite side.
    gSampler = addSampler(builder, 3, library.nearestSamplers.clampClamp);
    finish(device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    finish(device);
}

ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device) {
    builder.begin();
    gSampler = addSampler(builder, 0, library.linearSamplers.clampClamp);
    // Takes up binding 1 so that the layout agrees with the shader's numbering; dropping it must
    // not shift the textures that follow from 2 to 7.
    gUnused = builder.addTexture(1);
    gDiffuse = builder.addTexture(2);
    gDirectLight = builder.addTexture(3);
    gIndirectLight = builder.addTexture(4);
    gReflection = builder.addTexture(5);
    gRefraction = builder.addTexture(6);
    gTransparent = builder.addTexture(7);
    finish(device);
}

// Binds the counter alone, at 0. The compare pass reaches a counter through its own input set at
// binding 3, so the two sets are not interchangeable.
FramebufferClearChangesDescriptorSet::FramebufferClearChangesDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gOutputCount = builder.addReadWriteStructuredBuffer(0);
    finish(device);
}

FramebufferChangesInputDescriptorSet::FramebufferChangesInputDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gNewInput = builder.addFormattedBuffer(1);
    gCurInput = builder.addFormattedBuffer(2);
    gOutputCount = builder.addReadWriteStructuredBuffer(3);
    finish(device);
}

FramebufferChangesOutputDescriptorSet::FramebufferChangesOutputDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gOutputChangeColor = builder.addReadWriteTexture(0);
    gOutputChangeDepth = builder.addReadWriteTexture(1);
    gOutputChangeBoolean = builder.addReadWriteTexture(2);
    finish(device);
}

FramebufferReinterpretDescriptorSet::FramebufferReinterpretDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gInputColor = builder.addTexture(1);
    // The palette binding is part of the layout even for formats without a palette, a case the
    // push constants signal with a tlutFormat of 0.
    gInputTLUT = builder.addTexture(2);
    gOutput = builder.addReadWriteTexture(3);
    finish(device);
}

FramebufferWriteOutputDescriptorSet::FramebufferWriteOutputDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gOutput = builder.addReadWriteFormattedBuffer(1);
    finish(device);
}

FramebufferWriteInputDescriptorSet::FramebufferWriteInputDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(0);
    finish(device);
}

TextureFilterDescriptorSet::TextureFilterDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    gSampler = addSampler(builder, 3, library.nearestSamplers.clampClamp);
    finish(device);
}

// The histogram is read-only here at binding 1, while the clear pass writes it at 0 and the
// counting pass at 2. Each pass therefore needs its own set even when all of them refer to one
// buffer.
HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    LuminanceHistogram = builder.addByteAddressBuffer(1);
    LuminanceOutput = builder.addReadWriteTexture(2);
    finish(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    LuminanceHistogram = builder.addReadWriteByteAddressBuffer(0);
    finish(device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    // The luminance image sits at 1 here but at 2 in the averaging set.
    LuminanceOutput = builder.addReadWriteTexture(1);
    finish(device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    HDRTexture = builder.addTexture(1);
    LuminanceHistogram = builder.addReadWriteByteAddressBuffer(2);
    finish(device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    srcModifyPos = builder.addFormattedBuffer(1);
    screenPos = builder.addReadWriteStructuredBuffer(2);
    finish(device);
}

RSPProcessDescriptorSet::RSPProcessDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    // The order of this list fixes the binding numbers: the twelve formatted buffers take 1 to 12,
    // from srcPos to srcLookAtIndices. Inserting or moving an entry renumbers what follows, in the
    // later loops too, and has to be matched in the shader.
    uint32_t* formatted[] = {&srcPos,
                             &srcVel,
                             &srcTc,
                             &srcTcVel,
                             &srcCol,
                             &srcNorm,
                             &srcViewProjIndices,
                             &srcWorldIndices,
                             &srcFogIndices,
                             &srcLightIndices,
                             &srcLightCounts,
                             &srcLookAtIndices};
    uint32_t binding = 1;
    for (uint32_t* index : formatted) *index = builder.addFormattedBuffer(binding++);
    // The running counter carries on from the formatted buffers, so these six structured buffers
    // take 13 to 18.
    for (uint32_t* index : {&rspViewportVector, &rspFogVector, &rspLightVector, &rspLookAtVector, &viewProjTransforms,
                            &worldTransforms}) {
        *index = builder.addStructuredBuffer(binding++);
    }
    // The three outputs end the sequence at 19, 20 and 21.
    for (uint32_t* index : {&dstPos, &dstTc, &dstCol}) *index = builder.addReadWriteStructuredBuffer(binding++);
    finish(device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    srcWorldPos = builder.addStructuredBuffer(1);
    srcCol = builder.addStructuredBuffer(2);
    srcFaceIndices = builder.addStructuredBuffer(3);
    dstWorldNorm = builder.addReadWriteStructuredBuffer(4);
    finish(device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    uint32_t binding = 1;
    // One counter runs through all three loops: formatted inputs at 1 to 4, matrices at 5 to 7,
    // outputs at 8 to 10. List order is binding order.
    for (uint32_t* index : {&srcPos, &srcVel, &srcNorm, &srcIndices}) *index = builder.addFormattedBuffer(binding++);
    for (uint32_t* index : {&worldMats, &invTWorldMats, &prevWorldMats})
        *index = builder.addStructuredBuffer(binding++);
    for (uint32_t* index : {&dstPos, &dstNorm, &dstVel}) *index = builder.addReadWriteStructuredBuffer(binding++);
    finish(device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    TMEM = builder.addTexture(1);
    RGBA32 = builder.addReadWriteTexture(2);
    finish(device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    finish(device);
}

// The caller picks the sampler, and with it the filter. Being immutable, it belongs to the layout,
// so changing the filter takes another set and a pipeline layout built to match, not a descriptor
// write.
VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const ostrel::RenderSampler* sampler,
                                                         ostrel::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gSampler = builder.addImmutableSampler(2, &sampler, 1);
    finish(device);
}

FramebufferChangesDrawDescriptorSet::FramebufferChangesDrawDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gColor = builder.addTexture(1);
    gDepth = builder.addTexture(2);
    gBoolean = builder.addTexture(3);
    finish(device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    finish(device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device) {
    builder.begin();
    RtParams = builder.addConstantBuffer(0);
    gInput = builder.addTexture(1);
    gFlow = builder.addTexture(2);
    gLumaAvg = builder.addTexture(3);
    // Unlike the image filters' nearest samplers, this one is linear, so reads between texels are
    // blended.
    gSampler = addSampler(builder, 4, library.linearSamplers.clampClamp);
    finish(device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(ostrel::RenderDevice* device) {
    builder.begin();
    screenPos = builder.addStructuredBuffer(1);
    srcFaceIndices = builder.addStructuredBuffer(2);
    dstFaceIndices = builder.addReadWriteStructuredBuffer(3);
    finish(device);
}

FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(ostrel::RenderDevice* device) {
    builder.begin();
    FbParams = builder.addConstantBuffer(0);
    gBackgroundColor = builder.addTexture(1);
    gBackgroundDepth = builder.addTexture(2);
    finish(device);
}

FramebufferRendererDescriptorTileSet::FramebufferRendererDescriptorTileSet(ostrel::RenderDevice* device) {
    builder.begin();
    // Tile i has its texture at binding i and its sampler at 8 + i; tile 3, for example, uses 3
    // and 11.
    for (uint32_t i = 0; i < 8; i++) gTileTextures[i] = builder.addTexture(i);
    // Sampler ranges without immutable samplers: the draw writes its tiles' samplers.
    for (uint32_t i = 0; i < 8; i++) gTileSamplers[i] = builder.addSampler(8 + i);
    finish(device);
}

FramebufferRendererDescriptorTMEMSet::FramebufferRendererDescriptorTMEMSet(ostrel::RenderDevice* device) {
    builder.begin();
    gTMEMPool = builder.addByteAddressBuffer(0);
    finish(device);
}

// `textureCount` is the size given to the boundless range when the set is made, while
// TextureArraySize is the count declared in the layout.
FramebufferRendererDescriptorTextureSet::FramebufferRendererDescriptorTextureSet(ostrel::RenderDevice* device,
                                                                                 uint32_t textureCount) {
    builder.begin();
    gTextures = builder.addTexture(0, TextureArraySize);
    // The boundless flag applies to the last range added, so any new range would have to go before
    // gTextures.
    finish(device, true, textureCount);
}

FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const ShaderLibrary& library,
                                                                               bool rayTracing,
                                                                               ostrel::RenderDevice* device) {
    builder.begin();
    FrParams = builder.addConstantBuffer(1);
    uint32_t binding = 2;
    // Five structured buffers take bindings 2 to 6, leaving the counter at 7 for the samplers.
    for (uint32_t* index : {&instanceRDPParams, &RDPTiles, &GPUTiles, &instanceRenderIndices, &DynamicRenderParams}) {
        *index = builder.addStructuredBuffer(binding++);
    }
    const auto linear = library.linearSamplers.all();
    const auto nearest = library.nearestSamplers.all();
    // Each sampler gets a binding of its own instead of one array range. Linear ones occupy 7 to
    // 15 and nearest ones 16 to 24, in the order of all(): entry 5, mirror in U and clamp in V,
    // lands at 12 and 21.
    for (uint32_t i = 0; i < 9; i++) gLinearSamplers[i] = builder.addImmutableSampler(binding++, &linear[i], 1);
    for (uint32_t i = 0; i < 9; i++) gNearestSamplers[i] = builder.addImmutableSampler(binding++, &nearest[i], 1);
    RtParams = builder.addConstantBuffer(25);
    // Without ray tracing, binding 26 is absent and gBVH is not assigned here, so it must not be
    // used to write a descriptor.
    if (rayTracing) {
        gBVH = builder.addAccelerationStructure(26);
    }
    // Restarting at a fixed number keeps the later bindings the same whether or not 26 was added.
    binding = 27;
    for (uint32_t& index : byteAddressBuffers) index = builder.addByteAddressBuffer(binding++);
    for (uint32_t& index : structuredBuffers) index = builder.addStructuredBuffer(binding++);
    for (uint32_t& index : readWriteFormattedBuffers) index = builder.addReadWriteFormattedBuffer(binding++);
    for (uint32_t& index : readWriteTextures) index = builder.addReadWriteTexture(binding++);
    texture67 = builder.addTexture(binding);

    // Maps a shader binding to the stored range index. The read-write textures must start at 45,
    // so the three arrays before them have to total 18 entries (27 to 44); resizing one breaks
    // every name below. Binding 46 reads element 1, and 66 reads element 21, so the array needs at
    // least 22 entries.
    auto rwTexture = [this](uint32_t textureBinding) { return readWriteTextures[textureBinding - 45]; };
    // These names are copies of indices already stored in the array, which is why they are
    // assigned after its loop. Bindings 45, 59 and 61 to 64 get no name here.
    gShadingPosition = rwTexture(46);
    gShadingNormal = rwTexture(47);
    gShadingSpecular = rwTexture(48);
    gDiffuse = rwTexture(49);
    gInstanceId = rwTexture(50);
    gDirectLightAccum = rwTexture(51);
    gIndirectLightAccum = rwTexture(52);
    gReflection = rwTexture(53);
    gRefraction = rwTexture(54);
    gTransparent = rwTexture(55);
    gFlow = rwTexture(56);
    gReactiveMask = rwTexture(57);
    gLockMask = rwTexture(58);
    gDepth = rwTexture(60);
    gFilteredDirectLight = rwTexture(65);
    gFilteredIndirectLight = rwTexture(66);
    finish(device);
}

// Appends exactly two sets in either case, so sets the caller adds afterwards keep their position
// whichever branch runs.
void addTextureDescriptorSets(ostrel::RenderPipelineLayoutBuilder& layoutBuilder,
                              const ostrel::RenderDeviceCapabilities& capabilities) {
    if (capabilities.descriptorIndexing) {
        // A null device means no set is allocated; the object exists for its description, and the
        // boundless size is given as 0. The same description is added twice, giving two texture
        // sets of identical layout.
        const FramebufferRendererDescriptorTextureSet textureSet(nullptr, 0);
        layoutBuilder.addDescriptorSet(textureSet.getDesc());
        layoutBuilder.addDescriptorSet(textureSet.getDesc());
    } else {
        // Without descriptor indexing the pair consists of the eight tile textures with their
        // samplers, then the texture memory buffer. The order matters, as the two layouts differ.
        const FramebufferRendererDescriptorTileSet tileSet;
        const FramebufferRendererDescriptorTMEMSet tmemSet;
        layoutBuilder.addDescriptorSet(tileSet.getDesc());
        layoutBuilder.addDescriptorSet(tmemSet.getDesc());
    }
}

} // namespace Lumo
