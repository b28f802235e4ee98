// Small pieces for running the library's pipelines on lavapipe: one command list with the
// resources it needs kept alive until it has run, uploads, readbacks and full-screen draws.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lumo/shader_library.h"
#include "render_scene.h"

namespace lumo_test {

// Records the copy of `buffer` (tightly packed texels) into all of `texture`, which it moves to
// the copy-destination layout first.
void recordTextureUpload(ostrel::RenderCommandList& list, ostrel::RenderTexture* texture,
                         const ostrel::RenderBuffer* buffer, ostrel::RenderFormat format, uint32_t width,
                         uint32_t height);

class GpuRun {
public:
    explicit GpuRun(ostrel::RenderDevice& device);
    ostrel::RenderCommandList& list() { return *commandList; }

    // A texture of `format` filled with `bytes` (tightly packed), left in the shader-read layout.
    ostrel::RenderTexture* texture(uint32_t width, uint32_t height, ostrel::RenderFormat format, const void* bytes,
                                   ostrel::RenderTextureFlags flags = 0);
    // A one-dimensional R8_UINT texture of `size` bytes (texture memory), in the shader-read layout.
    ostrel::RenderTexture* bytes1D(const uint8_t* bytes, uint32_t size);
    // An empty texture (a render, depth or storage target).
    ostrel::RenderTexture* target(uint32_t width, uint32_t height, ostrel::RenderFormat format,
                                  ostrel::RenderTextureFlags flags);
    // A buffer filled with `bytes` that shaders read (formatted and structured).
    ostrel::RenderBuffer* input(const void* bytes, uint64_t size);
    template <typename T>
    ostrel::RenderBuffer* input(const std::vector<T>& values) {
        return input(values.data(), values.size() * sizeof(T));
    }
    // A formatted view of `buffer`, kept alive with the run.
    ostrel::RenderBufferFormattedView* view(ostrel::RenderBuffer* buffer, ostrel::RenderFormat format);
    // A storage buffer starting as `bytes`, read back after the run with read().
    ostrel::RenderBuffer* output(const void* bytes, uint64_t size);
    template <typename T>
    ostrel::RenderBuffer* output(const std::vector<T>& values) {
        return output(values.data(), values.size() * sizeof(T));
    }
    // Records the copy of a texture into a readback buffer; its bytes come from read() after run().
    void readTexture(ostrel::RenderTexture* texture, ostrel::RenderFormat format, uint32_t width, uint32_t height);

    // Draws the full-screen triangle of a graphics record into the targets (either may be null).
    void drawFullScreen(const Lumo::ShaderRecord& record, ostrel::RenderTexture* color, ostrel::RenderTexture* depth,
                        uint32_t width, uint32_t height, const void* pushConstants, ostrel::RenderDescriptorSet* set);
    // Dispatches a compute record with its sets in order.
    void dispatch(const Lumo::ShaderRecord& record, const void* pushConstants,
                  std::initializer_list<ostrel::RenderDescriptorSet*> sets, uint32_t x, uint32_t y);

    // Ends, submits and waits; then read() returns the readbacks in the order they were recorded
    // (textures and output buffers alike).
    void run();
    template <typename T>
    std::vector<T> read(size_t index) const {
        std::vector<T> values(results[index].size() / sizeof(T));
        std::memcpy(values.data(), results[index].data(), values.size() * sizeof(T));
        return values;
    }

private:
    ostrel::RenderDevice& device;
    std::unique_ptr<ostrel::RenderCommandQueue> queue;
    std::unique_ptr<ostrel::RenderCommandList> commandList;
    std::vector<std::unique_ptr<ostrel::RenderBuffer>> buffers;
    std::vector<std::unique_ptr<ostrel::RenderTexture>> textures;
    std::vector<std::unique_ptr<ostrel::RenderBufferFormattedView>> views;
    std::vector<std::unique_ptr<ostrel::RenderFramebuffer>> framebuffers;
    std::vector<std::pair<ostrel::RenderBuffer*, uint64_t>> readbacks;
    std::vector<std::pair<ostrel::RenderBuffer*, ostrel::RenderBuffer*>> outputs; // (storage, readback)
    std::vector<std::vector<uint8_t>> results;
};

} // namespace lumo_test
