// The document library's render interface on the render hardware interface: the UI is recorded
// into the renderer's own command list on the renderer's thread, on top of the game picture. It
// owns every GPU object of the UI, draws multisampled through a resolve pass when the device
// offers 8 samples, uploads textures synchronously on its own copy queue, and takes named images
// (mod textures, thumbnails) from any thread through a lock-free queue.
#pragma once

#include "quarnui/ui_state.h"

#include <quarndoc/interfaces.h>

#include "ostrel/render_builders.h"
#include "ostrel/render_interface.h"

#include <concurrentqueue/concurrentqueue.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarnui {

// A named image queued for the render interface: an encoded file (DDS or PNG) or raw RGBA8 pixels.
struct ImageFromBytes {
    enum Kind : int32_t { EncodedFile = 0, RawRGBA8 = 1 };
    int32_t kind = EncodedFile;
    int32_t width = 0;  // raw pixels only
    int32_t height = 0; // raw pixels only
    std::string name;
    std::vector<char> bytes;
};

using ImageQueue = moodycamel::ConcurrentQueue<ImageFromBytes>;

class RmlRenderInterface_Lumo_impl : public quarndoc::RenderInterface {
public:
    // The device's sample counts are a bit mask (bit value n for n samples).
    static constexpr uint32_t kPreferredSamples = 8;
    static constexpr uint32_t kInitialVertexBytes = 10240;
    static constexpr uint32_t kInitialIndexBytes = 4096;
    static constexpr uint32_t kPushConstantBytes = 72;
    static constexpr quarndoc::TextureHandle kWhiteTexture = 0;
    static constexpr quarndoc::TextureHandle kTransparentTexture = 1;

    // Images are taken from the owner's queue, which outlives any one implementation.
    explicit RmlRenderInterface_Lumo_impl(ImageQueue& image_queue);
    ~RmlRenderInterface_Lumo_impl() override;
    RmlRenderInterface_Lumo_impl(const RmlRenderInterface_Lumo_impl&) = delete;
    RmlRenderInterface_Lumo_impl& operator=(const RmlRenderInterface_Lumo_impl&) = delete;

    // With a device: (re)creates every GPU object on it; false (with the reason on standard
    // error) when they cannot be made, and the interface then draws nothing. With null: releases
    // them and has the library forget its textures, so it asks for them again.
    bool set_device(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device);
    void start(ostrel::RenderCommandList* list, uint32_t width, uint32_t height);
    void end(ostrel::RenderCommandList* list, ostrel::RenderFramebuffer* framebuffer);
    // quarndoc::RenderInterface
    void RenderGeometry(quarndoc::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        quarndoc::TextureHandle texture, const quarndoc::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(int x, int y, int width, int height) override;
    bool LoadTexture(quarndoc::TextureHandle& handle, quarndoc::Vector2i& dimensions,
                     const quarndoc::String& source) override;
    bool GenerateTexture(quarndoc::TextureHandle& handle, const uint8_t* rgba,
                         const quarndoc::Vector2i& dimensions) override;
    void ReleaseTexture(quarndoc::TextureHandle handle) override;
    void SetTransform(const quarndoc::Matrix4f* transform) override;

    // For tests and benchmarks.
    uint32_t sample_count() const { return multisampling_.sampleCount; }
    bool has_texture(quarndoc::TextureHandle handle) const { return textures_.count(handle) != 0; }
    size_t texture_count() const { return textures_.size(); }
    uint64_t vertex_capacity() const { return vertex_buffer_.capacity; }
    uint64_t index_capacity() const { return index_buffer_.capacity; }
    // Buffers replaced since the last start (kept alive for the frame's earlier draws).
    size_t buffers_replaced_this_frame() const { return buffers_to_release_.size(); }
    // Dynamic-buffer replacements since creation, for the no-growth-after-warm-up figure.
    uint64_t buffer_growths() const { return buffer_growths_; }
    bool frame_skipped() const { return skip_frame_; }

private:
    struct TextureEntry {
        std::unique_ptr<ostrel::RenderTexture> texture;
        std::unique_ptr<ostrel::RenderDescriptorSet> set;
        bool ready = false; // the barrier to shader-read has been recorded
    };
    struct DynamicBuffer {
        std::unique_ptr<ostrel::RenderBuffer> buffer;
        uint64_t capacity = 0;
        uint64_t position = 0;
        uint8_t* mapped = nullptr;
        ostrel::RenderBufferFlags usage = 0;
        std::vector<uint8_t> scratch;
        bool mapped_to_scratch = false;
    };

    void release_device_objects();
    bool create_device_objects();
    std::unique_ptr<ostrel::RenderBuffer> create_upload_buffer(uint64_t size, ostrel::RenderBufferFlags usage);
    std::unique_ptr<ostrel::RenderPipeline> create_pipeline(const ostrel::RenderMultisampling& multisampling,
                                                            bool premultiplied_source);
    bool rebuild_multisampled_targets(uint32_t width, uint32_t height);
    void map_buffer(DynamicBuffer& buffer);
    void unmap_buffer(DynamicBuffer& buffer);
    void grow_buffer(DynamicBuffer& buffer, uint64_t capacity);
    // Copies the bytes behind the write position (growing first when they do not fit); the
    // offset they were written at.
    uint64_t write_buffer(DynamicBuffer& buffer, const void* data, uint64_t size);
    // Records the upload on the copy list, runs it and waits.
    template <typename Record>
    bool run_copy(Record&& record);
    bool create_texture_from_pixels(quarndoc::TextureHandle handle, const uint8_t* rgba, uint32_t width,
                                    uint32_t height, uint32_t row_pitch);
    void insert_texture(quarndoc::TextureHandle handle, std::unique_ptr<ostrel::RenderTexture> texture);
    void update_combined();

    ostrel::RenderInterface* interface_ = nullptr;
    ostrel::RenderDevice* device_ = nullptr;
    ostrel::RenderFormat target_format_ = ostrel::RenderFormat::UNKNOWN;
    std::array<int32_t, 4> scissor_{};
    uint32_t frame_width_ = 0;
    uint32_t frame_height_ = 0;
    ostrel::RenderMultisampling multisampling_;
    std::array<float, 16> projection_{};
    std::array<float, 16> transform_{};
    std::array<float, 16> combined_{};
    std::unordered_map<quarndoc::TextureHandle, TextureEntry> textures_;
    quarndoc::TextureHandle next_handle_ = 2;
    DynamicBuffer vertex_buffer_;
    DynamicBuffer index_buffer_;

    std::unique_ptr<ostrel::RenderSampler> sampler_;
    std::unique_ptr<ostrel::RenderShader> vertex_shader_;
    std::unique_ptr<ostrel::RenderShader> pixel_shader_;
    ostrel::RenderDescriptorSetBuilder sampler_set_builder_;
    std::unique_ptr<ostrel::RenderDescriptorSet> sampler_set_;
    ostrel::RenderDescriptorSetBuilder texture_set_builder_;
    uint32_t texture_descriptor_index_ = 0;
    std::unique_ptr<ostrel::RenderPipelineLayout> pipeline_layout_;
    std::unique_ptr<ostrel::RenderPipeline> pipeline_;
    std::unique_ptr<ostrel::RenderPipeline> pipeline_ms_;
    // Draws the resolved UI, whose colours are already multiplied by their alpha.
    std::unique_ptr<ostrel::RenderPipeline> composite_pipeline_;
    std::unique_ptr<ostrel::RenderTexture> ms_texture_;
    std::unique_ptr<ostrel::RenderTexture> resolve_texture_;
    std::unique_ptr<ostrel::RenderFramebuffer> ms_framebuffer_;
    std::unique_ptr<ostrel::RenderDescriptorSet> resolve_set_;
    std::unique_ptr<ostrel::RenderBuffer> composite_vertices_;
    std::unique_ptr<ostrel::RenderCommandQueue> copy_queue_;
    std::unique_ptr<ostrel::RenderCommandList> copy_list_;
    std::unique_ptr<ostrel::RenderCommandFence> copy_fence_;

    bool scissor_enabled_ = false;
    bool skip_frame_ = false; // a frame of zero width or height records nothing
    ostrel::RenderCommandList* list_ = nullptr;
    std::vector<std::unique_ptr<ostrel::RenderBuffer>> buffers_to_release_;
    // Textures the library released during a frame, whose earlier draws may still sample them.
    std::vector<TextureEntry> textures_to_release_;
    uint64_t buffer_growths_ = 0;
    ImageQueue& image_queue_;
    std::unordered_map<std::string, ImageFromBytes> pending_images_;
};

// The owner handle the UI state keeps; every operation is forwarded to the implementation.
class RmlRenderInterface_Lumo {
public:
    RmlRenderInterface_Lumo();
    ~RmlRenderInterface_Lumo();

    // Creates the implementation (replacing any previous one) and gives it the device.
    void init(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device);
    void reset();
    void set_device(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device);
    // Null without an implementation.
    quarndoc::RenderInterface* get_rml_interface();
    RmlRenderInterface_Lumo_impl* get_impl() { return impl_.get(); }
    void start(ostrel::RenderCommandList* list, uint32_t width, uint32_t height);
    void end(ostrel::RenderCommandList* list, ostrel::RenderFramebuffer* framebuffer);
    // Any thread; the queue belongs to this handle, so an image queued before init or across a
    // reset waits for the next implementation.
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes);
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, int width, int height);

private:
    ImageQueue image_queue_{1024};
    std::unique_ptr<RmlRenderInterface_Lumo_impl> impl_;
};

// The render interface as the UI state's renderer: what the init hook builds by default.
class LumoUiRenderer final : public UiRenderer {
public:
    LumoUiRenderer(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) {
        lumo_.init(render_interface, device);
    }
    quarndoc::RenderInterface* get_rml_interface() override { return lumo_.get_rml_interface(); }
    void set_device(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) override {
        lumo_.set_device(render_interface, device);
    }
    void start(ostrel::RenderCommandList* list, uint32_t width, uint32_t height) override {
        lumo_.start(list, width, height);
    }
    void end(ostrel::RenderCommandList* list, ostrel::RenderFramebuffer* framebuffer) override {
        lumo_.end(list, framebuffer);
    }
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) override {
        lumo_.queue_image_from_bytes_file(name, bytes);
    }
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, int width,
                                       int height) override {
        lumo_.queue_image_from_bytes_rgba32(name, bytes, width, height);
    }
    RmlRenderInterface_Lumo& lumo() { return lumo_; }

private:
    RmlRenderInterface_Lumo lumo_;
};

std::unique_ptr<UiRenderer> make_lumo_ui_renderer(ostrel::RenderInterface* render_interface,
                                                  ostrel::RenderDevice* device);

namespace render_testing {
// Drawing multisampled needs 8 samples, which software devices may not offer; a count set here
// (0 to clear) is used instead when the device supports it.
void set_sample_count_override(uint32_t samples);
} // namespace render_testing

} // namespace quarnui
