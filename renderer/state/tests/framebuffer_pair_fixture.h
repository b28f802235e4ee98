// A framebuffer renderer over the recording device with one framebuffer pair to record and draw: a
// 320 x 240 console frame drawn at 3 x 2 target pixels per console pixel into a 960 x 480 colour
// and depth target, with the shader library's and the ubershader's pipelines made by the fake.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fake_command_worker.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/workload.h"

namespace lumo_test {

// The constructor builds the renderer, its pipelines, two targets and a workload with one pair. A
// test then changes params, entry, the workload or the calls it gets from addDrawCall, runs
// record(), and runs draw() if it wants the command sequence. Recording reads these members as
// they stand at that moment, so changes have to come before record(). params holds pointers to the
// other members, so the fixture must stay where it was constructed.
class FramebufferPairFixture {
public:
    static constexpr uint32_t NativeWidth = 320;
    static constexpr uint32_t TargetWidth = 960;
    // 960 / 320 gives 3 across and 480 / 240 gives 2 down. The scales differ, so a swapped axis
    // changes the numbers the tests expect.
    static constexpr uint32_t TargetHeight = 480;

    // Fill, rectangle and triangle words.
    static constexpr uint32_t FillCycle = 3u << 20;
    // The two cycle constants fill bits 20 and 21 of the high other-mode word and are passed as
    // otherModeH. The depth and decal bits below belong to the low word, otherModeL.
    static constexpr uint32_t CopyCycle = 2u << 20;
    static constexpr uint32_t DepthTest = 0x10;
    static constexpr uint32_t DepthWrite = 0x20;
    // A two-bit field with both bits set, 0x400 and 0x800.
    static constexpr uint32_t Decal = 0xC00;

    explicit FramebufferPairFixture(bool perDrawTextureSets = false) {
        // Set before the library and the cache are set up, because both are handed the device and
        // could otherwise see the wrong capability.
        device.capabilities.descriptorIndexing = !perDrawTextureSets;
        library.setupCommonShaders(renderInterface, device);
        library.setupMultisamplingShaders(renderInterface, device, multisampling);
        cache.setup(device, ostrel::RenderShaderFormat::SPIRV, library, multisampling);
        // Recording, uberPipeline() and describe() all look pipelines up by address, so the
        // ubershader's have to exist before a test goes on.
        cache.getUber()->waitForPipelineCreation();
        renderer = std::make_unique<Lumo::FramebufferRenderer>(&worker, &library);
        renderer->beginFrame(&worker, 0, 1.0f, multisampling);

        makeTarget(color, TargetWidth, TargetHeight, ostrel::RenderTextureFlag::RENDER_TARGET);
        makeTarget(depth, TargetWidth, TargetHeight, ostrel::RenderTextureFlag::DEPTH_TARGET);
        entry.colorTarget = &color;
        entry.depthTarget = &depth;
        // Two separate framebuffers of the same size, so that describe() can tell from the address
        // which of them a pass selected.
        entry.framebuffer = std::make_unique<harness::FakeFramebuffer>(TargetWidth, TargetHeight);
        entry.readOnlyDepthFramebuffer = std::make_unique<harness::FakeFramebuffer>(TargetWidth, TargetHeight);

        workload.reset();
        workload.ensureOutputBuffers(&device);
        // The uploaded arrays the pair's views read: face indices and the RDP vertices.
        workload.drawData.faceIndices.resize(16384);
        // Four floats for each of 4096 vertices.
        workload.drawData.rawPosFloats.resize(4 * 4096);
        for (const uint32_t destination :
             {Lumo::Workload::FaceIndicesDestination, Lumo::Workload::RawPosFloatsDestination,
              Lumo::Workload::RawTcFloatsDestination, Lumo::Workload::RawColFloatsDestination}) {
            ostrel::RenderBufferDesc desc;
            // Room for 16384 values of four bytes, the number of entries both arrays above are
            // given.
            desc.size = 65536;
            desc.heapType = ostrel::RenderHeapType::DEFAULT;
            workload.uploadDestinations[destination].buffer = device.createBuffer(desc);
            workload.uploadDestinations[destination].allocatedSize = desc.size;
        }
        workload.fbPairCount = 1;
        pair().colorSiz = 2;
        // Edges are in quarter pixels, so the 320 x 240 frame is written as 1280 x 960, here and
        // in addDrawCall.
        pair().drawArea = Lumo::FixedRect(0, 0, NativeWidth * 4, 240 * 4);
        // A viewport over the whole console frame for transform 0, without an origin.
        Lumo::RSPViewport& viewport = workload.drawData.viewports[0];
        // The scale is half the extent and the translation is the middle: x runs from 160 - 160 =
        // 0 to 160 + 160 = 320, and y from 0 to 240.
        viewport.scale = {160.0f, 120.0f, 1.0f};
        viewport.translate = {160.0f, 120.0f, 0.0f};
        workload.drawData.viewportOrigins[0] = 2048;

        params.worker = &worker;
        // Passed by pointer, so a test that clears entry.colorTarget after construction still
        // affects what is recorded.
        params.framebuffer = &entry;
        params.workload = &workload;
        params.nativeWidth = NativeWidth;
        params.targetWidth = TargetWidth;
        params.targetHeight = TargetHeight;
        params.rasterShaderCache = &cache;
        params.resolutionScale = {3.0f, 2.0f, 1.0f, 1.0f};
        // Equal aspects give an aspect factor of 1. A test that sets targetAspect to 2 gets (4/3)
        // / 2 = 2/3.
        params.nativeAspect = 4.0f / 3.0f;
        params.targetAspect = 4.0f / 3.0f;
    }

    Lumo::FramebufferPair& pair() { return workload.fbPairs[0]; }

    // A draw call of the last projection (one of `type` over `transformIndex` is opened when the
    // last is of another kind), scissored to the whole console frame.
    Lumo::DrawCall& addDrawCall(uint32_t type, uint32_t otherModeL = 0, uint32_t otherModeH = 0,
                                uint32_t triangles = 1) {
        // Consecutive calls of one type share a projection. Both the check and the new projection
        // use transform 0, so a projection opened by hand with another transform is not continued.
        if (!pair().lastProjectionMatches(0, type)) pair().addProjection(0, type);
        Lumo::DrawCall drawCall;
        // Ids count up in the order of adding, across projections, which lets a test tell from a
        // recorded instanceIndex which call it came from.
        drawCall.id = workload.drawCallCount++;
        drawCall.otherModeL = otherModeL;
        drawCall.otherModeH = otherModeH;
        // The words are kept both on the call and in its shader description. Passing them as
        // arguments keeps the two copies equal; changing one afterwards does not.
        drawCall.shaderDesc.omL = otherModeL;
        drawCall.shaderDesc.omH = otherModeH;
        drawCall.triangleCount = triangles;
        drawCall.scissor = Lumo::FixedRect(0, 0, NativeWidth * 4, 240 * 4);
        drawCall.scissorLeftOrigin = 2048;
        drawCall.scissorRightOrigin = 2048;
        drawCall.rect = Lumo::FixedRect(0, 0, NativeWidth * 4, 240 * 4);
        pair().addDrawCall(drawCall);
        Lumo::Projection& projection = pair().projections[pair().projectionCount - 1];
        // The reference is to the element stored in the projection, not to the local above, so
        // that fields the caller sets afterwards reach the recording.
        return projection.drawCalls[projection.drawCallCount - 1];
    }

    // The pair's recording and the frame's uploads and sets, as a rendering pass runs them before
    // the drawing; the command list then holds only what the drawing records.
    void record() {
        // A second record() without a new pass between adds another pair record instead of
        // replacing the first.
        renderer->recordFramebufferPair(params);
        renderer->uploadFrameData(&worker, workload);
        renderer->waitForUploads();
        // A fresh list also empties the recorded barriers, binds and draws, so the cursors of
        // describeCalls start together at the first drawing call.
        worker.list = RecordingCommandList();
    }
    // Draws the first recorded pair, also when record() ran more than once.
    void draw() { renderer->drawFramebufferPair(&worker, 0); }
    RecordingCommandList& list() { return worker.list; }

    // The ubershader's pipeline for a draw's other-mode words, as recording picks it.
    ostrel::RenderPipeline* uberPipeline(bool depthTest, bool depthWrite, bool alphaAdd = false) {
        return cache.getUber()->getPipeline(depthTest, depthWrite, alphaAdd);
    }

    // Declared first and so destroyed last, after the buffers, textures and sets made from it. The
    // renderer is likewise declared after the library and the cache, and goes before them.
    harness::FakeRenderDevice device;
    harness::FakeRenderInterface renderInterface;
    FakeCommandWorker worker{&device};
    ostrel::RenderMultisampling multisampling;
    Lumo::ShaderLibrary library{false, false};
    Lumo::RasterShaderCache cache{0, 1};
    std::unique_ptr<Lumo::FramebufferRenderer> renderer;
    Lumo::RenderTarget color{0x100000, Lumo::RenderTargetKey::Color, ostrel::RenderMultisampling{}, false};
    Lumo::RenderTarget depth{0x200000, Lumo::RenderTargetKey::Depth, ostrel::RenderMultisampling{}, false};
    Lumo::RenderFramebufferCache::Entry entry;
    Lumo::Workload workload;
    Lumo::FramebufferRenderer::DrawParams params;

private:
    void makeTarget(Lumo::RenderTarget& target, uint32_t width, uint32_t height, ostrel::RenderTextureFlags flags) {
        ostrel::RenderTextureDesc desc;
        desc.dimension = ostrel::RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.flags = flags;
        target.texture = device.createTexture(desc);
        ostrel::RenderTextureViewDesc view;
        view.dimension = ostrel::RenderTextureViewDimension::TEXTURE_2D;
        target.textureView = target.texture->createTextureView(view);
        // The size is stored on the target by hand, because the texture is created here and not by
        // the target itself.
        target.width = width;
        target.height = height;
    }
};

// Names for the objects a pair's calls refer to, so a sequence reads as text.
inline std::string describe(const FramebufferPairFixture& f, const void* object) {
    // Objects are matched by address alone, and the first match gives the name.
    const Lumo::FramebufferRenderer& r = *f.renderer;
    // Answered before the comparisons below, since a member that has not been set yet may be null
    // too and would lend its name.
    if (object == nullptr) return "null";
    if (object == f.entry.framebuffer.get()) return "framebuffer";
    if (object == f.entry.readOnlyDepthFramebuffer.get()) return "readOnlyFramebuffer";
    if (object == f.color.texture.get()) return "color";
    if (object == f.depth.texture.get()) return "depth";
    if (object == r.testIndexBuffer) return "testIndices";
    if (!r.pairs.empty()) {
        // The first pair's sets are the ones with names; those of a second pair fall through to
        // "?".
        if (object == r.pairs[0].depthSet->get()) return "depthSet";
        if (object == r.pairs[0].noDepthSet->get()) return "noDepthSet";
    }
    if (r.drawBufferSet != nullptr && object == r.drawBufferSet->get()) return "drawBufferSet";
    if (r.textureSet != nullptr && object == r.textureSet->get()) return "textureSet";
    if (r.tmemSet != nullptr && object == r.tmemSet->get()) return "tmemSet";
    if (r.vertexTestSet != nullptr && object == r.vertexTestSet->get()) return "vertexTestSet";
    if (object == r.rasterLayout) return "rasterLayout";
    for (int i = 0; i < 3; i++) {
        // Names count from 1 while the array counts from 0, so the negative pipeline at index 2
        // reads "noise3".
        if (object == r.noisePipelines[i]) return "noise" + std::to_string(i + 1);
    }
    const auto& uber = *f.cache.getUber();
    // The number is the position in the ubershader's list. To find the pipeline for given depth
    // and blend bits, use uberPipeline().
    for (size_t i = 0; i < uber.pipelines.size(); i++) {
        if (object == uber.pipelines[i].get()) return "uber" + std::to_string(i);
    }
    if (object == f.library.rspVertexTestZ.pipeline.get()) return "vertexTest";
    if (object == f.library.rspVertexTestZ.pipelineLayout.get()) return "vertexTestLayout";
    return "?";
}

// The recorded calls as text, with the arguments that matter to the pair's sequence: barrier
// contents, framebuffers, pipelines and layouts, set binds, draws and clears.
inline std::vector<std::string> describeCalls(const FramebufferPairFixture& f) {
    const RecordingCommandList& list = f.worker.list;
    std::vector<std::string> out;
    // The list keeps the call names in one vector and the arguments in one vector per kind. Each
    // cursor is the next unread entry of its kind and must advance once per matching call, or all
    // later texts of that kind show the wrong arguments.
    size_t barrier = 0, framebuffer = 0, pipeline = 0, layout = 0, bind = 0, drawCall = 0, clear = 0, dispatch = 0;
    for (const std::string& call : list.calls) {
        std::string text = call;
        if (call == "barriers") {
            const auto& batch = list.barrierBatches[barrier++];
            // Any stage mask other than exactly COMPUTE reads as graphics.
            text += batch.stages == ostrel::RenderBarrierStage::COMPUTE ? "(compute" : "(graphics";
            for (const auto& b : batch.buffers) {
                // The write bit decides: access that both reads and writes is shown as ":write".
                text += ' ' + describe(f, b.buffer) +
                        ((b.accessBits & ostrel::RenderBufferAccess::WRITE) != 0 ? ":write" : ":read");
            }
            for (const auto& t : batch.textures) {
                const char* layoutName = t.layout == ostrel::RenderTextureLayout::SHADER_READ   ? ":shaderRead"
                                         : t.layout == ostrel::RenderTextureLayout::COLOR_WRITE ? ":colorWrite"
                                         : t.layout == ostrel::RenderTextureLayout::DEPTH_WRITE ? ":depthWrite"
                                         : t.layout == ostrel::RenderTextureLayout::DEPTH_READ  ? ":depthRead"
                                                                                                : ":other";
                text += ' ' + describe(f, t.texture) + layoutName;
            }
            text += ")";
        } else if (call == "setFramebuffer") {
            text += '(' + describe(f, list.framebuffers[framebuffer++]) + ')';
        } else if (call == "setPipeline") {
            text += '(' + describe(f, list.pipelines[pipeline++]) + ')';
        } else if (call == "setGraphicsPipelineLayout" || call == "setComputePipelineLayout") {
            // Graphics and compute layouts share one vector and therefore one cursor; the set
            // binds, draws and clears below are shared in the same way.
            text += '(' + describe(f, list.layouts[layout++]) + ')';
        } else if (call == "setGraphicsDescriptorSet" || call == "setComputeDescriptorSet") {
            const auto& b = list.setBinds[bind++];
            text += '(' + describe(f, b.set) + ", " + std::to_string(b.index) + ')';
        } else if (call == "drawInstanced" || call == "drawIndexedInstanced") {
            const auto& d = list.draws[drawCall++];
            // Shows the first and third recorded numbers, so 6 and 0 read "(6 from 0)".
            text += '(' + std::to_string(d[0]) + " from " + std::to_string(d[2]) + ')';
        } else if (call == "clearColor" || call == "clearDepthStencil") {
            text += '(' + std::to_string(list.clearRects[clear++].size()) + " rects)";
        } else if (call == "dispatch") {
            const auto& d = list.dispatches[dispatch++];
            text += '(' + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]) + ')';
        }
        // A call with no branch above is kept as its bare name, so an unexpected call still breaks
        // a comparison of the whole sequence.
        out.push_back(text);
    }
    return out;
}

} // namespace lumo_test
