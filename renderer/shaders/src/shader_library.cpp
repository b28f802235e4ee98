#include "lumo/shader_library.h"

#include <cstdint>
#include <initializer_list>

#include "bicubic_scaling_comp.h"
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
    return device.createSampler(desc);
}

template <size_t N>
ShaderBlob spirvBlob(const uint32_t (&words)[N]) {
    return {words, N * sizeof(uint32_t), nullptr, 0};
}

// A compute record: its own layout (one push-constant range of `pushSize` bytes for the compute
// stage when not 0, then the sets in order) and the pipeline over the shader's CSMain.
void createComputeRecord(ShaderRecord& record, ostrel::RenderDevice& device, ostrel::RenderShaderFormat format,
                         const ShaderBlob& blob, uint32_t pushSize,
                         std::initializer_list<const ostrel::RenderDescriptorSetDesc*> sets) {
    ostrel::RenderPipelineLayoutBuilder builder;
    builder.begin(false, false);
    if (pushSize != 0) {
        builder.addPushConstant(0, 0, pushSize, ostrel::RenderShaderStageFlag::COMPUTE);
    }
    for (const ostrel::RenderDescriptorSetDesc* set : sets) {
        builder.addDescriptorSet(*set);
    }
    record.pipelineLayout = device.createPipelineLayout(builder.end());
    const auto [data, size] = blob.select(format);
    std::unique_ptr<ostrel::RenderShader> shader = device.createShader(data, size, "CSMain", format);
    if (record.pipelineLayout == nullptr || shader == nullptr) {
        return;
    }
    ostrel::RenderComputePipelineDesc desc;
    desc.pipelineLayout = record.pipelineLayout.get();
    desc.computeShader = shader.get();
    record.pipeline = device.createComputePipeline(desc);
}

} // namespace

std::pair<const void*, uint64_t> ShaderBlob::select(ostrel::RenderShaderFormat format) const {
    switch (format) {
    case ostrel::RenderShaderFormat::SPIRV: return {spirv, spirv != nullptr ? spirvSize : 0};
    case ostrel::RenderShaderFormat::DXIL: return {dxil, dxil != nullptr ? dxilSize : 0};
    default: return {nullptr, 0};
    }
}

void SamplerSet::create(ostrel::RenderDevice& device, ostrel::RenderFilter filter) {
    using Mode = ostrel::RenderTextureAddressMode;
    constexpr Mode modes[3] = {Mode::WRAP, Mode::MIRROR, Mode::CLAMP};
    std::unique_ptr<ostrel::RenderSampler>* slots[9] = {&wrapWrap,   &wrapMirror,   &wrapClamp,
                                                        &mirrorWrap, &mirrorMirror, &mirrorClamp,
                                                        &clampWrap,  &clampMirror,  &clampClamp};
    for (int i = 0; i < 9; i++) {
        *slots[i] = makeSampler(device, filter, modes[i / 3], modes[i % 3]);
    }
}

std::array<const ostrel::RenderSampler*, 9> SamplerSet::all() const {
    return {wrapWrap.get(),    wrapMirror.get(), wrapClamp.get(),   mirrorWrap.get(), mirrorMirror.get(),
            mirrorClamp.get(), clampWrap.get(),  clampMirror.get(), clampClamp.get()};
}

void ShaderLibrary::setupSamplers(ostrel::RenderDevice& device) {
    linearSamplers.create(device, ostrel::RenderFilter::LINEAR);
    nearestSamplers.create(device, ostrel::RenderFilter::NEAREST);
}

void ShaderLibrary::setupCommonShaders(const ostrel::RenderInterface& renderInterface, ostrel::RenderDevice& device) {
    const ostrel::RenderShaderFormat format = renderInterface.getCapabilities().shaderFormat;
    setupSamplers(device);
    createComputeRecord(idle, device, format, spirvBlob(idle_comp), 0, {});
    createComputeRecord(textureDecode, device, format, spirvBlob(texture_decode_comp), sizeof(TextureDecodeCB),
                        {&TextureDecodeDescriptorSet().getDesc()});
    const FramebufferWriteOutputDescriptorSet writeOutput;
    const FramebufferWriteInputDescriptorSet writeInput;
    for (auto [record, blob] : {std::pair{&fbWriteColor, spirvBlob(fb_write_color_comp)},
                                std::pair{&fbWriteDepth, spirvBlob(fb_write_depth_comp)},
                                std::pair{&fbWriteDepthMS, spirvBlob(fb_write_depth_ms_comp)}}) {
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
}

} // namespace Lumo
