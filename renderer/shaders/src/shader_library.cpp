/*
 * Creates the samplers, pipeline layouts and pipelines of the renderer's helper passes and keeps
 * them in the members of ShaderLibrary. Each pass is a ShaderRecord, mostly filled by
 * createComputeRecord or createGraphicsRecord from embedded SPIR-V, a push-constant size and a
 * list of descriptor sets. A record whose shader or layout could not be made gets no pipeline.
 * setupCommonShaders makes the samplers and the first group of passes; setupMultisamplingShaders
 * makes the others, can run again for a new sample count, and comes second because some of its
 * descriptor sets are built from the library.
 */
#include "lumo/shader_library.h"

#include <cstdint>
#include <initializer_list>

#include "bicubic_scaling_comp.h"
#include "compose_frag.h"
#include "debug_frag.h"
#include "debug_texture_array_frag.h"
#include "fb_changes_clear_comp.h"
#include "fb_changes_decode_comp.h"
#include "fb_changes_detect_comp.h"
#include "fb_changes_draw_depth_frag.h"
#include "fb_changes_draw_frag.h"
#include "fb_reinterpret_comp.h"
#include "fb_reinterpret_hdr_comp.h"
#include "full_screen_vert.h"
#include "post_process_frag.h"
#include "rsp_modify_comp.h"
#include "rsp_process_comp.h"
#include "rsp_smooth_normal_comp.h"
#include "rsp_vertex_test_z_comp.h"
#include "rsp_vertex_test_z_ms_comp.h"
#include "rsp_world_comp.h"
#include "rt_copy_color_to_depth_frag.h"
#include "rt_copy_color_to_depth_ms2_frag.h"
#include "rt_copy_color_to_depth_ms4_frag.h"
#include "rt_copy_color_to_depth_ms8_frag.h"
#include "rt_copy_depth_to_color_frag.h"
#include "rt_copy_depth_to_color_ms2_frag.h"
#include "rt_copy_depth_to_color_ms4_frag.h"
#include "rt_copy_depth_to_color_ms8_frag.h"
#include "texture_copy_frag.h"
#include "texture_copy_ms2_frag.h"
#include "texture_copy_ms4_frag.h"
#include "texture_copy_ms8_frag.h"
#include "video_interface_frag.h"
#include "video_interface_pixel_scaling_frag.h"
#include "box_filter_comp.h"
#include "box_filter_hdr_comp.h"
#include "fb_write_color_comp.h"
#include "fb_write_depth_comp.h"
#include "fb_write_depth_ms_comp.h"
#include "histogram_average_comp.h"
#include "histogram_clear_comp.h"
#include "histogram_set_comp.h"
#include "idle_comp.h"
#include "lumo/descriptor_sets.h"
#include "luminance_histogram_comp.h"
#include "texture_decode_comp.h"
#include "texture_filter_comp.h"

namespace Lumo {

namespace {

// The mipmap filter follows the min and mag filter. The border colour matters to BORDER addressing
// alone, which SamplerSet uses for borderBorder.
std::unique_ptr<ostrel::RenderSampler> makeSampler(ostrel::RenderDevice& device, ostrel::RenderFilter filter,
                                                   ostrel::RenderTextureAddressMode u,
                                                   ostrel::RenderTextureAddressMode v) {
    ostrel::RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode =
        filter == ostrel::RenderFilter::LINEAR ? ostrel::RenderMipmapMode::LINEAR : ostrel::RenderMipmapMode::NEAREST;
    desc.addressU = u;
    desc.addressV = v;
    desc.addressW = ostrel::RenderTextureAddressMode::CLAMP;
    desc.borderColor = ostrel::RenderBorderColor::OPAQUE_BLACK;
    return device.createSampler(desc);
}

// The DXIL half stays null, so select gives null and size 0 for that format.
template <size_t N>
ShaderBlob spirvBlob(const uint32_t (&words)[N]) {
    return {words, N * sizeof(uint32_t), nullptr, 0};
}

// A record's own layout: one push-constant range of `pushSize` bytes for `stage` when not 0,
// then the sets in order (the order is the set index).
std::unique_ptr<ostrel::RenderPipelineLayout>
createLayout(ostrel::RenderDevice& device, uint32_t pushSize, ostrel::RenderShaderStageFlags stage,
             std::initializer_list<const ostrel::RenderDescriptorSetDesc*> sets) {
    ostrel::RenderPipelineLayoutBuilder builder;
    builder.begin(false, false);
    if (pushSize != 0) {
        builder.addPushConstant(0, 0, pushSize, stage);
    }
    // The list holds pointers, so the descriptions have to live until this returns; temporaries in
    // a caller's argument list do, as they last to the end of the full call.
    for (const ostrel::RenderDescriptorSetDesc* set : sets) {
        builder.addDescriptorSet(*set);
    }
    return device.createPipelineLayout(builder.end());
}

// A compute record: its own layout and the pipeline over the shader's CSMain.
void createComputeRecord(ShaderRecord& record, ostrel::RenderDevice& device, ostrel::RenderShaderFormat format,
                         const ShaderBlob& blob, uint32_t pushSize,
                         std::initializer_list<const ostrel::RenderDescriptorSetDesc*> sets) {
    // The layout goes into the record before the checks, so a layout in a record does not prove
    // that the pipeline exists.
    record.pipelineLayout = createLayout(device, pushSize, ostrel::RenderShaderStageFlag::COMPUTE, sets);
    const auto [data, size] = blob.select(format);
    // Needed just until the pipeline is made, and released on return.
    std::unique_ptr<ostrel::RenderShader> shader = device.createShader(data, size, "CSMain", format);
    if (record.pipelineLayout == nullptr || shader == nullptr) {
        return;
    }
    ostrel::RenderComputePipelineDesc desc;
    desc.pipelineLayout = record.pipelineLayout.get();
    desc.computeShader = shader.get();
    record.pipeline = device.createComputePipeline(desc);
}

// What a full-screen graphics record draws into.
struct GraphicsTarget {
    ostrel::RenderFormat colorFormat = ostrel::RenderFormat::UNKNOWN;
    bool alphaBlend = false;
    bool writesDepth = false; // depth test and write on, function always, into the depth format
    // Borrowed: whoever fills this in keeps the object alive until the pipeline has been created.
    const ostrel::RenderMultisampling* multisampling = nullptr; // single-sampled when null
};

// The full-screen triangle: no vertex inputs, no culling, depth off unless the target writes it,
// one colour target with copy or alpha blending.
std::unique_ptr<ostrel::RenderPipeline> createFullScreenPipeline(ostrel::RenderDevice& device,
                                                                 const ostrel::RenderPipelineLayout& layout,
                                                                 const ostrel::RenderShader& vertexShader,
                                                                 const ostrel::RenderShader& pixelShader,
                                                                 const GraphicsTarget& target) {
    ostrel::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = &layout;
    desc.vertexShader = &vertexShader;
    desc.pixelShader = &pixelShader;
    desc.primitiveTopology = ostrel::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = ostrel::RenderCullMode::NONE;
    desc.depthClipEnabled = false;
    // Has no effect while the depth stage is off; the branch below replaces it when depth is
    // written.
    desc.depthFunction = ostrel::RenderComparisonFunction::NEVER;
    if (target.writesDepth) {
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        // Depth cannot be written with the stage disabled, so the stage is on and ALWAYS lets each
        // fragment through to store its depth.
        desc.depthFunction = ostrel::RenderComparisonFunction::ALWAYS;
        desc.depthTargetFormat = ostrel::RenderFormat::D32_FLOAT;
    }
    if (target.multisampling != nullptr) {
        desc.multisampling = *target.multisampling;
    }
    desc.renderTargetFormat[0] = target.colorFormat;
    desc.renderTargetCount = 1;
    ostrel::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    // Colour is src * a + dst * (1 - a), and alpha is a + dstAlpha * (1 - a): a = 0.25 over a
    // target alpha of 0.5 gives 0.25 + 0.375 = 0.625.
    if (target.alphaBlend) {
        blend.blendEnabled = true;
        blend.srcBlend = ostrel::RenderBlend::SRC_ALPHA;
        blend.dstBlend = ostrel::RenderBlend::INV_SRC_ALPHA;
        blend.blendOp = ostrel::RenderBlendOperation::ADD;
        blend.srcBlendAlpha = ostrel::RenderBlend::ONE;
        blend.dstBlendAlpha = ostrel::RenderBlend::INV_SRC_ALPHA;
        blend.blendOpAlpha = ostrel::RenderBlendOperation::ADD;
    }
    return device.createGraphicsPipeline(desc);
}

// A graphics record: its own layout (push constants for the pixel stage) and the pipeline of the
// full-screen vertex shader and the blob's PSMain, with no vertex inputs.
void createGraphicsRecord(ShaderRecord& record, ostrel::RenderDevice& device, ostrel::RenderShaderFormat format,
                          const ostrel::RenderShader* vertexShader, const ShaderBlob& blob, uint32_t pushSize,
                          std::initializer_list<const ostrel::RenderDescriptorSetDesc*> sets,
                          const GraphicsTarget& target) {
    record.pipelineLayout = createLayout(device, pushSize, ostrel::RenderShaderStageFlag::PIXEL, sets);
    const auto [data, size] = blob.select(format);
    std::unique_ptr<ostrel::RenderShader> pixelShader = device.createShader(data, size, "PSMain", format);
    // The vertex shader comes in as a pointer that may be null, since one shader made by the setup
    // method serves many records; its failure leaves all of them without a pipeline.
    if (record.pipelineLayout == nullptr || vertexShader == nullptr || pixelShader == nullptr) {
        return;
    }
    record.pipeline = createFullScreenPipeline(device, *record.pipelineLayout, *vertexShader, *pixelShader, target);
}

// Each setup method calls this once and shares the result among its records; the shader is
// released when the method returns.
std::unique_ptr<ostrel::RenderShader> createFullScreenVertexShader(ostrel::RenderDevice& device,
                                                                   ostrel::RenderShaderFormat format) {
    const auto [data, size] = spirvBlob(full_screen_vert).select(format);
    return device.createShader(data, size, "VSMain", format);
}

} // namespace

// A null pointer goes with size 0 whatever the stored size says. Unknown formats give the same
// empty pair, so callers need no separate test of the format.
std::pair<const void*, uint64_t> ShaderBlob::select(ostrel::RenderShaderFormat format) const {
    switch (format) {
    case ostrel::RenderShaderFormat::SPIRV: return {spirv, spirv != nullptr ? spirvSize : 0};
    case ostrel::RenderShaderFormat::DXIL: return {dxil, dxil != nullptr ? dxilSize : 0};
    default: return {nullptr, 0};
    }
}

// Makes nine samplers for the pairs of three address modes, u by v, plus one that uses the border
// in both directions.
void SamplerSet::create(ostrel::RenderDevice& device, ostrel::RenderFilter filter) {
    using Mode = ostrel::RenderTextureAddressMode;
    constexpr Mode modes[3] = {Mode::WRAP, Mode::MIRROR, Mode::CLAMP};
    // This order is tied to modes: index i has u = modes[i / 3] and v = modes[i % 3]. For i = 5
    // that is modes[1] and modes[2], MIRROR and CLAMP, which is mirrorClamp.
    std::unique_ptr<ostrel::RenderSampler>* slots[9] = {&wrapWrap,   &wrapMirror,   &wrapClamp,
                                                        &mirrorWrap, &mirrorMirror, &mirrorClamp,
                                                        &clampWrap,  &clampMirror,  &clampClamp};
    for (int i = 0; i < 9; i++) {
        *slots[i] = makeSampler(device, filter, modes[i / 3], modes[i % 3]);
    }
    borderBorder = makeSampler(device, filter, Mode::BORDER, Mode::BORDER);
}

// Keeps the order of the slots in create. borderBorder is left out, so it has to be taken from its
// member. The set keeps ownership, and the pointers go stale when create runs again.
std::array<const ostrel::RenderSampler*, 9> SamplerSet::all() const {
    return {wrapWrap.get(),    wrapMirror.get(), wrapClamp.get(),   mirrorWrap.get(), mirrorMirror.get(),
            mirrorClamp.get(), clampWrap.get(),  clampMirror.get(), clampClamp.get()};
}

void ShaderLibrary::setupSamplers(ostrel::RenderDevice& device) {
    linearSamplers.create(device, ostrel::RenderFilter::LINEAR);
    nearestSamplers.create(device, ostrel::RenderFilter::NEAREST);
}

// Expects usesHDR to be settled beforehand, because shader variants are picked by it here.
void ShaderLibrary::setupCommonShaders(const ostrel::RenderInterface& renderInterface, ostrel::RenderDevice& device) {
    const ostrel::RenderShaderFormat format = renderInterface.getCapabilities().shaderFormat;
    // First, because several descriptor sets further down take their samplers from this object.
    setupSamplers(device);
    // No push constants and no sets: size 0 makes createLayout skip the range.
    createComputeRecord(idle, device, format, spirvBlob(idle_comp), 0, {});
    // The descriptor set is a temporary. It lives until the end of this statement, which covers
    // the whole call that uses its description.
    createComputeRecord(textureDecode, device, format, spirvBlob(texture_decode_comp), sizeof(TextureDecodeCB),
                        {&TextureDecodeDescriptorSet().getDesc()});
    // Named objects rather than temporaries, because three records share them across the loop.
    const FramebufferWriteOutputDescriptorSet writeOutput;
    const FramebufferWriteInputDescriptorSet writeInput;
    // The pairs hold pointers to the members, so copying a pair still fills the real record.
    for (auto [record, blob] : {std::pair{&fbWriteColor, spirvBlob(fb_write_color_comp)},
                                std::pair{&fbWriteDepth, spirvBlob(fb_write_depth_comp)},
                                std::pair{&fbWriteDepthMS, spirvBlob(fb_write_depth_ms_comp)}}) {
        // The output set is index 0 and the input set index 1; the shaders are bound to that
        // order.
        createComputeRecord(*record, device, format, blob, sizeof(FbCommonCB),
                            {&writeOutput.getDesc(), &writeInput.getDesc()});
    }
    // The storage image's format is part of the shader: one variant per colour format.
    createComputeRecord(boxFilter, device, format,
                        usesHDR ? spirvBlob(box_filter_hdr_comp) : spirvBlob(box_filter_comp), sizeof(BoxFilterCB),
                        {&BoxFilterDescriptorSet().getDesc()});
    // Its set holds the nearest clamp sampler, made above.
    createComputeRecord(textureFilter, device, format, spirvBlob(texture_filter_comp), sizeof(TextureCB),
                        {&TextureFilterDescriptorSet(*this).getDesc()});
    createComputeRecord(bicubicScaling, device, format, spirvBlob(bicubic_scaling_comp), sizeof(BicubicCB),
                        {&BicubicScalingDescriptorSet(*this).getDesc()});
    createComputeRecord(histogramClear, device, format, spirvBlob(histogram_clear_comp), 0,
                        {&HistogramClearDescriptorSet().getDesc()});
    createComputeRecord(luminanceHistogram, device, format, spirvBlob(luminance_histogram_comp),
                        sizeof(LuminanceHistogramCB), {&LuminanceHistogramDescriptorSet().getDesc()});
    createComputeRecord(histogramAverage, device, format, spirvBlob(histogram_average_comp), sizeof(HistogramAverageCB),
                        {&HistogramAverageDescriptorSet().getDesc()});
    createComputeRecord(histogramSet, device, format, spirvBlob(histogram_set_comp), sizeof(HistogramSetCB),
                        {&HistogramSetDescriptorSet().getDesc()});

    createComputeRecord(fbChangesClear, device, format, spirvBlob(fb_changes_clear_comp), 0,
                        {&FramebufferClearChangesDescriptorSet().getDesc()});
    // Here the input set comes first, the reverse of the write passes above.
    const FramebufferChangesInputDescriptorSet changesInput;
    const FramebufferChangesOutputDescriptorSet changesOutput;
    for (auto [record, blob] : {std::pair{&fbChangesDetect, spirvBlob(fb_changes_detect_comp)},
                                std::pair{&fbChangesDecode, spirvBlob(fb_changes_decode_comp)}}) {
        createComputeRecord(*record, device, format, blob, sizeof(FbCommonCB),
                            {&changesInput.getDesc(), &changesOutput.getDesc()});
    }
    createComputeRecord(fbReinterpret, device, format,
                        usesHDR ? spirvBlob(fb_reinterpret_hdr_comp) : spirvBlob(fb_reinterpret_comp),
                        sizeof(FbReinterpretCB), {&FramebufferReinterpretDescriptorSet().getDesc()});
    createComputeRecord(rspModify, device, format, spirvBlob(rsp_modify_comp), sizeof(RSPModifyCB),
                        {&RSPModifyDescriptorSet().getDesc()});
    createComputeRecord(rspProcess, device, format, spirvBlob(rsp_process_comp), sizeof(RSPProcessCB),
                        {&RSPProcessDescriptorSet().getDesc()});
    createComputeRecord(rspSmoothNormal, device, format, spirvBlob(rsp_smooth_normal_comp), sizeof(RSPSmoothNormalCB),
                        {&RSPSmoothNormalDescriptorSet().getDesc()});
    createComputeRecord(rspWorld, device, format, spirvBlob(rsp_world_comp), sizeof(RSPWorldCB),
                        {&RSPWorldDescriptorSet().getDesc()});

    // Lives to the end of this method, since the graphics records below all borrow it.
    const std::unique_ptr<ostrel::RenderShader> vertexShader = createFullScreenVertexShader(device, format);
    const GraphicsTarget copyToColor{colorFormat()};
    createGraphicsRecord(textureCopy, device, format, vertexShader.get(), spirvBlob(texture_copy_frag),
                         sizeof(TextureCopyCB), {&TextureCopyDescriptorSet().getDesc()}, copyToColor);
    // The device may report no preferred format, but a pipeline needs a definite one, so a fixed
    // format takes its place. The swap chain has to use the same format for these pipelines to fit
    // it.
    ostrel::RenderFormat swapChainFormat = device.getCapabilities().preferredSwapChainFormat;
    if (swapChainFormat == ostrel::RenderFormat::UNKNOWN) {
        swapChainFormat = ostrel::RenderFormat::B8G8R8A8_UNORM;
    }
    const GraphicsTarget toSwapChain{swapChainFormat};
    // Bundles what differs among the three passes. The sampler is borrowed from the sampler sets.
    struct VideoInterfaceRecord {
        ShaderRecord* record;
        ShaderBlob blob;
        const ostrel::RenderSampler* sampler;
    };
    // The nearest and linear passes run the same shader and differ in the sampler built into their
    // set; pixel scaling has its own shader with the linear sampler. All three use the border
    // samplers, so samples taken outside the picture give opaque black.
    for (const VideoInterfaceRecord& vi :
         {VideoInterfaceRecord{&videoInterfaceNearest, spirvBlob(video_interface_frag),
                               nearestSamplers.borderBorder.get()},
          VideoInterfaceRecord{&videoInterfaceLinear, spirvBlob(video_interface_frag),
                               linearSamplers.borderBorder.get()},
          VideoInterfaceRecord{&videoInterfacePixelScaling, spirvBlob(video_interface_pixel_scaling_frag),
                               linearSamplers.borderBorder.get()}}) {
        createGraphicsRecord(*vi.record, device, format, vertexShader.get(), vi.blob, sizeof(VideoInterfaceCB),
                             {&VideoInterfaceDescriptorSet(vi.sampler).getDesc()}, toSwapChain);
    }
    // Draws with alpha blending into a 32-bit float target, whatever usesHDR says.
    createGraphicsRecord(compose, device, format, vertexShader.get(), spirvBlob(compose_frag), 0,
                         {&ComposeDescriptorSet(*this).getDesc()},
                         GraphicsTarget{ostrel::RenderFormat::R32G32B32A32_FLOAT, true});
}

// Builds the passes that are renewed with the sample count and can run again when it changes. The
// old pipelines are destroyed here, so the GPU must have finished with them.
void ShaderLibrary::setupMultisamplingShaders(const ostrel::RenderInterface& renderInterface,
                                              ostrel::RenderDevice& device,
                                              const ostrel::RenderMultisampling& multisampling) {
    const ostrel::RenderShaderFormat format = renderInterface.getCapabilities().shaderFormat;
    const ostrel::RenderDeviceCapabilities& capabilities = device.getCapabilities();
    const std::unique_ptr<ostrel::RenderShader> vertexShader = createFullScreenVertexShader(device, format);
    // Cleared first for two reasons: the multisampled copies may not be rebuilt for the new count,
    // and a failed build returns without touching pipeline, which would leave an old pipeline
    // beside a new layout.
    for (ShaderRecord* record :
         {&fbChangesDrawColor, &fbChangesDrawDepth, &rtCopyDepthToColor, &rtCopyDepthToColorMS, &rtCopyColorToDepth,
          &rtCopyColorToDepthMS, &textureCopyMS, &postProcess, &debug, &rspVertexTestZ, &rspVertexTestZMS}) {
        *record = ShaderRecord{};
    }

    const GraphicsTarget toColor{colorFormat()};
    // Depth targets keep a colour format as well, as createFullScreenPipeline declares one colour
    // target in each pipeline.
    GraphicsTarget toDepth{colorFormat()};
    toDepth.writesDepth = true;
    const FramebufferChangesDrawDescriptorSet changesDraw;
    createGraphicsRecord(fbChangesDrawColor, device, format, vertexShader.get(), spirvBlob(fb_changes_draw_frag),
                         sizeof(FbChangesDrawCommonCB), {&changesDraw.getDesc()}, toColor);
    createGraphicsRecord(fbChangesDrawDepth, device, format, vertexShader.get(), spirvBlob(fb_changes_draw_depth_frag),
                         sizeof(FbChangesDrawCommonCB), {&changesDraw.getDesc()}, toDepth);

    // The multisampled copies carry their sample count; other counts have none.
    ShaderBlob depthToColorMS, colorToDepthMS, copyMS;
    // With a count of 1 no case matches, the three blobs stay empty and the matching records keep
    // the cleared state from above.
    switch (multisampling.sampleCount) {
    case 2:
        depthToColorMS = spirvBlob(rt_copy_depth_to_color_ms2_frag);
        colorToDepthMS = spirvBlob(rt_copy_color_to_depth_ms2_frag);
        copyMS = spirvBlob(texture_copy_ms2_frag);
        break;
    case 4:
        depthToColorMS = spirvBlob(rt_copy_depth_to_color_ms4_frag);
        colorToDepthMS = spirvBlob(rt_copy_color_to_depth_ms4_frag);
        copyMS = spirvBlob(texture_copy_ms4_frag);
        break;
    case 8:
        depthToColorMS = spirvBlob(rt_copy_depth_to_color_ms8_frag);
        colorToDepthMS = spirvBlob(rt_copy_color_to_depth_ms8_frag);
        copyMS = spirvBlob(texture_copy_ms8_frag);
        break;
    default: break;
    }
    // Copies of the single-sampled targets that differ in the sample description alone. They point
    // at the parameter, which outlives the calls below.
    GraphicsTarget toColorMS = toColor;
    toColorMS.multisampling = &multisampling;
    GraphicsTarget toDepthMS = toDepth;
    toDepthMS.multisampling = &multisampling;
    const RenderTargetCopyDescriptorSet copySet;
    // The single-sampled copies are built for each sample count, next to the multisampled ones.
    createGraphicsRecord(rtCopyDepthToColor, device, format, vertexShader.get(), spirvBlob(rt_copy_depth_to_color_frag),
                         sizeof(RenderTargetCopyCB), {&copySet.getDesc()}, toColor);
    createGraphicsRecord(rtCopyColorToDepth, device, format, vertexShader.get(), spirvBlob(rt_copy_color_to_depth_frag),
                         sizeof(RenderTargetCopyCB), {&copySet.getDesc()}, toDepth);
    // Testing one blob is enough, since the switch sets all three or none.
    if (depthToColorMS.spirv != nullptr) {
        createGraphicsRecord(rtCopyDepthToColorMS, device, format, vertexShader.get(), depthToColorMS,
                             sizeof(RenderTargetCopyCB), {&copySet.getDesc()}, toColorMS);
        createGraphicsRecord(rtCopyColorToDepthMS, device, format, vertexShader.get(), colorToDepthMS,
                             sizeof(RenderTargetCopyCB), {&copySet.getDesc()}, toDepthMS);
        // Takes toColor, not toColorMS: the shader is picked by sample count, but the pipeline
        // writes to a single-sampled target.
        createGraphicsRecord(textureCopyMS, device, format, vertexShader.get(), copyMS, sizeof(TextureCopyCB),
                             {&TextureCopyDescriptorSet().getDesc()}, toColor);
    }

    // Alpha blending into the multisampled colour target, without depth; the debug view below uses
    // it too.
    GraphicsTarget blendMS{colorFormat(), true, false, &multisampling};
    createGraphicsRecord(postProcess, device, format, vertexShader.get(), spirvBlob(post_process_frag), 0,
                         {&PostProcessDescriptorSet(*this).getDesc()}, blendMS);
    // The debug view's texture sets follow the device: one unbounded array bound twice with
    // descriptor indexing, else the tile textures and the TMEM pool.
    {
        // Built by hand because addTextureDescriptorSets works on the builder itself, which
        // createLayout does not expose. The sets come in the order of createRasterPipelineLayout,
        // but without push constants.
        ostrel::RenderPipelineLayoutBuilder builder;
        builder.begin(false, false);
        const FramebufferRendererDescriptorCommonSet common(*this, capabilities.raytracing);
        builder.addDescriptorSet(common.getDesc());
        addTextureDescriptorSets(builder, capabilities);
        const FramebufferRendererDescriptorFramebufferSet framebufferSet;
        builder.addDescriptorSet(framebufferSet.getDesc());
        debug.pipelineLayout = device.createPipelineLayout(builder.end());
        // Has to follow the same capability as the texture sets above, or the shader's bindings
        // would not fit the layout.
        const ShaderBlob blob =
            capabilities.descriptorIndexing ? spirvBlob(debug_texture_array_frag) : spirvBlob(debug_frag);
        const auto [data, size] = blob.select(format);
        std::unique_ptr<ostrel::RenderShader> pixelShader = device.createShader(data, size, "PSMain", format);
        // The same rule as in createGraphicsRecord: the layout stays in the record even when the
        // pipeline cannot be made.
        if (debug.pipelineLayout != nullptr && pixelShader != nullptr && vertexShader != nullptr) {
            debug.pipeline =
                createFullScreenPipeline(device, *debug.pipelineLayout, *vertexShader, *pixelShader, blendMS);
        }
    }

    const FramebufferRendererDescriptorFramebufferSet depthSet;
    const RSPVertexTestZDescriptorSet testSet;
    // Both variants are built whatever the sample count is. The test set is index 0 and the
    // framebuffer set index 1.
    for (auto [record, blob] : {std::pair{&rspVertexTestZ, spirvBlob(rsp_vertex_test_z_comp)},
                                std::pair{&rspVertexTestZMS, spirvBlob(rsp_vertex_test_z_ms_comp)}}) {
        createComputeRecord(*record, device, format, blob, sizeof(RSPVertexTestZCB),
                            {&testSet.getDesc(), &depthSet.getDesc()});
    }
}

} // namespace Lumo
