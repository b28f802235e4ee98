/*
 * Builds the graphics pipelines that draw triangles, in two forms: eight general pipelines around
 * one ubershader, and pipelines whose SPIR-V is specialised for a single RenderParams. Both forms
 * describe their fixed-function state in a PipelineCreation and end in createPipelineFromCreation.
 * The general set is made on background threads, so waitForPipelineCreation has to run before
 * getPipeline is used. A specialised shader reports trouble through failed, and its user then
 * stays with the ubershader. The noise pipelines share the ubershader's layout.
 */
#include "lumo/raster_shader.h"

#include "platform/threads.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "lumo/descriptor_sets.h"
#include "lumo/shader_library.h"
#include "raster_frag.h"
#include "raster_frag_di.h"
#include "raster_frag_flat.h"
#include "raster_frag_flat_di.h"
#include "raster_frag_flat_ms.h"
#include "raster_frag_flat_ms_di.h"
#include "raster_frag_ms.h"
#include "raster_frag_ms_di.h"
#include "raster_noise_frag.h"
#include "raster_noise_frag_di.h"
#include "raster_noise_negative_frag.h"
#include "raster_noise_negative_frag_di.h"
#include "raster_vert.h"
#include "raster_vert_di.h"
#include "raster_vert_flat.h"
#include "raster_vert_flat_di.h"
#include "raster_vert_position.h"
#include "raster_vert_position_di.h"

namespace Lumo {

namespace {

struct Words {
    const uint32_t* data;
    size_t bytes;
};

// Taking the array by reference keeps its length: 300 words give 300 * 4 = 1200 bytes.
template <size_t N>
constexpr Words words(const uint32_t (&array)[N]) {
    return {array, N * sizeof(uint32_t)};
}

// The module of a slot, with or without descriptor indexing.
Words slotWords(uint32_t slot, bool indexing) {
    // Slots 0 and 1 are the vertex stages without and with a flat colour; 2 and 3 are the pixel
    // stages without it, for one and for several samples, and 8 and 9 those with it. Any other
    // slot gives a null view of size 0.
    switch (slot) {
    case 0: return indexing ? words(raster_vert_di) : words(raster_vert);
    case 1: return indexing ? words(raster_vert_flat_di) : words(raster_vert_flat);
    case 2: return indexing ? words(raster_frag_di) : words(raster_frag);
    case 3: return indexing ? words(raster_frag_ms_di) : words(raster_frag_ms);
    case 8: return indexing ? words(raster_frag_flat_di) : words(raster_frag_flat);
    case 9: return indexing ? words(raster_frag_flat_ms_di) : words(raster_frag_flat_ms);
    default: return {nullptr, 0};
    }
}

std::unique_ptr<ostrel::RenderShader> createSpirvShader(ostrel::RenderDevice& device, ostrel::RenderShaderFormat format,
                                                        Words module, const char* entry) {
    if (format != ostrel::RenderShaderFormat::SPIRV) {
        // No DXIL build of the raster shaders exists here.
        return device.createShader(nullptr, 0, entry, format);
    }
    return device.createShader(module.data, module.bytes, entry, format);
}

// The blender inputs of `omL` for a cycle: P, A, M, B.
struct BlenderCycle {
    uint32_t p, a, m, b;
};

// Each input has two bits, and the cycles interleave. With omL = 0x00400000 bit 22 is set: cycle 1
// reads m = 1, while cycle 2 reads bits 20 and 21 and gets m = 0. Any cycle number but 1 is
// treated as 2.
BlenderCycle blenderCycle(uint32_t omL, int cycle) {
    if (cycle == 1) return {(omL >> 30) & 3, (omL >> 26) & 3, (omL >> 22) & 3, (omL >> 18) & 3};
    return {(omL >> 28) & 3, (omL >> 24) & 3, (omL >> 20) & 3, (omL >> 16) & 3};
}

// Colour select 1 counts as the framebuffer, and factor select 3 cancels its term. P goes with A
// and M with B, so {0, 0, 1, 0} gives true and {0, 0, 1, 3} gives false.
bool usesFramebufferColor(const BlenderCycle& c) { return (c.p == 1 && c.a != 3) || (c.m == 1 && c.b != 3); }

} // namespace

// One tightly packed stream per attribute: the strides 16, 8 and 16 are the sizes of the float4,
// float2 and float4 formats below and have to change with them.
const ostrel::RenderInputSlot rasterInputSlots[3] = {
    {0, 16, ostrel::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, ostrel::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, ostrel::RenderInputSlotClassification::PER_VERTEX_DATA},
};

// Position has to stay first, because the noise pipelines take this array with a count of 1.
const ostrel::RenderInputElement rasterInputElements[3] = {
    {"POSITION", 0, 0, ostrel::RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, ostrel::RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, ostrel::RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

// Fills the slots that slotWords knows and leaves the others alone. The indexing variant follows
// the same device capabilities as the texture sets of the pipeline layout, which the modules have
// to match.
bool parseUberShaderModules(SpirvModuleSlots& modules, const ostrel::RenderDeviceCapabilities& capabilities) {
    bool ok = true;
    for (uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
        const Words module = slotWords(slot, capabilities.descriptorIndexing);
        // parse stands left of the && so that it runs for each slot even after a failure; the
        // other way round, one bad module would leave the later slots unparsed.
        ok = modules[slot].parse(module.data, module.bytes) && ok;
    }
    return ok;
}

// The ubershader, the noise pipelines and the specialised shaders all use this layout. The order
// of the calls fixes the set indices: common, then textures, then framebuffer, so a reordering has
// to be made in the shaders too.
std::unique_ptr<ostrel::RenderPipelineLayout> createRasterPipelineLayout(ostrel::RenderDevice& device,
                                                                         const ShaderLibrary& library) {
    const ostrel::RenderDeviceCapabilities& capabilities = device.getCapabilities();
    ostrel::RenderPipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.addPushConstant(0, 0, 32, ostrel::RenderShaderStageFlag::VERTEX | ostrel::RenderShaderStageFlag::PIXEL);
    const FramebufferRendererDescriptorCommonSet common(library, capabilities.raytracing);
    builder.addDescriptorSet(common.getDesc());
    addTextureDescriptorSets(builder, capabilities);
    const FramebufferRendererDescriptorFramebufferSet framebufferSet;
    builder.addDescriptorSet(framebufferSet.getDesc());
    return device.createPipelineLayout(builder.end());
}

// ---- RasterShader ----

RasterShader::RasterShader(ostrel::RenderDevice* device, const RenderParams& desc) : desc(desc), device(device) {
    failed = true;
}

// Picks two modules, bakes the parameters into them, creates the device shaders and then the
// pipeline. Each check that fails logs and sets failed, so a caller has to look at failed before
// using the pipeline.
RasterShader::RasterShader(ostrel::RenderDevice& device, const RenderParams& desc,
                           const ostrel::RenderPipelineLayout& layout, ostrel::RenderShaderFormat format,
                           const ostrel::RenderMultisampling& multisampling, const SpirvModuleSlots& modules)
    : desc(desc), device(&device) {
    if (format != ostrel::RenderShaderFormat::SPIRV) {
        std::fprintf(stderr, "Raster shader: no compiler for shader format %u; the ubershader draws instead.\n",
                     unsigned(format));
        failed = true;
        return;
    }
    const bool noFlat = (desc.flags & RenderFlag::NoFlatColor) != 0;
    const bool multisampled = multisampling.sampleCount >= 2;
    // Both stages have to agree on the flat colour, which passes between them. NoFlatColor with 4
    // samples picks slots 0 and 3; a flat colour with 1 sample picks 1 and 8.
    const SpirvModule& vertexModule = modules[noFlat ? 0 : 1];
    const SpirvModule& pixelModule = modules[noFlat ? (multisampled ? 3 : 2) : (multisampled ? 9 : 8)];
    if (vertexModule.empty() || pixelModule.empty()) {
        std::fprintf(stderr, "Raster shader: the ubershader modules are missing; the ubershader draws instead.\n");
        failed = true;
        return;
    }
    // Each compiler thread keeps its own constants, specialiser and word buffers.
    thread_local SpirvSpecializer specializer;
    thread_local std::vector<SpirvSpecializer::SpecConstant> constants(5);
    // Byte buffers despite the name, so size() is already the byte count for createShader.
    thread_local std::vector<uint8_t> vertexWords, pixelWords;
    // The position is the specialisation constant id, so this order is a contract with the
    // shaders: 0 is omL, 4 is the flags. Dynamic is cleared in the baked value, while desc keeps
    // the flags as requested.
    const uint32_t values[5] = {desc.omL, desc.omH, desc.ccL, desc.ccH, desc.flags & ~RenderFlag::Dynamic};
    for (uint32_t id = 0; id < 5; id++) {
        constants[id].specId = id;
        constants[id].values.assign(1, values[id]);
    }
    if (!specializer.specialize(vertexModule, constants.data(), 5, vertexWords, true) ||
        !specializer.specialize(pixelModule, constants.data(), 5, pixelWords, true)) {
        std::fprintf(stderr, "Raster shader: specialisation failed; the ubershader draws instead.\n");
        failed = true;
        return;
    }
    const auto vertexShader = device.createShader(vertexWords.data(), vertexWords.size(), "VSMain", format);
    const auto pixelShader = device.createShader(pixelWords.data(), pixelWords.size(), "PSMain", format);
    if (vertexShader == nullptr || pixelShader == nullptr) {
        std::fprintf(stderr, "Raster shader: the device refused its shaders; the ubershader draws instead.\n");
        failed = true;
        return;
    }
    createPipeline(layout, *vertexShader, *pixelShader, multisampling);
    if (pipeline == nullptr) {
        std::fprintf(stderr, "Raster shader: the device refused its pipeline; the ubershader draws instead.\n");
        failed = true;
    }
}

// The creation record holds plain pointers to the layout and shaders and is used up within this
// call. Its specConstants stay empty, as the values are already baked into the code.
void RasterShader::createPipeline(const ostrel::RenderPipelineLayout& layout, const ostrel::RenderShader& vertexShader,
                                  const ostrel::RenderShader& pixelShader,
                                  const ostrel::RenderMultisampling& multisampling) {
    PipelineCreation creation;
    creation.device = device;
    creation.pipelineLayout = &layout;
    creation.vertexShader = &vertexShader;
    creation.pixelShader = &pixelShader;
    creation.multisampling = multisampling;
    creation.specialized = true;
    fillPipelineCreation(desc, creation);
    pipeline = createPipelineFromCreation(creation);
}

// Writes HLSL in which getRenderParams returns the parameters as literals, so that a compiler can
// fold them. RasterVS and RasterPS are declared without bodies, so the compiled text has to be
// linked with a library that defines them.
RasterShader::ShaderText RasterShader::generateShaderText(const RenderParams& desc) {
    static const std::string header = "uint select_uint(bool cond, uint val1, uint val2) {\n"
                                      "    return select(cond, val1, val2);\n"
                                      "}\n"
                                      "int select_int(bool cond, int val1, int val2) {\n"
                                      "    return select(cond, val1, val2);\n"
                                      "}\n"
                                      " typedef uint RenderFlags;\n"
                                      "    struct RenderParams {\n"
                                      "        uint ccL;\n"
                                      "        uint ccH;\n"
                                      "        uint omL;\n"
                                      "        uint omH;\n"
                                      "        RenderFlags flags;\n"
                                      "    };\n"
                                      "\n";
    const std::string params = "RenderParams rp;rp.omL = " + std::to_string(desc.omL) +
                               "U;rp.omH = " + std::to_string(desc.omH) + "U;rp.ccL = " + std::to_string(desc.ccL) +
                               "U;rp.ccH = " + std::to_string(desc.ccH) + "U;rp.flags = " + std::to_string(desc.flags) +
                               ";";
    const std::string getter = "RenderParams getRenderParams() {" + params + "; return rp; }";
    // Without a flat colour, COLOR1 has to vanish from both stages at once or their interfaces
    // would differ. The vertex stage then catches the value in a local, and the pixel stage copies
    // the smooth colour, so RasterVS and RasterPS keep one signature.
    const bool noFlat = (desc.flags & RenderFlag::NoFlatColor) != 0;
    ShaderText text;
    text.vertex =
        header + getter +
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out "
        "float4, out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in "
        "float2 iUV : TEXCOORD,   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out "
        "float2 oUV : TEXCOORD,   out float4 oSmoothColor : COLOR0" +
        (noFlat ? std::string(") { float4 oFlatColor;") : std::string(", out float4 oFlatColor : COLOR1) {")) +
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    text.pixel = header + getter +
                 "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);"
                 "[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
                 "TEXCOORD, in float4 vertexSmoothColor : COLOR0" +
                 (noFlat ? std::string() : std::string(", nointerpolation in float4 vertexFlatColor : COLOR1")) +
                 ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {" +
                 (noFlat ? std::string("float4 vertexFlatColor = vertexSmoothColor;") : std::string()) +
                 "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, "
                 "vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   "
                 "pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    return text;
}

// Turns the packed mode words into fixed-function state; device, layout, shaders and multisampling
// are the caller's to set.
void RasterShader::fillPipelineCreation(const RenderParams& desc, PipelineCreation& creation) {
    const uint32_t cycleType = (desc.omH >> 20) & 3;
    constexpr uint32_t OneCycle = 0, TwoCycle = 1, Copy = 2, Fill = 3;
    // Copy (omH = 0x00200000, for example) ignores the blend, cull and depth bits, yet the three
    // settings after the branches still apply to it.
    if (cycleType == Copy) {
        creation.alphaBlend = false;
        creation.culling = false;
        creation.depthTest = false;
        creation.depthWrite = false;
    } else {
        // The force bit decides how the last cycle is judged. OneCycle with omL = 0x00504000 has
        // it set, and cycle 1 reads p 0, a 0, m 1, b 0, so the framebuffer is used and blending is
        // on. With 0x00500000 the bit is clear, the test is p == 1, and blending is off.
        const bool forceBlend = (desc.omL & (1u << 14)) != 0;
        const BlenderCycle first = blenderCycle(desc.omL, 1), second = blenderCycle(desc.omL, 2);
        if (cycleType == Fill) {
            creation.alphaBlend = false;
        } else if (cycleType == OneCycle) {
            creation.alphaBlend = forceBlend ? usesFramebufferColor(first) : first.p == 1;
        } else if (cycleType == TwoCycle) {
            creation.alphaBlend =
                usesFramebufferColor(first) || (forceBlend ? usesFramebufferColor(second) : second.p == 1);
        }
        creation.culling = (desc.flags & RenderFlag::CullFront) != 0;
        constexpr uint32_t ZModeDecal = 3;
        // Decal mode turns off the test even when bit 4 asks for it: omL = 0x00000C30 has bits 4
        // and 5 set and mode 3, which gives no test but a depth write.
        creation.depthTest = (desc.omL & (1u << 4)) != 0 && ((desc.omL >> 10) & 3) != ZModeDecal;
        creation.depthWrite = (desc.omL & (1u << 5)) != 0;
    }
    creation.alphaAdd = (desc.omL & (1u << 8)) != 0;
    creation.depthClipOff = (desc.flags & RenderFlag::DepthClipOff) != 0;
    creation.usesHDR = (desc.flags & RenderFlag::HDR) != 0;
}

// Both kinds of triangle pipeline pass through here, so they agree on vertex inputs, formats and
// blending. A null device gives a null pipeline. It keeps no state of its own, so the creation
// threads can run it side by side.
std::unique_ptr<ostrel::RenderPipeline> RasterShader::createPipelineFromCreation(const PipelineCreation& creation) {
    if (creation.device == nullptr) return nullptr;
    ostrel::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = creation.pipelineLayout;
    desc.vertexShader = creation.vertexShader;
    desc.pixelShader = creation.pixelShader;
    desc.primitiveTopology = ostrel::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = creation.culling ? ostrel::RenderCullMode::FRONT : ostrel::RenderCullMode::NONE;
    desc.depthClipEnabled = !creation.depthClipOff;
    // A depth write needs the depth stage on even without a test; the comparison is then ALWAYS,
    // so that each fragment that arrives stores its depth.
    desc.depthEnabled = creation.depthTest || creation.depthWrite;
    desc.depthFunction =
        creation.depthTest ? ostrel::RenderComparisonFunction::LESS : ostrel::RenderComparisonFunction::ALWAYS;
    desc.depthWriteEnabled = creation.depthWrite;
    desc.depthTargetFormat = ostrel::RenderFormat::D32_FLOAT;
    desc.multisampling = creation.multisampling;
    desc.renderTargetFormat[0] =
        creation.usesHDR ? ostrel::RenderFormat::R16G16B16A16_UNORM : ostrel::RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetCount = 1;
    desc.inputSlots = rasterInputSlots;
    desc.inputSlotsCount = 3;
    desc.inputElements = rasterInputElements;
    desc.inputElementsCount = 3;
    desc.specConstants = creation.specConstants.empty() ? nullptr : creation.specConstants.data();
    desc.specConstantsCount = uint32_t(creation.specConstants.size());
    ostrel::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    if (creation.alphaBlend) {
        // The render interface has no dual-source blending: the shaders put the blend alpha in
        // the colour's alpha.
        blend.blendEnabled = true;
        blend.srcBlend = ostrel::RenderBlend::SRC_ALPHA;
        blend.dstBlend = ostrel::RenderBlend::INV_SRC_ALPHA;
        blend.blendOp = ostrel::RenderBlendOperation::ADD;
    }
    // Independent of alphaBlend: it turns blending on by itself, leaves the colour factors as they
    // stand and gives the target's alpha full weight.
    if (creation.alphaAdd) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = ostrel::RenderBlend::ONE;
    }
    return creation.device->createGraphicsPipeline(desc);
}

// ---- RasterShaderUber ----

RasterShaderUber::RasterShaderUber(ostrel::RenderDevice& device, ostrel::RenderShaderFormat format,
                                   const ostrel::RenderMultisampling& multisampling, const ShaderLibrary& library,
                                   uint32_t threadCount) {
    const bool indexing = device.getCapabilities().descriptorIndexing;
    const bool multisampled = multisampling.sampleCount >= 2;
    // The general shaders are the flat-colour pair, slot 1 with 8 or 9. The jobs below point at
    // them, so they have to outlive the creation threads.
    vertexShader = createSpirvShader(device, format, slotWords(1, indexing), "VSMain");
    pixelShader = createSpirvShader(device, format, slotWords(multisampled ? 9 : 8, indexing), "PSMain");
    pipelineLayout = createRasterPipelineLayout(device, library);

    // Eight jobs need at most eight threads, and a count of 0 still has to give one, or no
    // pipeline would be made.
    const uint32_t lists = std::min(std::max(threadCount, 1u), 8u);
    jobLists.resize(lists);
    // Each bit of i is one switch: 1 tests depth, 2 writes depth, 4 adds alpha. So i = 5 is a test
    // with additive alpha.
    for (uint32_t i = 0; i < 8; i++) {
        RasterShader::PipelineCreation creation;
        creation.device = &device;
        creation.pipelineLayout = pipelineLayout.get();
        creation.vertexShader = vertexShader.get();
        creation.pixelShader = pixelShader.get();
        creation.alphaBlend = true;
        creation.culling = false;
        creation.depthClipOff = true;
        creation.depthTest = (i & 1) != 0;
        creation.depthWrite = (i & 2) != 0;
        creation.alphaAdd = (i & 4) != 0;
        creation.usesHDR = library.usesHDR;
        creation.multisampling = multisampling;
        creation.specialized = false;
        // Three lists get jobs {0, 3, 6}, {1, 4, 7} and {2, 5}. Job 0 comes first in list 0, as
        // pipelineCreationThread needs.
        jobLists[i % lists].push_back(std::move(creation));
    }
    for (uint32_t k = 0; k < lists; k++) {
        // Starts after all lists are filled, since the threads read them without a lock. The
        // threads hold this, so the object cannot move before they are joined.
        creationThreads.push_back(platform::start_thread("Lumo Pipelines", [this, k] { pipelineCreationThread(k); }));
    }

    // The noise pipelines, meanwhile: add, reverse-subtract, and reverse-subtract of the inverse.
    const auto noise =
        createSpirvShader(device, format, indexing ? words(raster_noise_frag_di) : words(raster_noise_frag), "PSMain");
    const auto negative = createSpirvShader(
        device, format, indexing ? words(raster_noise_negative_frag_di) : words(raster_noise_negative_frag), "PSMain");
    // Noise reads nothing of the vertex but its position: its vertex stage writes nothing else and
    // takes only the position stream, so no stage produces what the next one leaves unread.
    const auto positionShader = createSpirvShader(
        device, format, indexing ? words(raster_vert_position_di) : words(raster_vert_position), "VSMain");
    // The creation threads are running by now, so the device gets pipeline requests from several
    // threads at once.
    auto noisePipeline = [&](const ostrel::RenderShader* shader, ostrel::RenderBlendOperation operation) {
        if (pipelineLayout == nullptr || positionShader == nullptr || shader == nullptr) {
            return std::unique_ptr<ostrel::RenderPipeline>();
        }
        ostrel::RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = positionShader.get();
        desc.pixelShader = shader;
        desc.primitiveTopology = ostrel::RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = ostrel::RenderCullMode::NONE;
        desc.depthEnabled = false;
        desc.depthTargetFormat = ostrel::RenderFormat::D32_FLOAT;
        desc.multisampling = multisampling;
        desc.renderTargetFormat[0] = library.colorFormat();
        desc.renderTargetCount = 1;
        desc.inputSlots = rasterInputSlots;
        desc.inputSlotsCount = 3;
        desc.inputElements = rasterInputElements;
        desc.inputElementsCount = 1;
        ostrel::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        // The colour becomes dst + src, or dst - src with REV_SUBTRACT: 0.5 and a noise of 0.1
        // give 0.6 or 0.4. The alpha factors ZERO and ONE leave the target's alpha as it was.
        blend.srcBlend = ostrel::RenderBlend::ONE;
        blend.dstBlend = ostrel::RenderBlend::ONE;
        blend.blendOp = operation;
        blend.srcBlendAlpha = ostrel::RenderBlend::ZERO;
        blend.dstBlendAlpha = ostrel::RenderBlend::ONE;
        blend.blendOpAlpha = ostrel::RenderBlendOperation::ADD;
        return device.createGraphicsPipeline(desc);
    };
    postBlendNoiseAddPipeline = noisePipeline(noise.get(), ostrel::RenderBlendOperation::ADD);
    postBlendNoiseSubPipeline = noisePipeline(noise.get(), ostrel::RenderBlendOperation::REV_SUBTRACT);
    postBlendNoiseNegativePipeline = noisePipeline(negative.get(), ostrel::RenderBlendOperation::REV_SUBTRACT);
}

// List 0 makes pipeline 0 while the other threads wait; then all run in parallel. The jobs have
// distinct indices, so no two threads write the same element and the array itself needs no lock.
void RasterShaderUber::pipelineCreationThread(uint32_t listIndex) {
    std::vector<RasterShader::PipelineCreation>& jobs = jobLists[listIndex];
    if (listIndex > 0) {
        // Wait until pipeline 0 was made (or refused: a refusal must not leave the others waiting).
        std::unique_lock lock(pipelineMutex);
        pipelineCondition.wait(lock, [this] { return firstPipelineDone; });
    }
    for (const RasterShader::PipelineCreation& job : jobs) {
        // Recovers i of the constructor's loop from the flags. getPipeline uses the same formula,
        // so the three places have to change together.
        const uint32_t index = uint32_t(job.depthTest) + 2 * uint32_t(job.depthWrite) + 4 * uint32_t(job.alphaAdd);
        if (index == 0) {
            std::unique_ptr<ostrel::RenderPipeline> first = RasterShader::createPipelineFromCreation(job);
            {
                std::lock_guard lock(pipelineMutex);
                pipelines[0] = std::move(first);
                // Set under the mutex with which the waiting threads test it, so that the wake-up
                // cannot fall between their test and their sleep.
                firstPipelineDone = true;
            }
            pipelineCondition.notify_all();
        } else {
            pipelines[index] = RasterShader::createPipelineFromCreation(job);
        }
    }
}

// Has to run before getPipeline, since the join is what makes the threads' writes visible. Later
// calls return at once. The flag and thread list are unguarded, so calls may not overlap.
void RasterShaderUber::waitForPipelineCreation() {
    if (pipelinesReady) return;
    for (std::thread& thread : creationThreads) thread.join();
    creationThreads.clear();
    // The jobs point at the shaders, so they go first. The layout stays, because
    // RasterShaderCache::build passes it to specialised shaders.
    for (auto& jobs : jobLists) jobs.clear();
    vertexShader.reset();
    pixelShader.reset();
    pipelinesReady = true;
}

// Test and write without additive alpha give 1 + 2 + 0 = 3. The pipeline stays owned by this
// object, and the result is null if its creation failed.
ostrel::RenderPipeline* RasterShaderUber::getPipeline(bool depthTest, bool depthWrite, bool alphaAdd) const {
    return pipelines[uint32_t(depthTest) + 2 * uint32_t(depthWrite) + 4 * uint32_t(alphaAdd)].get();
}

// The join comes first, because running threads still use the layout and write to the array.
RasterShaderUber::~RasterShaderUber() {
    waitForPipelineCreation();
    pipelineLayout.reset();
    postBlendNoiseNegativePipeline.reset();
    postBlendNoiseSubPipeline.reset();
    postBlendNoiseAddPipeline.reset();
    for (size_t i = pipelines.size(); i-- > 0;) pipelines[i].reset();
}

} // namespace Lumo
