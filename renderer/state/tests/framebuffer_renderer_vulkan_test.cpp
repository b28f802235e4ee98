// The framebuffer renderer end to end on lavapipe with the validation layers: a synthetic workload
// of one pair (a fill over the whole frame, two flat-shaded RDP triangles and a texture rectangle of
// a CI4 texture uploaded through the real texture cache) drawn into real render targets and read
// back. The reference is this project's own: the fill and the triangles' interiors are exact; the
// pixels next to a shape's edge may hold either side (coverage there is the rasteriser's); the
// texture rectangle shows one texel a pixel exactly, in copy mode (point sampled) and in one cycle
// with the bilinear filter (a 1:1 rectangle's pixels carry whole texel coordinates, where the filter
// takes one texel). Further frames draw texels of alpha 0 in copy mode and through the blender, and
// rectangles larger than their tile, which the tile's clamp, mask and mirror address. The
// ubershader and the specialised pipelines must give the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "lavapipe_frame_support.h"
#include "lumo/buffer_uploader.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/texture_cache.h"
#include "lumo/workload.h"
#include "texture_decode_reference.h"

namespace {

using namespace Lumo;
using namespace ostrel;
using namespace lumo_test;
using Triangle = lumo_test::Triangle<float>;

constexpr uint32_t Width = 64;
constexpr uint32_t Height = 48;
constexpr uint64_t TextureHash = 0xC14C14C14ull;
constexpr uint64_t TranslucentHash = 0xC14A1FA0ull;
constexpr uint32_t OpaquePalette = 3, TranslucentPalette = 5;
constexpr uint32_t TextureSize = 16;
constexpr int32_t RectLeft = 36, RectTop = 20; // the texture rectangle's upper-left pixel
constexpr uint32_t NoOrigin = 2048;

// One cycle whose colour and alpha are texel 0.
constexpr uint32_t TexelCombineH = (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9);
constexpr uint32_t TexelCombineL = (15u << 28) | (1u << 15) | (7u << 12) | (1u << 9);
constexpr uint32_t FilterBilinear = 2u << 12;
// Other mode low: the threshold alpha compare; a translucent surface's blender (force blend, the
// pixel's colour over the framebuffer's by the pixel's alpha, in both cycles).
constexpr uint32_t AlphaCompare = 1u;
constexpr uint32_t TranslucentBlender = (1u << 14) | (1u << 22) | (1u << 20);
// Tile address modes of an axis.
constexpr int32_t TileWrap = 0, TileMirror = 1, TileClamp = 2;

// The tile of a texture rectangle as frame submission writes it: whole 16x16 texture, no mask (so
// clamped), no shift.
RDPTile plainTile() {
    RDPTile tile;
    tile.fmt = 2;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = float((TextureSize - 1) * 4);
    tile.cms = tile.cmt = TileClamp;
    return tile;
}

// The texture rectangle of a frame: one texture coordinate a pixel from 0 at its upper-left corner.
struct TexturedRect {
    uint32_t otherModeH = CycleCopy;
    uint32_t otherModeL = 0;
    uint64_t hash = TextureHash;
    int32_t left = RectLeft, top = RectTop;
    int32_t width = TextureSize, height = TextureSize;
    RDPTile tile = plainTile();
    float blendAlpha = 0.0f; // the alpha compare's threshold outside copy mode
    uint64_t combine = 0;    // (ccH << 32) | ccL; 0 for texel 0's colour and alpha
    uint64_t secondHash = 0; // the texture of a second tile (texel 1), 0 for none
};
const TexturedRect CopyRect{};
const TexturedRect BilinearRect{FilterBilinear};

const Triangle Triangles[2] = {
    {{4.0f, 30.0f, 6.0f}, {4.0f, 10.0f, 40.0f}, {200, 40, 40, 255}},
    {{20.0f, 60.0f, 44.0f}, {44.0f, 30.0f, 6.0f}, {30, 180, 90, 255}},
};

// The TMEM of the CI4 texture: random indices; the opaque palette with every entry opaque, the
// translucent one with every third entry of alpha 0.
lumo_test::Tmem makeTmem() {
    lumo_test::Tmem tmem{};
    uint32_t seed = 12345;
    for (uint8_t& b : tmem) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (uint32_t n = 0; n < 16; n++) {
        tmem[2048 + (OpaquePalette << 7) + (n << 3) + 1] |= 1;
        uint8_t& low = tmem[2048 + (TranslucentPalette << 7) + (n << 3) + 1];
        low = uint8_t((low & ~1u) | (n % 3 != 0 ? 1u : 0u));
    }
    return tmem;
}

// The palette colours of a texture, by texel.
struct Texels {
    std::vector<uint8_t> rgba;
    Texels(const lumo_test::Tmem& tmem, uint64_t hash) {
        const uint32_t palette = hash == TranslucentHash ? TranslucentPalette : OpaquePalette;
        rgba = lumo_test::decodeTextureReference(
            tmem, TextureDecodeCB{{TextureSize, TextureSize}, 2, 0, 0, 8, 0x8000, palette});
    }
    Pixel operator()(int32_t s, int32_t t) const {
        const uint8_t* p = &rgba[(size_t(t) * TextureSize + size_t(s)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

class FrameRendererOnLavapipe : public FrameRendererSuite {
protected:
    FrameRendererOnLavapipe() : FrameRendererSuite(1) {}

    void SetUp() override {
        FrameRendererSuite::SetUp();
        RenderDevice& d = *device();
        ASSERT_FALSE(d.getCapabilities().descriptorIndexing); // lavapipe: the per-draw texture sets
        direct = std::make_unique<RenderWorker>(&d, "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(&d, "Texture Copy", RenderCommandListType::COPY);
        textureCache = std::make_unique<TextureCache>(direct.get(), copy.get(), 0, library.get());
        tmem = makeTmem();
        for (const auto& [hash, palette] :
             {std::pair{TextureHash, OpaquePalette}, {TranslucentHash, TranslucentPalette}}) {
            TileDescriptor tile;
            tile.fmt = 2; // CI
            tile.siz = 0; // 4-bit
            tile.line = 1;
            tile.palette = uint8_t(palette);
            textureCache->queueGPUUploadTMEM(hash, 0, tmem.data(), tmem.size(), TextureSize, TextureSize, 0x8000, tile,
                                             true);
        }
        textureCache->waitForGPUUploads();
    }

    void TearDown() override {
        textureCache.reset();
        copy.reset();
        direct.reset();
        FrameRendererSuite::TearDown();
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
        // Without a combiner of its own, the draw's colour is its texel or its shade.
        if (drawCall.combine == 0 && ((drawCall.otherModeH >> 20) & 3) != 2) {
            const bool texel = drawCall.tileCount > 0;
            drawCall.combine = texel ? (uint64_t(TexelCombineH) << 32) | TexelCombineL
                                     : (uint64_t(ShadeCombineH) << 32) | ShadeCombineL;
        }
        drawCall.shaderDesc = {uint32_t(drawCall.combine), uint32_t(drawCall.combine >> 32), drawCall.otherModeL,
                               drawCall.otherModeH, 0};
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
    void fillWorkload(Workload& workload, const TexturedRect& textured) {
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
        rect.otherModeH = textured.otherModeH;
        rect.otherModeL = textured.otherModeL;
        rect.rect = FixedRect(textured.left * 4, textured.top * 4, (textured.left + textured.width) * 4,
                              (textured.top + textured.height) * 4);
        rect.triangleCount = 2;
        rect.rawVertexStart = uint32_t(workload.drawData.rawPosFloats.size() / 4);
        rect.combine = textured.combine;
        rect.tileIndex = 0;
        rect.tileCount = textured.secondHash != 0 ? 2 : 1;
        // The unit square, texel coordinates at its corners, in two triangles.
        const float w = float(textured.width), h = float(textured.height);
        const float corners[6][4] = {{-1, 1, 0, 0}, {1, 1, w, 0},  {-1, -1, 0, h},
                                     {1, 1, w, 0},  {1, -1, w, h}, {-1, -1, 0, h}};
        for (const auto& c : corners) pushVertex(workload, c[0], c[1], c[2], c[3], {255, 255, 255, 255});
        addDrawCall(workload, Projection::Rectangles, rect);
        workload.drawData.rdpParams.back().blendColor.w = textured.blendAlpha;

        for (uint32_t i = 0; i < rect.tileCount; i++) {
            DrawTile drawTile;
            drawTile.valid = true;
            drawTile.hash = i == 0 ? textured.hash : textured.secondHash;
            workload.drawData.drawTiles.push_back(drawTile);
            workload.drawData.gpuTiles.emplace_back();
            workload.drawData.rdpTiles.push_back(i == 0 ? textured.tile : plainTile());
        }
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
    std::vector<Pixel> drawFrame(bool ubershadersOnly, const TexturedRect& textured = CopyRect) {
        RenderDevice& d = *device();
        auto workload = std::make_unique<Workload>();
        fillWorkload(*workload, textured);
        if (!ubershadersOnly) specialise(*workload);
        BufferUploader workloadUploader(&d);
        workload->submitUploads(&d, workloadUploader);
        workload->ensureOutputBuffers(&d);

        worker->commandList->begin();
        PairTargets targets(*worker, multisampling, Width, Height);
        RenderFramebufferCache framebuffers;
        const RenderFramebufferCache::Entry* entry = framebuffers.get(d, &targets.color, &targets.depth);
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

        return readBackAndRun<Pixel>(*worker, targets.color.texture.get(), RenderFormat::R8G8B8A8_UNORM, Width, Height,
                                     [&] { renderer.waitForUploads(); });
    }

    // What the frame must show; null where either side of an edge will do. The rectangle's pixel
    // (x, y) from its corner shows what `shade` makes of the texture and of the pixel behind it
    // (by default texel (x, y)).
    using RectShade = std::function<std::optional<Pixel>(const Texels& texels, int32_t x, int32_t y,
                                                         const std::optional<Pixel>& behind)>;
    std::vector<std::optional<Pixel>> reference(const TexturedRect& textured = CopyRect,
                                                const RectShade& shade = nullptr) const {
        const Texels texels(tmem, textured.hash);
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
                const int32_t rx = int32_t(x) - textured.left, ry = int32_t(y) - textured.top;
                if (rx >= 0 && ry >= 0 && rx < textured.width && ry < textured.height) {
                    value = shade ? shade(texels, rx, ry, value) : texels(rx, ry);
                }
                expected[size_t(y) * Width + x] = value;
            }
        }
        return expected;
    }

    lumo_test::Tmem tmem{};
    std::unique_ptr<RenderWorker> direct, copy;
    std::unique_ptr<TextureCache> textureCache;
};

// Compares the first `channels` channels of every pixel the reference knows, each within
// `tolerance`.
void expectPixels(const std::vector<Pixel>& pixels, const std::vector<std::optional<Pixel>>& expected,
                  uint32_t channels = 4, int32_t tolerance = 0) {
    const Comparison result = compareWithReference(
        pixels, Width, expected, Width, Height, [tolerance](uint32_t, uint32_t) { return tolerance; }, 10, channels);
    EXPECT_EQ(result.mismatches, 0u);
    EXPECT_GT(result.compared, Width * Height * 3 / 4);
}

TEST_F(FrameRendererOnLavapipe, UbershaderFrameMatchesTheReference) {
    const auto expected = reference();
    for (const TexturedRect& textured : {CopyRect, BilinearRect}) {
        SCOPED_TRACE(textured.otherModeH == CycleCopy ? "copy mode" : "bilinear");
        expectPixels(drawFrame(true, textured), expected);
    }
}

// Texels of alpha 0 over the fill. Copy mode writes every texel as it is unless the alpha compare
// is on, which drops those of alpha 0; in one cycle only a blender that reads the framebuffer lets
// the fill show through them. What lands in the target's alpha is left out: without dual-source
// blending the output's alpha is the blend weight.
TEST_F(FrameRendererOnLavapipe, TexelsOfAlphaZeroShowTheFillOnlyWhereTheAlphaCompareOrTheBlenderSaysSo) {
    using TexelRule = std::optional<Pixel> (*)(const Pixel& texel, const std::optional<Pixel>& behind);
    const TexelRule asIs = [](const Pixel& texel, const std::optional<Pixel>&) { return std::optional<Pixel>(texel); };
    const TexelRule showsBehind = [](const Pixel& texel, const std::optional<Pixel>& behind) {
        return texel[3] == 0 ? behind : std::optional<Pixel>(texel);
    };
    const struct Case {
        const char* name;
        uint32_t otherModeH, otherModeL;
        float blendAlpha;
        TexelRule rule;
    } cases[] = {
        {"copy mode", CycleCopy, 0, 0.0f, asIs},
        // In copy mode the threshold plays no part: opaque texels pass even a threshold of 1.
        {"copy mode with the alpha compare", CycleCopy, AlphaCompare, 1.0f, showsBehind},
        {"one cycle, opaque", 0, 0, 0.0f, asIs},
        {"one cycle, translucent blender", 0, TranslucentBlender, 0.0f, showsBehind},
        {"one cycle, opaque with the alpha compare at 0", 0, AlphaCompare, 0.0f, asIs},
        {"one cycle, opaque with the alpha compare at 0.5", 0, AlphaCompare, 0.5f, showsBehind},
    };
    for (const Case& c : cases) {
        TexturedRect textured;
        textured.otherModeH = c.otherModeH;
        textured.otherModeL = c.otherModeL;
        textured.blendAlpha = c.blendAlpha;
        textured.hash = TranslucentHash;
        const auto expected =
            reference(textured, [&](const Texels& texels, int32_t x, int32_t y, const std::optional<Pixel>& behind) {
                return c.rule(texels(x, y), behind);
            });
        for (const bool uber : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (uber ? ", ubershader" : ", specialised"));
            expectPixels(drawFrame(uber, textured), expected, 3);
        }
    }
}

// A rectangle of 40x40 pixels over the 16x16 texture: the tile decides which texel each pixel
// reads.
TEST_F(FrameRendererOnLavapipe, RectanglesLargerThanTheirTileClampWrapAndMirrorAsTheTileSays) {
    using Axis = int32_t (*)(int32_t);
    const struct Case {
        const char* name;
        int32_t masks, cms, lrs, maskt, cmt, lrt; // masks as texel counts, corners in texels
        float uls;                                // quarter texels
        float shifts;
        Axis s, t;
        uint32_t otherModeH;
    } cases[] = {
        {"clamped to the tile's edge", 0, TileClamp, 15, 0, TileClamp, 15, 0, 1.0f,
         [](int32_t x) { return std::min(x, 15); }, [](int32_t y) { return std::min(y, 15); }, 0},
        {"clamped to a narrower tile", 0, TileClamp, 7, 0, TileClamp, 3, 0, 1.0f,
         [](int32_t x) { return std::min(x, 7); }, [](int32_t y) { return std::min(y, 3); }, 0},
        {"wrapped by the masks", 16, TileWrap, 15, 8, TileWrap, 15, 0, 1.0f, [](int32_t x) { return x % 16; },
         [](int32_t y) { return y % 8; }, 0},
        {"mirrored by the masks", 16, TileMirror, 15, 8, TileMirror, 15, 0, 1.0f,
         [](int32_t x) { return x / 16 % 2 == 0 ? x % 16 : 15 - x % 16; },
         [](int32_t y) { return y / 8 % 2 == 0 ? y % 8 : 7 - y % 8; }, 0},
        {"clamped, then mirrored", 16, TileMirror | TileClamp, 23, 4, TileClamp, 9, 0, 1.0f,
         [](int32_t x) { return std::min(x, 23) < 16 ? std::min(x, 23) : 31 - std::min(x, 23); },
         [](int32_t y) { return std::min(y, 9) % 4; }, 0},
        {"in copy mode, wrapped", 16, TileWrap, 15, 16, TileMirror, 15, 0, 1.0f, [](int32_t x) { return x % 16; },
         [](int32_t y) { return y / 16 % 2 == 0 ? y % 16 : 15 - y % 16; }, CycleCopy},
        {"offset by the origin and shifted", 0, TileClamp, 15, 0, TileClamp, 15, 16.0f, 0.5f,
         [](int32_t x) { return std::clamp(x / 2 - 4, 0, 15); }, [](int32_t y) { return std::min(y, 15); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TexturedRect textured;
        textured.otherModeH = c.otherModeH;
        textured.left = textured.top = 4;
        textured.width = textured.height = 40;
        RDPTile& tile = textured.tile;
        tile.masks = c.masks;
        tile.maskt = c.maskt;
        tile.cms = c.cms;
        tile.cmt = c.cmt;
        tile.uls = c.uls;
        tile.lrs = c.uls + float(c.lrs * 4);
        tile.lrt = float(c.lrt * 4);
        tile.shifts = c.shifts;
        const auto expected = reference(textured, [&](const Texels& texels, int32_t x, int32_t y, const auto&) {
            return std::optional<Pixel>(texels(c.s(x), c.t(y)));
        });
        for (const bool uber : {true, false}) {
            SCOPED_TRACE(uber ? "ubershader" : "specialised");
            expectPixels(drawFrame(uber, textured), expected);
        }
    }
}

// The bilinear filter's second texel is addressed through the tile as well: at half a texel a
// pixel, every other pixel is the mean of two neighbours, and past the mask's eighth texel the
// neighbour is texel 0 again (the texture itself is 16 texels wide).
TEST_F(FrameRendererOnLavapipe, TheBilinearFilterWrapsItsNeighbourAtTheMask) {
    TexturedRect textured;
    textured.otherModeH = FilterBilinear;
    textured.left = textured.top = 4;
    textured.width = 40;
    textured.tile.masks = 8;
    textured.tile.cms = TileWrap;
    textured.tile.shifts = 0.5f;
    const auto expected = reference(textured, [](const Texels& texels, int32_t x, int32_t y, const auto&) {
        const int32_t s = x / 2;
        const Pixel a = texels(s % 8, y), b = texels((s + 1) % 8, y);
        Pixel mean;
        for (int i = 0; i < 4; i++) mean[i] = uint8_t((a[i] + b[i] + 1) / 2);
        return std::optional<Pixel>(x % 2 == 0 ? a : mean);
    });
    for (const bool uber : {true, false}) {
        SCOPED_TRACE(uber ? "ubershader" : "specialised");
        expectPixels(drawFrame(uber, textured), expected, 4, 1);
    }
}

// Two cycles over two tiles: the first cycle takes texel 1 (the second tile's texture), the second
// passes it on, so the rectangle shows the second texture, not the first.
TEST_F(FrameRendererOnLavapipe, TexelOneIsTheSecondTilesTexel) {
    constexpr uint32_t Texel1CombineH = (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9) | (15u << 5) | 31u;
    constexpr uint32_t Texel1CombineL =
        (15u << 28) | (15u << 24) | (7u << 21) | (7u << 18) | (2u << 15) | (7u << 12) | (2u << 9) | (7u << 3);
    TexturedRect textured;
    textured.otherModeH = 1u << 20; // two cycles, point filter
    textured.combine = (uint64_t(Texel1CombineH) << 32) | Texel1CombineL;
    textured.secondHash = TranslucentHash;
    const auto expected = reference(textured, [&](const Texels&, int32_t x, int32_t y, const auto&) {
        return std::optional<Pixel>(Texels(tmem, TranslucentHash)(x, y));
    });
    for (const bool uber : {true, false}) {
        SCOPED_TRACE(uber ? "ubershader" : "specialised");
        expectPixels(drawFrame(uber, textured), expected, 3);
    }
}

TEST_F(FrameRendererOnLavapipe, SpecialisedPipelinesDrawTheSamePixelsAsTheUbershader) {
    for (const TexturedRect& textured : {CopyRect, BilinearRect}) {
        SCOPED_TRACE(textured.otherModeH == CycleCopy ? "copy mode" : "bilinear");
        const std::vector<Pixel> uber = drawFrame(true, textured);
        const std::vector<Pixel> specialised = drawFrame(false, textured);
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
