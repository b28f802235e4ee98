// A texture cache on lavapipe with its two workers and a shader library, plus builders of the files
// texture packs hold (DDS, PNG-free RGBA DDS, low-mip caches, lumo.json).
#pragma once

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/temp_folder.h"
#include "harness/zip_writer.h"
#include "lumo/render_worker.h"
#include "lumo/shader_library.h"
#include "lumo/texture_cache.h"
#include "vulkan_test_support.h"

namespace cache_test {

// Writes `v` as four little-endian bytes, so put32(out, 4, 124) stores 7C 00 00 00 at offsets 4 to
// 7. A vector that is too short grows to fit, and the gap before `at` is filled with zeros.
inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4);
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(v >> (8 * i));
}

// An uncompressed RGBA8 DDS whose texel (x, y) is (x, y, seed, 255).
inline std::vector<uint8_t> rgbaDDS(uint32_t width, uint32_t height, uint8_t seed) {
    // 128 bytes are the 4-byte magic and the 124-byte DDS header. Fields not set below stay zero.
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    // A DDS header holds the height before the width.
    put32(out, 12, height);
    put32(out, 16, width);
    put32(out, 28, 1);
    put32(out, 76, 32);
    // 0x41 combines the RGB flag 0x40 with the alpha flag 0x1, so a reader takes the bit count and
    // the four masks that follow.
    put32(out, 80, 0x41);
    put32(out, 88, 32);
    // The red mask covers the lowest byte and alpha the highest, which matches the R, G, B, A byte
    // order of the texels appended below.
    put32(out, 92, 0xFF);
    put32(out, 96, 0xFF00);
    put32(out, 100, 0xFF0000);
    put32(out, 104, 0xFF000000);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // The casts wrap coordinates at 256: the texel at x = 256 has the same red value as
            // the one at x = 0.
            out.insert(out.end(), {uint8_t(x), uint8_t(y), seed, 255});
        }
    }
    return out;
}

// A low-mip cache with one RGBA8 single-mip entry per path, filled with `value`.
inline std::vector<uint8_t> lowMipCacheFile(const std::vector<std::string>& paths, uint32_t width, uint32_t height,
                                            uint8_t value) {
    std::vector<uint8_t> out;
    for (const std::string& path : paths) {
        // Field offsets count from the start of this entry, because the vector already holds the
        // entries before it.
        const size_t start = out.size();
        out.resize(start + 28);
        std::memcpy(out.data() + start, "LOMC", 4);
        put32(out, start + 4, 3);
        put32(out, start + 8, width);
        put32(out, start + 12, height);
        put32(out, start + 16, 28);
        put32(out, start + 20, 1);
        put32(out, start + 24, uint32_t(path.size()));
        // This offset lies past the 28 bytes reserved above, so put32 grows the vector. Each row
        // takes 256 bytes whatever the width is, which is room for at most 64 RGBA8 texels.
        put32(out, start + 28, 256 * height);
        put32(out, start + 32, 256);
        out.insert(out.end(), path.begin(), path.end());
        // Rounds the size of the whole file up to a multiple of 512. A first entry with a 5-byte
        // path ends at 36 + 5 = 41 and is padded with zeros to 512, so its texels start there.
        out.resize((out.size() + 511) / 512 * 512);
        out.resize(out.size() + 256 * height, value);
    }
    return out;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Missing parent folders are made first, since opening a stream does not create them. An
    // existing file is replaced.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file system that holds every load until opened, so a test can see the state before a stream
// finishes.
class GatedFileSystem final : public Lumo::FileSystem {
public:
    explicit GatedFileSystem(std::unique_ptr<Lumo::FileSystem> inner) : inner(std::move(inner)) {}
    Lumo::FileSystemIterator begin() override { return inner->begin(); }
    Lumo::FileSystemIterator end() override { return inner->end(); }
    // Arrivals are counted before the wait, so waitForLoads sees loads that are still held. The
    // wait releases the mutex, which lets further loads arrive and open() get in. Once the gate is
    // open, the inner loads run one at a time under the mutex.
    bool load(const std::string& path, uint8_t* destination, size_t size) override {
        std::unique_lock lock(mutex);
        loadsWaiting++;
        changed.notify_all();
        changed.wait(lock, [&] { return isOpen; });
        return inner->load(path, destination, size);
    }
    uint64_t getSize(const std::string& path) override { return inner->getSize(path); }
    bool exists(const std::string& path) override { return inner->exists(path); }
    std::string makeCanonical(const std::string& path) override { return inner->makeCanonical(path); }
    // The gate stays open from here on: loads that come later are counted but pass without
    // waiting.
    void open() {
        std::lock_guard lock(mutex);
        isOpen = true;
        changed.notify_all();
    }
    // Waits (bounded) until `count` loads have arrived.
    bool waitForLoads(int count) {
        std::unique_lock lock(mutex);
        // `loadsWaiting` is not lowered when a load goes on, so `count` is the total since
        // construction. The result is false if 20 seconds pass first.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return loadsWaiting >= count; });
    }

private:
    std::unique_ptr<Lumo::FileSystem> inner;
    std::mutex mutex;
    // Serves both conditions, arrivals and opening, which is why both sides use notify_all: a
    // single wake-up could reach a waiter of the other kind.
    std::condition_variable changed;
    bool isOpen = false;
    int loadsWaiting = 0;
};

class CacheOnLavapipe : public ostrel::vktest::VulkanDeviceSuite {
protected:
    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        library = std::make_unique<Lumo::ShaderLibrary>(false, false);
        library->setupCommonShaders(*vulkanInterface(), *device());
        direct =
            std::make_unique<Lumo::RenderWorker>(device(), "Texture Direct", ostrel::RenderCommandListType::DIRECT);
        copy = std::make_unique<Lumo::RenderWorker>(device(), "Texture Copy", ostrel::RenderCommandListType::COPY);
        // The cache gets plain pointers to the workers and the library, so these have to exist
        // before it and outlive it.
        cache = std::make_unique<Lumo::TextureCache>(direct.get(), copy.get(), 1, library.get());
        cache->setReplacementPoolLimit(512ull << 20);
    }
    void TearDown() override {
        // Comes first because a load still held by the gate cannot finish until it opens, and
        // because the cache owns the gate, which leaves this pointer dangling after the reset
        // below.
        if (gate) gate->open();
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        VulkanDeviceSuite::TearDown();
    }

    // The RGBA8 texels of a texture the cache published (in the shader-read layout).
    std::vector<uint8_t> readBack(ostrel::RenderTexture* texture, uint32_t width, uint32_t height) {
        ostrel::RenderDevice& d = *device();
        auto buffer = ostrel::vktest::makeBuffer(d, uint64_t(width) * height * 4, ostrel::RenderHeapType::READBACK, 0);
        auto queue = d.createCommandQueue(ostrel::RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        list->begin();
        ostrel::vktest::recordReadback(*list, texture, buffer.get(), ostrel::RenderFormat::R8G8B8A8_UNORM, width,
                                       height);
        // Returns the texture to the shader-read layout after the copy, so the cache can go on
        // using it and a second readBack starts from the same layout.
        ostrel::RenderTextureBarrier back{texture, ostrel::RenderTextureLayout::SHADER_READ};
        list->barriers(ostrel::RenderBarrierStage::COMPUTE, nullptr, 0, &back, 1);
        list->end();
        ostrel::vktest::submitAndWait(d, *queue, *list);
        const auto* pixels = static_cast<const uint8_t*>(buffer->map());
        // The texels are copied out before unmap ends the validity of `pixels`.
        std::vector<uint8_t> result(pixels, pixels + size_t(width) * height * 4);
        buffer->unmap();
        return result;
    }

    struct Use {
        bool found = false;
        uint32_t index = 0;
        Lumo::float3 dimensions;
        bool replaced = false;
    };
    // Asks the cache as a renderer would and keeps the results that tests check; scale, mipmaps
    // and the half shift are dropped.
    Use use(uint64_t hash, uint64_t frame = 0) {
        Use u;
        Lumo::float2 scale;
        bool mipmaps, shiftHalf;
        u.found = cache->useTexture(hash, frame, u.index, scale, u.dimensions, u.replaced, mipmaps, shiftHalf);
        return u;
    }
    // Polls (bounded) until the hash's replacement has the given width.
    bool waitForReplacementWidth(uint64_t hash, float width) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const Use u = use(hash);
            // The exact float comparison works because texture widths are small whole numbers,
            // which a float holds exactly.
            if (u.replaced && u.dimensions.x == width) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Replaces source 0's file system by a gated one (the stream threads are idle).
    GatedFileSystem* gateSource0() {
        // Both mutexes are held while the file system is swapped, the batch mutex taken first.
        // Source 0 has to be loaded already. Call this once per test: a second call would wrap the
        // first gate, and TearDown opens just the one in `gate`.
        std::lock_guard batch(cache->uploadBatchMutex);
        std::lock_guard lock(cache->textureMapMutex);
        auto& fileSystems = cache->textureMap.replacementMap.fileSystems;
        auto gated = std::make_unique<GatedFileSystem>(std::move(fileSystems[0]));
        // The plain pointer is taken before the move below empties `gated`.
        gate = gated.get();
        fileSystems[0] = std::move(gated);
        return gate;
    }

    GatedFileSystem* gate = nullptr;
    std::unique_ptr<Lumo::ShaderLibrary> library;
    std::unique_ptr<Lumo::RenderWorker> direct, copy;
    std::unique_ptr<Lumo::TextureCache> cache;
    harness::TempFolder folder;
};

} // namespace cache_test
