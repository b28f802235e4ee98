// RSP triangles from a display list to pixels, on lavapipe with the validation layers: the
// interpreter and the State record a frame (a fill, then two triangles through the viewport and
// matrices of the display list) and hand it over at the end of the frame; the test then does what the
// workload thread does with it (uploads, the transform upload sets, the vertex pass, pair
// recording and drawing) into real targets, and reads back where the triangles landed, their
// depth and the processed positions. Expected places come from the projection worked out here:
// clip space by the matrix, the viewport to console pixels, then the resolution scale (and, on a
// wider target, the stretch of a full-width view); pixels within a pixel of an edge may hold
// either side.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "harness/display_list_encoder.h"
#include "lavapipe_frame_support.h"
#include "lumo/buffer_uploader.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/draw_descriptor_sets.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/gbi.h"
#include "lumo/rsp.h"
#include "lumo/state.h"
#include "lumo/upload_sets.h"
#include "lumo/workload_queue.h"

namespace {

using namespace Lumo;
namespace g = harness::gbi;
using namespace lumo_test;

constexpr uint32_t NativeWidth = 160;
constexpr uint32_t NativeHeight = 120;
constexpr uint32_t RdramSize = 0x800000;
constexpr uint32_t ColorImage = 0x100000;
constexpr uint32_t DepthImage = 0x140000;
constexpr uint32_t ListAddress = 0x200000;
constexpr uint32_t ViewportAddress = 0x210000;
constexpr uint32_t ProjectionAddress = 0x210100;
constexpr uint32_t ModelViewAddress = 0x210200;
constexpr uint32_t VertexAddress = 0x210300;

constexpr uint32_t CycleOne = 0u << 20;
constexpr uint32_t DepthCompare = 0x10;
constexpr uint32_t DepthUpdate = 0x20;
// F3DEX2 geometry mode: depth buffer, shading from the vertex colours, smooth.
constexpr uint32_t GZBuffer = 0x1;
constexpr uint32_t GShade = 0x4;
constexpr uint32_t GShadingSmooth = 0x200000;

using Matrix = std::array<std::array<float, 4>, 4>;

struct Vertex {
    int16_t x, y, z; // model space
};
struct Triangle {
    Vertex v[3];
    Pixel color;
};

// One frame to draw: the projection and two triangles, at a resolution scale onto a target of an
// aspect ratio.
struct Scene {
    const char* name;
    Matrix projection;
    Triangle triangles[2];
    float scaleX, scaleY;
    float targetAspect;
};

// Takes console pixels (x right, y down, z toward the viewer) to clip space over the 160 x 120 frame.
const Matrix PixelProjection = {
    {{2.0f / NativeWidth, 0, 0, 0}, {0, -2.0f / NativeHeight, 0, 0}, {0, 0, 1.0f / 128.0f, 0}, {-1, 1, 0, 1}}};

// A perspective of 90 degrees vertically at 4:3, near 10 and far 1000: the camera looks down -z.
Matrix perspective() {
    const float n = 10.0f, f = 1000.0f, aspect = 4.0f / 3.0f;
    return {{{1.0f / aspect, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, (n + f) / (n - f), -1}, {0, 0, 2 * n * f / (n - f), 0}}};
}

const Triangle PixelTriangles[2] = {
    {{{10, 8, 0}, {75, 25, 0}, {15, 100, 0}}, {200, 40, 40, 255}},
    {{{50, 110, -20}, {150, 75, -20}, {110, 15, -20}}, {30, 180, 90, 255}},
};
// At depths 100 to 400 in front of the camera: each corner has its own w.
const Triangle DeepTriangles[2] = {
    {{{-60, 50, -100}, {150, 40, -200}, {-40, -280, -400}}, {200, 40, 40, 255}},
    {{{100, -20, -150}, {160, -100, -150}, {20, -90, -300}}, {30, 180, 90, 255}},
};

const Scene Scenes[] = {
    {"orthographic at twice the console resolution",
     PixelProjection,
     {PixelTriangles[0], PixelTriangles[1]},
     2,
     2,
     4.0f / 3.0f},
    {"perspective at three times the console resolution",
     perspective(),
     {DeepTriangles[0], DeepTriangles[1]},
     3,
     3,
     4.0f / 3.0f},
    {"orthographic on a 16:9 target", PixelProjection, {PixelTriangles[0], PixelTriangles[1]}, 4, 3, 16.0f / 9.0f},
};

std::array<float, 4> clipOf(const Matrix& m, const Vertex& v) {
    const float p[4] = {float(v.x), float(v.y), float(v.z), 1.0f};
    std::array<float, 4> r{};
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 4; k++) r[c] += p[k] * m[k][c];
    }
    return r;
}

// Where a corner must land on the target: x and y in target pixels, z the depth.
struct Placed {
    float x, y, z, w;
};
Placed placed(const Scene& s, const Vertex& v) {
    const std::array<float, 4> clip = clipOf(s.projection, v);
    float nx = clip[0] / clip[3];
    const float ny = clip[1] / clip[3];
    // A full-width view without an origin is widened to the target's aspect ratio and stretched.
    nx /= s.targetAspect / (4.0f / 3.0f);
    const float consoleY = -ny * (NativeHeight / 2.0f) + NativeHeight / 2.0f;
    const float width = s.scaleX * NativeWidth;
    // The viewport's depth: 511/1024 of the normalised depth around 511/1024.
    const float z = clip[2] / clip[3] * (511.0f / 1024.0f) + 511.0f / 1024.0f;
    // Every draw sits half a target pixel right and down of its console place.
    return {(nx + 1.0f) / 2.0f * width + 0.5f, consoleY * s.scaleY + 0.5f, z, clip[3]};
}

// 1 inside by more than a pixel, 0 outside by more than a pixel, -1 near an edge; the barycentric
// weights of the point.
int insideTriangle(const Placed (&t)[3], float px, float py, float (&weights)[3]) {
    const float area = edge(t[0].x, t[0].y, t[1].x, t[1].y, t[2].x, t[2].y);
    bool inside = true, near = false;
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        const float e = edge(t[i].x, t[i].y, t[j].x, t[j].y, px, py);
        weights[(i + 2) % 3] = e / area;
        const float distance = e * (area < 0 ? -1.0f : 1.0f) / std::hypot(t[j].x - t[i].x, t[j].y - t[i].y);
        if (distance < 1.0f && distance > -1.0f) near = true;
        if (distance < 0.0f) inside = false;
    }
    if (near) return -1;
    return inside ? 1 : 0;
}

struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<Pixel> color;
    std::vector<float> depth;
    std::vector<std::array<float, 4>> positions; // the vertex pass's output, per RSP vertex
};

class RspPlacementOnLavapipe : public FrameRendererSuite, public ::testing::WithParamInterface<size_t> {
protected:
    RspPlacementOnLavapipe() : FrameRendererSuite(1) {}

    // The scene's display list: a fill over the frame, the viewport and matrices, both triangles.
    void plantScene(const Scene& s) {
        const auto q = [](uint32_t v) { return uint8_t(v >> 8); };
        const auto r = [](uint32_t v) { return uint8_t(v); };
        const uint32_t sx = NativeWidth * 2, sy = NativeHeight * 2, sz = 0x1FF;
        g::write_console_bytes(
            rdram.data(), ViewportAddress,
            {q(sx), r(sx), q(sy), r(sy), q(sz), r(sz), 0, 0, q(sx), r(sx), q(sy), r(sy), q(sz), r(sz), 0, 0});
        g::write_matrix_s15_16(rdram.data(), ProjectionAddress, s.projection);
        g::write_matrix_s15_16(rdram.data(), ModelViewAddress,
                               {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        for (uint32_t t = 0; t < 2; t++) {
            for (uint32_t v = 0; v < 3; v++) {
                const Vertex& p = s.triangles[t].v[v];
                g::write_vertex(rdram.data(), VertexAddress + 16 * (3 * t + v), p.x, p.y, p.z, 0, 0,
                                s.triangles[t].color);
            }
        }
        g::ListWriter list(rdram.data(), ListAddress);
        list.add({
            g::rdp::setColorImage(0, 2, NativeWidth, ColorImage),
            g::rdp::setDepthImage(DepthImage),
            g::rdp::setScissor(0, 0, 0, NativeWidth << 2, NativeHeight << 2),
            g::rdp::setOtherModes(CycleFill, 0),
            g::rdp::setFillColor((uint32_t(FillColor) << 16) | FillColor),
            g::rdp::fillRect(0, 0, (NativeWidth - 1) << 2, (NativeHeight - 1) << 2),
            g::rdp::pipeSync(),
            g::rdp::setOtherModes(CycleOne, DepthCompare | DepthUpdate),
            g::rdp::setCombine(ShadeCombineH, ShadeCombineL),
            g::f3dex2::geometryMode(0xFFFFFF, GZBuffer | GShade | GShadingSmooth),
            g::f3dex2::movemem(8, 0, 16, ViewportAddress),
            g::f3dex2::mtx(ProjectionAddress, 4 | 2), // projection, load
            g::f3dex2::mtx(ModelViewAddress, 2),      // model view, load
            g::f3dex2::vtx(VertexAddress, 6, 0),
            g::f3dex2::tri2(0, 1, 2, 3, 4, 5),
            g::f3dex2::enddl(),
        });
    }

    // Records the scene through the interpreter and the State; the workload handed over at the end
    // of the frame (what the full sync does).
    Workload& recordScene(const Scene& s) {
        state.rdramSize = RdramSize;
        state.ext.interpreter = &interpreter;
        interpreter.setState(&state);
        ExternalContext context = state.ext;
        context.workloadQueue = &queue;
        state.setup(context);
        buildGBI(gbi, GBIFamilyF3DEX2);
        interpreter.currentGBI = &gbi;
        state.rsp->setGBI(gbi);
        plantScene(s);
        interpreter.processDisplayLists(ListAddress, rdram.data() + ListAddress);
        state.submitFrameWorkload();
        return queue.workload(0);
    }

    // What the workload thread does with the frame, into fresh targets; read back.
    Frame drawScene(const Scene& s, Workload& workload) {
        ostrel::RenderDevice& d = *device();
        Frame frame;
        frame.width = uint32_t(std::lround(s.scaleX * NativeWidth));
        frame.height = uint32_t(std::lround(s.scaleY * NativeHeight));

        BufferUploader uploader(&d);
        workload.setUploadRangeEnds();
        workload.submitUploads(&d, uploader);
        workload.ensureOutputBuffers(&d);
        // The game's transforms, with the aspect-ratio correction of a wider target.
        UploadSet world(UploadSet::WorldTransforms), viewProj(UploadSet::ViewProjTransforms);
        auto worldUploader = std::make_unique<BufferUploader>(&d);
        auto viewProjUploader = std::make_unique<BufferUploader>(&d);
        const std::vector<BufferUploader*> uploaders = {&uploader, worldUploader.get(), viewProjUploader.get()};
        world.setUp(std::move(worldUploader));
        viewProj.setUp(std::move(viewProjUploader));
        // The frame record groups the projections, which the correction walks.
        const uint32_t listed = 0;
        InterpolationFrame record;
        record.set(WorkloadSlots(&workload, 1), &listed, 1);
        WorkloadProcessing processing;
        processing.device = &d;
        processing.workloads = WorkloadSlots(&workload, 1);
        processing.current = &record;
        processing.workloadList = std::span<const uint32_t>(&listed, 1);
        processing.aspectScale = s.targetAspect / (4.0f / 3.0f);
        for (UploadSet* set : {&world, &viewProj}) {
            set->fill(processing);
            set->upload(processing);
        }
        DrawDescriptorSets vertexPass(d);
        vertexPass.update(workload, 0.0f, 1.0f);

        ostrel::RenderCommandList& list = *worker->commandList;
        list.begin();
        RenderTarget color(ColorImage, RenderTargetKey::Color, multisampling, false);
        RenderTarget depth(DepthImage, RenderTargetKey::Depth, multisampling, false);
        color.resize(*worker, frame.width, frame.height);
        depth.resize(*worker, frame.width, frame.height);
        color.clearColor(*worker);
        depth.clearDepth(*worker);
        RenderFramebufferCache framebuffers;
        const RenderFramebufferCache::Entry* entry = framebuffers.get(d, &color, &depth);
        EXPECT_NE(entry, nullptr);

        FramebufferRenderer renderer(worker.get(), library.get());
        renderer.beginFrame(worker.get(), 0, workload.ditherNoiseStrength, multisampling);
        FramebufferRenderer::DrawParams params;
        params.worker = worker.get();
        params.framebuffer = entry;
        params.workload = &workload;
        params.pairIndex = 0;
        params.nativeWidth = NativeWidth;
        params.targetWidth = frame.width;
        params.targetHeight = frame.height;
        params.resolutionScale = {s.scaleX, s.scaleY, 1.0f, 1.0f};
        params.nativeAspect = 4.0f / 3.0f;
        params.targetAspect = s.targetAspect;
        params.rasterShaderCache = rasterCache.get();
        params.ubershadersOnly = 1;
        renderer.recordFramebufferPair(params);
        renderer.uploadFrameData(worker.get(), workload);
        renderer.recordUploads(worker.get(), uploaders, &vertexPass, nullptr, &workload);
        renderer.drawFramebufferPair(worker.get(), 0);

        const uint64_t pixels = uint64_t(frame.width) * frame.height;
        auto colorReadback = ostrel::vktest::makeBuffer(d, pixels * 4, ostrel::RenderHeapType::READBACK, 0);
        auto depthReadback = ostrel::vktest::makeBuffer(d, pixels * 4, ostrel::RenderHeapType::READBACK, 0);
        const uint64_t vertices = workload.drawData.worldIndices.size();
        auto positionReadback = ostrel::vktest::makeBuffer(d, vertices * 16, ostrel::RenderHeapType::READBACK, 0);
        ostrel::vktest::recordReadback(list, color.texture.get(), colorReadback.get(),
                                       ostrel::RenderFormat::R8G8B8A8_UNORM, frame.width, frame.height);
        ostrel::vktest::recordReadback(list, depth.texture.get(), depthReadback.get(),
                                       RenderTarget::depthBufferFormat(), frame.width, frame.height);
        ostrel::RenderBufferBarrier toCopy{workload.outputBuffers[Workload::ScreenPos].buffer.get(),
                                           ostrel::RenderBufferAccess::READ};
        list.barriers(ostrel::RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        list.copyBufferRegion({positionReadback.get(), 0}, {toCopy.buffer, 0}, vertices * 16);
        list.end();
        renderer.waitForUploads();
        worker->execute();
        worker->wait();

        frame.color.resize(pixels);
        std::memcpy(frame.color.data(), colorReadback->map(), pixels * 4);
        colorReadback->unmap();
        frame.depth.resize(pixels);
        std::memcpy(frame.depth.data(), depthReadback->map(), pixels * 4);
        depthReadback->unmap();
        frame.positions.resize(vertices);
        std::memcpy(frame.positions.data(), positionReadback->map(), vertices * 16);
        positionReadback->unmap();
        return frame;
    }

    std::vector<uint8_t> rdram = std::vector<uint8_t>(RdramSize);
    uint32_t mi = 0;
    WorkloadQueue queue;
    State state{rdram.data(), &mi, nullptr};
    DisplayListInterpreter interpreter{GBIDatabase{}};
    GBI gbi;
};

TEST_P(RspPlacementOnLavapipe, TrianglesLandWhereTheirProjectionAndViewportPutThem) {
    const Pixel fill = expanded5551(FillColor);
    {
        const Scene& s = Scenes[GetParam()];
        SCOPED_TRACE(s.name);
        Workload& workload = recordScene(s);
        ASSERT_EQ(workload.fbPairCount, 1u);
        ASSERT_EQ(workload.drawData.worldIndices.size(), 6u);
        const Frame frame = drawScene(s, workload);

        // The vertex pass keeps console pixels, the viewport's depth and the clip-space w.
        for (uint32_t t = 0; t < 2; t++) {
            for (uint32_t v = 0; v < 3; v++) {
                const Vertex& p = s.triangles[t].v[v];
                const std::array<float, 4> clip = clipOf(s.projection, p);
                const std::array<float, 4>& got = frame.positions[3 * t + v];
                EXPECT_NEAR(got[3], clip[3], 1e-3f * std::fabs(clip[3])) << "corner " << 3 * t + v;
                EXPECT_GE(got[2], 0.0f);
                EXPECT_LE(got[2], 1.0f);
            }
        }

        Placed corners[2][3];
        for (uint32_t t = 0; t < 2; t++) {
            for (uint32_t v = 0; v < 3; v++) corners[t][v] = placed(s, s.triangles[t].v[v]);
        }
        // The fill is a rectangle: on a wider target it keeps the console frame's aspect ratio,
        // centred (the 3D view is what is stretched); beside it only the triangles are checked.
        const float frameWidth = s.scaleY * NativeWidth;
        const float frameLeft = (float(frame.width) - frameWidth) / 2.0f;
        uint32_t mismatches = 0, covered = 0, compared = 0;
        for (uint32_t y = 0; y < frame.height; y++) {
            for (uint32_t x = 0; x < frame.width; x++) {
                const bool besideFill = float(x) < frameLeft || float(x) >= frameLeft + frameWidth;
                // A pixel on a triangle's edge could go either way and is not compared.
                bool decided = true;
                Pixel want = fill;
                float wantDepth = 1.0f;
                for (uint32_t t = 0; t < 2 && decided; t++) {
                    float weights[3];
                    const int inside = insideTriangle(corners[t], float(x) + 0.5f, float(y) + 0.5f, weights);
                    // Normalised depth runs linearly over the screen; the nearer triangle wins.
                    const float z =
                        weights[0] * corners[t][0].z + weights[1] * corners[t][1].z + weights[2] * corners[t][2].z;
                    if (inside == 1 && z < wantDepth) {
                        want = s.triangles[t].color;
                        wantDepth = z;
                    } else if (inside == -1) {
                        decided = false;
                    }
                }
                if (!decided || (besideFill && want == fill)) continue;
                compared++;
                const size_t i = size_t(y) * frame.width + x;
                if (want != fill) covered++;
                const bool sameColor = frame.color[i] == want;
                const bool sameDepth = std::fabs(frame.depth[i] - wantDepth) < 2e-3f;
                if ((!sameColor || !sameDepth) && mismatches++ < 8) {
                    const Pixel& got = frame.color[i];
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << " " << int(got[1]) << " "
                                  << int(got[2]) << " " << int(got[3]) << " at depth " << frame.depth[i]
                                  << ", expected " << int(want[0]) << " " << int(want[1]) << " " << int(want[2])
                                  << " at depth " << wantDepth;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(compared, uint32_t(float(frame.height) * frameWidth * 0.75f));
        EXPECT_GT(covered, frame.width * frame.height / 8) << "the triangles cover a good part of the frame";
    }
}

std::string sceneName(const ::testing::TestParamInfo<size_t>& info) {
    static const char* const names[] = {"Orthographic", "Perspective", "Widescreen"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Scenes, RspPlacementOnLavapipe, ::testing::Range<size_t>(0, std::size(Scenes)), sceneName);

} // namespace
