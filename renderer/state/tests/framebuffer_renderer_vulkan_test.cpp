// The framebuffer renderer end to end on lavapipe with the validation layers: a synthetic workload
// of one pair (a fill over the whole frame, two flat-shaded RDP triangles and a copy-mode texture
// rectangle of a CI4 texture uploaded through the real texture cache) drawn into real render
// targets and read back. The reference is this project's own: the fill and the triangles'
// interiors are exact; the pixels next to a shape's edge may hold either side (coverage there is
// the rasteriser's); the texture rectangle shows one texel a pixel exactly, in copy mode (point
// sampled) and in one cycle with the bilinear filter (a 1:1 rectangle's pixels carry whole texel
// coordinates, where the filter takes one texel). The ubershader and the specialised pipelines must
// give the same pixels.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "lumo/buffer_uploader.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/render_target.h"
#include "lumo/render_worker.h"
#include "lumo/texture_cache.h"
#include "lumo/workload.h"
#include "texture_decode_reference.h"
#include "vulkan_test_support.h"

namespace {

using namespace Lumo;
using namespace ostrel;

constexpr uint32_t Width = 64;
constexpr uint32_t Height = 48;
constexpr uint64_t TextureHash = 0xC14C14C14ull;
constexpr uint32_t TextureSize = 16;
constexpr int32_t RectLeft = 36, RectTop = 20; // the texture rectangle's upper-left pixel
constexpr uint32_t NoOrigin = 2048;

using Pixel = std::array<uint8_t, 4>;

// A colour combiner of one cycle whose colour and alpha are the shade.
constexpr uint32_t ShadeCombineH = (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9);
constexpr uint32_t ShadeCombineL = (15u << 28) | (4u << 15) | (7u << 12) | (4u << 9);
// One cycle whose colour and alpha are texel 0.
constexpr uint32_t TexelCombineH = (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9);
constexpr uint32_t TexelCombineL = (15u << 28) | (1u << 15) | (7u << 12) | (1u << 9);
constexpr uint32_t CycleCopy = 2u << 20;
constexpr uint32_t CycleFill = 3u << 20;
constexpr uint32_t FilterBilinear = 2u << 12;

// How the texture rectangle is drawn.
enum class RectMode { Copy, Bilinear };

// RGBA5551 of the fill, and what it expands to.
constexpr uint16_t FillColor = (6u << 11) | (12u << 6) | (20u << 1) | 1u;
Pixel expanded5551(uint16_t c) {
    const auto e = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    return {e((c >> 11) & 31), e((c >> 6) & 31), e((c >> 1) & 31), uint8_t((c & 1) * 255)};
}

struct Triangle {
    float x[3], y[3]; // console pixels
    Pixel color;
};
const Triangle Triangles[2] = {
    {{4.0f, 30.0f, 6.0f}, {4.0f, 10.0f, 40.0f}, {200, 40, 40, 255}},
    {{20.0f, 60.0f, 44.0f}, {44.0f, 30.0f, 6.0f}, {30, 180, 90, 255}},
};

// Which side of the edge a->b a point lies on (twice the signed area).
float edge(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// 1 inside by more than a pixel, 0 outside by more than a pixel, -1 near an edge.
int insideTriangle(const Triangle& t, float px, float py) {
    const float area = edge(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2]);
    bool inside = true, near = false;
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        const float e = edge(t.x[i], t.y[i], t.x[j], t.y[j], px, py) * (area < 0 ? -1.0f : 1.0f);
        const float length = std::hypot(t.x[j] - t.x[i], t.y[j] - t.y[i]);
        const float distance = e / length;
        if (distance < 1.0f && distance > -1.0f) near = true;
        if (distance < 0.0f) inside = false;
    }
    if (near) return -1;
    return inside ? 1 : 0;
}

// The TMEM of the CI4 texture: random indices, palette 3 with every entry opaque.
lumo_test::Tmem makeTmem() {
    lumo_test::Tmem tmem{};
    uint32_t seed = 12345;
    for (uint8_t& b : tmem) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (uint32_t n = 0; n < 16; n++) tmem[2048 + (3u << 7) + (n << 3) + 1] |= 1;
    return tmem;
}

class FrameRendererOnLavapipe : public vktest::VulkanDeviceSuite {
protected:
    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        RenderDevice& d = *device();
        ASSERT_FALSE(d.getCapabilities().descriptorIndexing); // lavapipe: the per-draw texture sets
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(*vulkanInterface(), d);
        library->setupMultisamplingShaders(*vulkanInterface(), d, multisampling);
        rasterCache = std::make_unique<RasterShaderCache>(1, 2);
        rasterCache->setup(d, RenderShaderFormat::SPIRV, *library, multisampling);
        rasterCache->getUber()->waitForPipelineCreation();
        worker = std::make_unique<RenderWorker>(&d, "Framebuffer", RenderCommandListType::DIRECT);
        direct = std::make_unique<RenderWorker>(&d, "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(&d, "Texture Copy", RenderCommandListType::COPY);
        textureCache = std::make_unique<TextureCache>(direct.get(), copy.get(), 0, library.get());
        tmem = makeTmem();
        TileDescriptor tile;
        tile.fmt = 2; // CI
        tile.siz = 0; // 4-bit
        tile.line = 1;
        tile.palette = 3;
        textureCache->queueGPUUploadTMEM(TextureHash, 0, tmem.data(), tmem.size(), TextureSize, TextureSize, 0x8000,
                                         tile, true);
        textureCache->waitForGPUUploads();
    }

    void TearDown() override {
        textureCache.reset();
        copy.reset();
        direct.reset();
        worker.reset();
        if (rasterCache != nullptr) {
            rasterCache->discardQueue();
            rasterCache->clearShaders();
        }
        rasterCache.reset();
        library.reset();
        VulkanDeviceSuite::TearDown();
    }

    static DrawCall baseDrawCall(uint32_t id) {
        DrawCall drawCall;
        drawCall.id = id;
        drawCall.scissor = FixedRect(0, 0, Width * 4, Height * 4);
        drawCall.scissorLeftOrigin = drawCall.scissorRightOrigin = NoOrigin;
        return drawCall;
    }

    void addDrawCall(Workload& workload, uint32_t projectionType, DrawCall drawCall) {
        FramebufferPair& pair = workload.fbPairs[0];
        if (!pair.lastProjectionMatches(0, projectionType)) pair.addProjection(0, projectionType);
        const bool copy = drawCall.otherModeH == CycleCopy;
        const bool texel = (drawCall.otherModeH & FilterBilinear) != 0;
        drawCall.shaderDesc = {copy ? 0u : (texel ? TexelCombineL : ShadeCombineL),
                               copy ? 0u : (texel ? TexelCombineH : ShadeCombineH), drawCall.otherModeL,
                               drawCall.otherModeH, 0};
        drawCall.combine = (uint64_t(drawCall.shaderDesc.ccH) << 32) | drawCall.shaderDesc.ccL;
        workload.drawData.rdpParams.emplace_back();
        workload.drawData.renderParams.push_back(drawCall.shaderDesc);
        pair.addDrawCall(drawCall);
        workload.drawCallCount++;
    }

    void pushVertex(Workload& workload, float x, float y, float s, float t, const Pixel& color) {
        DrawData& data = workload.drawData;
        data.rawPosFloats.insert(data.rawPosFloats.end(), {x, y, 0.0f, 1.0f});
        data.rawTcFloats.insert(data.rawTcFloats.end(), {s, t});
        for (uint8_t c : color) data.rawColFloats.push_back(float(c) / 255.0f);
    }

    // The synthetic frame: one pair of a 16-bit colour image, in draw order a fill over everything,
    // the two triangles and the texture rectangle.
    void fillWorkload(Workload& workload, RectMode mode) {
        workload.reset();
        workload.addFramebufferPair(0x100000, 0, 2, Width, 0x200000);
        FramebufferPair& pair = workload.fbPairs[0];
        pair.drawArea = FixedRect(0, 0, Width * 4, Height * 4);

        DrawCall fill = baseDrawCall(0);
        fill.otherModeH = CycleFill;
        fill.fillColor = (uint32_t(FillColor) << 16) | FillColor;
        fill.rect = FixedRect(0, 0, Width * 4, Height * 4);
        fill.triangleCount = 2;
        addDrawCall(workload, Projection::Rectangles, fill);

        for (uint32_t i = 0; i < 2; i++) {
            DrawCall drawCall = baseDrawCall(1 + i);
            drawCall.triangleCount = 1;
            drawCall.rawVertexStart = uint32_t(workload.drawData.rawPosFloats.size() / 4);
            const Triangle& t = Triangles[i];
            for (int v = 0; v < 3; v++) pushVertex(workload, t.x[v], t.y[v], 0.0f, 0.0f, t.color);
            addDrawCall(workload, Projection::Triangles, drawCall);
        }

        DrawCall rect = baseDrawCall(3);
        rect.otherModeH = mode == RectMode::Copy ? CycleCopy : FilterBilinear;
        rect.rect = FixedRect(RectLeft * 4, RectTop * 4, (RectLeft + TextureSize) * 4, (RectTop + TextureSize) * 4);
        rect.triangleCount = 2;
        rect.rawVertexStart = uint32_t(workload.drawData.rawPosFloats.size() / 4);
        rect.tileIndex = 0;
        rect.tileCount = 1;
        // The unit square, texel coordinates at its corners, in two triangles.
        const float n = float(TextureSize);
        const float corners[6][4] = {{-1, 1, 0, 0}, {1, 1, n, 0},  {-1, -1, 0, n},
                                     {1, 1, n, 0},  {1, -1, n, n}, {-1, -1, 0, n}};
        for (const auto& c : corners) pushVertex(workload, c[0], c[1], c[2], c[3], {255, 255, 255, 255});
        addDrawCall(workload, Projection::Rectangles, rect);

        DrawTile drawTile;
        drawTile.valid = true;
        drawTile.hash = TextureHash;
        workload.drawData.drawTiles.push_back(drawTile);
        workload.drawData.gpuTiles.emplace_back();
        workload.drawData.rdpTiles.emplace_back();
        workload.setUploadRangeEnds();
    }

    // Waits until every draw's description has its specialised shader.
    void specialise(const Workload& workload) {
        for (const RenderParams& desc : workload.drawData.renderParams) rasterCache->submit(desc);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (const RenderParams& desc : workload.drawData.renderParams) {
            if ((desc.omH & CycleFill) == CycleFill) continue;
            while (rasterCache->getGPUShader(desc) == nullptr && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_NE(rasterCache->getGPUShader(desc), nullptr);
        }
    }

    // One rendering pass of the frame into fresh targets; the colour target's pixels.
    std::vector<Pixel> drawFrame(bool ubershadersOnly, RectMode mode = RectMode::Copy) {
        RenderDevice& d = *device();
        auto workload = std::make_unique<Workload>();
        fillWorkload(*workload, mode);
        if (!ubershadersOnly) specialise(*workload);
        BufferUploader workloadUploader(&d);
        workload->submitUploads(&d, workloadUploader);
        workload->ensureOutputBuffers(&d);

        RenderCommandList& list = *worker->commandList;
        list.begin();
        RenderTarget color(0x100000, RenderTargetKey::Color, multisampling, false);
        RenderTarget depth(0x200000, RenderTargetKey::Depth, multisampling, false);
        color.resize(*worker, Width, Height);
        depth.resize(*worker, Width, Height);
        color.clearColor(*worker);
        depth.clearDepth(*worker);
        RenderFramebufferCache framebuffers;
        const RenderFramebufferCache::Entry* entry = framebuffers.get(d, &color, &depth);
        EXPECT_NE(entry, nullptr);

        FramebufferManager framebufferManager;
        FramebufferRenderer renderer(worker.get(), library.get());
        renderer.beginFrame(worker.get(), 0, workload->ditherNoiseStrength, multisampling);
        FramebufferRenderer::DrawParams params;
        params.worker = worker.get();
        params.framebuffer = entry;
        params.workload = workload.get();
        params.pairIndex = 0;
        params.nativeWidth = Width;
        params.targetWidth = Width;
        params.targetHeight = Height;
        params.rasterShaderCache = rasterCache.get();
        params.ubershadersOnly = ubershadersOnly ? 1 : 0;
        renderer.recordFramebufferPair(params);
        textureCache->waitForGPUUploads();
        renderer.syncTextureCache(*textureCache);
        DrawData& data = workload->drawData;
        renderer.resolveTileTextures(data.drawTiles.data(), data.drawTiles.size(), data.gpuTiles.data(),
                                     framebufferManager, *textureCache, 1);
        renderer.uploadFrameData(worker.get(), *workload);
        renderer.recordUploads(worker.get(), {&workloadUploader}, nullptr, nullptr, workload.get());
        renderer.drawFramebufferPair(worker.get(), 0);

        auto readback = vktest::makeBuffer(d, uint64_t(Width) * Height * 4, RenderHeapType::READBACK, 0);
        vktest::recordReadback(list, color.texture.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, Width, Height);
        list.end();
        renderer.waitForUploads();
        worker->execute();
        worker->wait();
        std::vector<Pixel> pixels(size_t(Width) * Height);
        std::memcpy(pixels.data(), readback->map(), pixels.size() * 4);
        readback->unmap();
        return pixels;
    }

    // What the frame must show; null where either side of an edge will do.
    std::vector<std::optional<Pixel>> reference() const {
        const std::vector<uint8_t> texels =
            lumo_test::decodeTextureReference(tmem, TextureDecodeCB{{TextureSize, TextureSize}, 2, 0, 0, 8, 0x8000, 3});
        const auto texel = [&](int32_t s, int32_t t) {
            s = (s + int32_t(TextureSize)) % int32_t(TextureSize);
            t = (t + int32_t(TextureSize)) % int32_t(TextureSize);
            const uint8_t* p = &texels[(size_t(t) * TextureSize + size_t(s)) * 4];
            return std::array<int32_t, 4>{p[0], p[1], p[2], p[3]};
        };
        std::vector<std::optional<Pixel>> expected(size_t(Width) * Height);
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                std::optional<Pixel> value = expanded5551(FillColor);
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                for (const Triangle& t : Triangles) {
                    const int inside = insideTriangle(t, px - 0.5f, py - 0.5f);
                    if (inside == 1) value = t.color;
                    if (inside == -1) value.reset();
                }
                const int32_t rx = int32_t(x) - RectLeft, ry = int32_t(y) - RectTop;
                if (rx >= 0 && ry >= 0 && rx < int32_t(TextureSize) && ry < int32_t(TextureSize)) {
                    const auto t = texel(rx, ry);
                    value = Pixel{uint8_t(t[0]), uint8_t(t[1]), uint8_t(t[2]), uint8_t(t[3])};
                }
                expected[size_t(y) * Width + x] = value;
            }
        }
        return expected;
    }

    RenderMultisampling multisampling;
    lumo_test::Tmem tmem{};
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCache> rasterCache;
    std::unique_ptr<RenderWorker> worker, direct, copy;
    std::unique_ptr<TextureCache> textureCache;
};

TEST_F(FrameRendererOnLavapipe, UbershaderFrameMatchesTheReference) {
    const auto expected = reference();
    for (const RectMode mode : {RectMode::Copy, RectMode::Bilinear}) {
        SCOPED_TRACE(mode == RectMode::Copy ? "copy mode" : "bilinear");
        const std::vector<Pixel> pixels = drawFrame(true, mode);
        uint32_t compared = 0, mismatches = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const auto& want = expected[size_t(y) * Width + x];
                if (!want.has_value()) continue;
                compared++;
                const Pixel& got = pixels[size_t(y) * Width + x];
                if (got != *want && mismatches++ < 10) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << " " << int(got[1]) << " "
                                  << int(got[2]) << " " << int(got[3]) << ", expected " << int((*want)[0]) << " "
                                  << int((*want)[1]) << " " << int((*want)[2]) << " " << int((*want)[3]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(compared, Width * Height * 3 / 4);
    }
}

TEST_F(FrameRendererOnLavapipe, SpecialisedPipelinesDrawTheSamePixelsAsTheUbershader) {
    for (const RectMode mode : {RectMode::Copy, RectMode::Bilinear}) {
        SCOPED_TRACE(mode == RectMode::Copy ? "copy mode" : "bilinear");
        const std::vector<Pixel> uber = drawFrame(true, mode);
        const std::vector<Pixel> specialised = drawFrame(false, mode);
        uint32_t differences = 0;
        for (size_t i = 0; i < uber.size(); i++) {
            if (uber[i] != specialised[i] && differences++ < 10) {
                ADD_FAILURE() << "pixel (" << i % Width << ", " << i / Width << ") differs";
            }
        }
        EXPECT_EQ(differences, 0u);
    }
}

} // namespace
