// What the lavapipe tests that draw a synthetic frame and read it back share: the modes and the
// fill colour of their scenes, the RGBA5551 expansion, the test of a pixel against a triangle's
// edges, the comparison of a frame with its reference, the suite with the shader library, the raster shader cache and a
// worker, the colour and depth targets of one pair, and the readback that ends a command list.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "lumo/raster_shader_cache.h"
#include "lumo/render_target.h"
#include "lumo/render_worker.h"
#include "lumo/shader_library.h"
#include "vulkan_test_support.h"

namespace lumo_test {

using Pixel = std::array<uint8_t, 4>;

// Other modes: the cycle type in bits 20-21 of the high word.
constexpr uint32_t CycleCopy = 2u << 20;
constexpr uint32_t CycleFill = 3u << 20;
// A combiner of one cycle whose colour and alpha are the shade.
constexpr uint32_t ShadeCombineH = (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9);
constexpr uint32_t ShadeCombineL = (15u << 28) | (4u << 15) | (7u << 12) | (4u << 9);

// RGBA5551 of the fill, and what it expands to.
constexpr uint16_t FillColor = (6u << 11) | (12u << 6) | (20u << 1) | 1u;
inline Pixel expanded5551(uint16_t c) {
    const auto e = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    return {e((c >> 11) & 31), e((c >> 6) & 31), e((c >> 1) & 31), uint8_t((c & 1) * 255)};
}

// A flat-coloured triangle, its corners in console pixels.
template <typename Coordinate>
struct Triangle {
    Coordinate x[3], y[3];
    Pixel color;
};

// Which side of the edge a->b a point lies on (twice the signed area).
inline float edge(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// 1 inside by more than a pixel, 0 outside by more than a pixel, -1 near an edge.
template <typename Coordinate>
int insideTriangle(const Triangle<Coordinate>& t, float px, float py) {
    const float area = edge(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2]);
    bool inside = true, near = false;
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        const float e = edge(t.x[i], t.y[i], t.x[j], t.y[j], px, py) * (area < 0 ? -1.0f : 1.0f);
        const float distance = e / std::hypot(float(t.x[j] - t.x[i]), float(t.y[j] - t.y[i]));
        if (distance < 1.0f && distance > -1.0f) near = true;
        if (distance < 0.0f) inside = false;
    }
    if (near) return -1;
    return inside ? 1 : 0;
}

// How many pixels a frame was compared at, and how many differed.
struct Comparison {
    uint32_t compared = 0;
    uint32_t mismatches = 0;
};

// Compares the top-left `width` x `height` pixels of `pixels` (`stride` pixels a row) with
// `expected` (`width` a row; empty where either side will do), each of the first `channels`
// channels within `tolerance(x, y)`; the first `reported` differences fail the test with their
// values.
inline Comparison compareWithReference(const std::vector<Pixel>& pixels, size_t stride,
                                       const std::vector<std::optional<Pixel>>& expected, uint32_t width,
                                       uint32_t height, const std::function<int(uint32_t x, uint32_t y)>& tolerance,
                                       uint32_t reported, uint32_t channels = 4) {
    Comparison result;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const auto& want = expected[size_t(y) * width + x];
            if (!want.has_value()) continue;
            result.compared++;
            const Pixel& got = pixels[size_t(y) * stride + x];
            const int allowed = tolerance ? tolerance(x, y) : 0;
            bool same = true;
            for (uint32_t c = 0; c < channels && c < 4; c++)
                same = same && std::abs(int(got[c]) - int((*want)[c])) <= allowed;
            if (!same && result.mismatches++ < reported) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << " " << int(got[1]) << " "
                              << int(got[2]) << " " << int(got[3]) << ", expected " << int((*want)[0]) << " "
                              << int((*want)[1]) << " " << int((*want)[2]) << " " << int((*want)[3]);
            }
        }
    }
    return result;
}

// The library with both halves set up for one sample, a raster shader cache whose ubershader is
// ready, and the "Framebuffer" worker; every test gets its own.
class FrameRendererSuite : public ostrel::vktest::VulkanDeviceSuite {
protected:
    explicit FrameRendererSuite(uint32_t rasterPrimaryThreads) : rasterPrimaryThreads(rasterPrimaryThreads) {}

    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        ostrel::RenderDevice& d = *device();
        library = std::make_unique<Lumo::ShaderLibrary>(false, false);
        library->setupCommonShaders(*vulkanInterface(), d);
        library->setupMultisamplingShaders(*vulkanInterface(), d, multisampling);
        rasterCache = std::make_unique<Lumo::RasterShaderCache>(rasterPrimaryThreads, 2);
        rasterCache->setup(d, ostrel::RenderShaderFormat::SPIRV, *library, multisampling);
        rasterCache->getUber()->waitForPipelineCreation();
        worker = std::make_unique<Lumo::RenderWorker>(&d, "Framebuffer", ostrel::RenderCommandListType::DIRECT);
    }

    void TearDown() override {
        worker.reset();
        if (rasterCache != nullptr) {
            rasterCache->discardQueue();
            rasterCache->clearShaders();
        }
        rasterCache.reset();
        library.reset();
        VulkanDeviceSuite::TearDown();
    }

    ostrel::RenderMultisampling multisampling;
    std::unique_ptr<Lumo::ShaderLibrary> library;
    std::unique_ptr<Lumo::RasterShaderCache> rasterCache;
    std::unique_ptr<Lumo::RenderWorker> worker;

private:
    uint32_t rasterPrimaryThreads;
};

// The colour target at 0x100000 and the depth target at 0x200000 of one pair, sized and cleared
// on the worker's open command list.
struct PairTargets {
    PairTargets(Lumo::RenderWorker& worker, const ostrel::RenderMultisampling& multisampling, uint32_t width,
                uint32_t height)
        : color(0x100000, Lumo::RenderTargetKey::Color, multisampling, false),
          depth(0x200000, Lumo::RenderTargetKey::Depth, multisampling, false) {
        color.resize(worker, width, height);
        color.clearColor(worker);
        depth.resize(worker, width, height);
        depth.clearDepth(worker);
    }
    Lumo::RenderTarget color, depth;
};

// Ends the worker's open command list with the copy of `texture` (`width` x `height` texels of
// `format`, one `Texel` each) into a readback buffer, runs it (calling `beforeExecute` first,
// when given) and returns the texels.
template <typename Texel>
std::vector<Texel> readBackAndRun(Lumo::RenderWorker& worker, ostrel::RenderTexture* texture,
                                  ostrel::RenderFormat format, uint32_t width, uint32_t height,
                                  const std::function<void()>& beforeExecute = {}) {
    const size_t count = size_t(width) * height;
    auto buffer =
        ostrel::vktest::makeBuffer(*worker.device, count * sizeof(Texel), ostrel::RenderHeapType::READBACK, 0);
    ostrel::vktest::recordReadback(*worker.commandList, texture, buffer.get(), format, width, height);
    worker.commandList->end();
    if (beforeExecute) beforeExecute();
    worker.execute();
    worker.wait();
    std::vector<Texel> texels(count);
    std::memcpy(texels.data(), buffer->map(), count * sizeof(Texel));
    buffer->unmap();
    return texels;
}

} // namespace lumo_test
