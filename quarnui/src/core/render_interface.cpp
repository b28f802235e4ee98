// The UI render interface on the render hardware interface.
#include "quarnui/render_interface.h"

#include <quarndoc/core.h>

#include "lumo/texture_cache.h"

#include "ui_render_frag.h"
#include "ui_render_vert.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace quarnui {

namespace {

using namespace ostrel;

// Zero means no override. It is read while the device objects are created, so a new value takes
// effect at the next set_device and not on a running device.
std::atomic<uint32_t> g_sample_count_override{0};

// Raw images larger than this on a side are refused before any byte is read.
constexpr uint32_t kMaxImageDimension = 16384;

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

const RenderInputSlot kInputSlot{0, sizeof(quarndoc::Vertex), RenderInputSlotClassification::PER_VERTEX_DATA};
// The last number of each row is the byte offset in the vertex: position at 0, colour at 8,
// texture coordinates at 12. The UNORM format turns colour bytes 0 to 255 into 0.0 to 1.0 for the
// shader.
const RenderInputElement kInputElements[3] = {
    {"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
    {"COLOR", 0, 1, RenderFormat::R8G8B8A8_UNORM, 0, 8},
    {"TEXCOORD", 0, 2, RenderFormat::R32G32_FLOAT, 0, 12},
};
// Moving a field of the library's vertex stops the build here instead of feeding the shader wrong
// bytes.
static_assert(offsetof(quarndoc::Vertex, colour) == 8 && offsetof(quarndoc::Vertex, tex_coord) == 12);

// The push-constant block of the vertex shader.
struct DrawConstants {
    // Sixteen floats and two more make 72 bytes. The assertion below ties that size to the range
    // declared in the pipeline layout, so both must change together with the shader.
    float transform[16];
    float translation[2];
};
static_assert(sizeof(DrawConstants) == RmlRenderInterface_Lumo_impl::kPushConstantBytes);

} // namespace

namespace render_testing {
void set_sample_count_override(uint32_t samples) { g_sample_count_override = samples; }
} // namespace render_testing

// The queue is held by reference and must outlive this object. No device object exists until
// set_device, and the buffer usages set here stay through every release, so that
// create_device_objects and grow_buffer can rely on them.
RmlRenderInterface_Lumo_impl::RmlRenderInterface_Lumo_impl(ImageQueue& image_queue) : image_queue_(image_queue) {
    transform_ = kIdentity;
    projection_ = kIdentity;
    combined_ = kIdentity;
    vertex_buffer_.usage = RenderBufferFlag::VERTEX;
    index_buffer_.usage = RenderBufferFlag::INDEX;
}

RmlRenderInterface_Lumo_impl::~RmlRenderInterface_Lumo_impl() {
    release_device_objects();
    // The library must not keep drawing through a destroyed interface.
    if (quarndoc::GetRenderInterface() == this) quarndoc::SetRenderInterface(nullptr);
}

// A null interface or device is a valid request to detach: the old objects go and the result is
// true. When creation fails halfway, the objects already made are released too, which leaves the
// same detached state.
bool RmlRenderInterface_Lumo_impl::set_device(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) {
    release_device_objects();
    if (render_interface == nullptr || device == nullptr) return true;
    interface_ = render_interface;
    device_ = device;
    if (create_device_objects()) return true;
    release_device_objects();
    return false;
}

// Brings the object back to its state without a device, and works on a half-built one as well.
// Objects go before those they refer to, such as the framebuffer before its texture and the
// pipelines before their layout. The pending images and the handle counter are kept: images can be
// built again on another device, and old handle numbers are not given out twice.
void RmlRenderInterface_Lumo_impl::release_device_objects() {
    // The library forgets its handles and asks again (on the next device) when it next draws.
    if (quarndoc::GetRenderInterface() == this) quarndoc::ReleaseTextures();
    // The library's release above calls back into ReleaseTexture, which may move entries to the
    // second list, so both are cleared after it.
    textures_.clear();
    textures_to_release_.clear();
    for (DynamicBuffer* buffer : {&vertex_buffer_, &index_buffer_}) {
        buffer->buffer.reset();
        buffer->capacity = 0;
        buffer->position = 0;
        buffer->mapped = nullptr;
        buffer->mapped_to_scratch = false;
        buffer->scratch.clear();
    }
    buffers_to_release_.clear();
    copy_fence_.reset();
    copy_list_.reset();
    copy_queue_.reset();
    composite_vertices_.reset();
    resolve_set_.reset();
    ms_framebuffer_.reset();
    ms_texture_.reset();
    resolve_texture_.reset();
    composite_pipeline_.reset();
    pipeline_ms_.reset();
    pipeline_.reset();
    pipeline_layout_.reset();
    sampler_set_.reset();
    pixel_shader_.reset();
    vertex_shader_.reset();
    sampler_.reset();
    multisampling_ = RenderMultisampling{};
    frame_width_ = 0;
    frame_height_ = 0;
    list_ = nullptr;
    skip_frame_ = false;
    interface_ = nullptr;
    device_ = nullptr;
}

// The upload heap is memory the CPU can map and write, which the per-frame vertex and index data
// need.
std::unique_ptr<RenderBuffer> RmlRenderInterface_Lumo_impl::create_upload_buffer(uint64_t size,
                                                                                 RenderBufferFlags usage) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = usage;
    return device_->createBuffer(desc);
}

std::unique_ptr<RenderPipeline> RmlRenderInterface_Lumo_impl::create_pipeline(const RenderMultisampling& multisampling,
                                                                              bool premultiplied_source) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = pipeline_layout_.get();
    desc.vertexShader = vertex_shader_.get();
    desc.pixelShader = pixel_shader_.get();
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.multisampling = multisampling;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = target_format_;
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    // The documents give straight alpha; the resolved UI already holds colour times alpha.
    blend.srcBlend = premultiplied_source ? RenderBlend::ONE : RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    // Alpha builds up as coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. The composite
    // pass needs that value to know how much of the picture below shows through.
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = RenderColorWriteEnable::ALL;
    desc.inputSlots = &kInputSlot;
    desc.inputSlotsCount = 1;
    desc.inputElements = kInputElements;
    desc.inputElementsCount = 3;
    return device_->createGraphicsPipeline(desc);
}

// Needs interface_ and device_ set. Most results are not tested where they are made but together
// at the end; on false, set_device does the clearing up.
bool RmlRenderInterface_Lumo_impl::create_device_objects() {
    target_format_ = device_->getCapabilities().preferredSwapChainFormat;
    const RenderSampleCounts supported = device_->getSampleCountsSupported(target_format_);
    const uint32_t override_samples = g_sample_count_override.load();
    const uint32_t wanted = override_samples != 0 ? override_samples : kPreferredSamples;
    // The supported counts are a bit mask. If 8 is wanted and the mask holds 1, 2 and 4, then 7 &
    // 8 is 0 and the count falls to 1, not to 4.
    multisampling_.sampleCount = (wanted > 1 && (supported & wanted) != 0) ? wanted : 1;
    const bool multisampled = multisampling_.sampleCount > 1;

    const RenderShaderFormat shader_format = interface_->getCapabilities().shaderFormat;
    if (shader_format == RenderShaderFormat::DXIL) {
        std::fprintf(stderr, "UI render interface: this build has no DXIL shaders; the UI cannot be drawn\n");
        return false;
    }
    if (shader_format != RenderShaderFormat::SPIRV) {
        std::fprintf(stderr, "UI render interface: unknown shader format %u; the UI cannot be drawn\n",
                     unsigned(shader_format));
        return false;
    }

    for (DynamicBuffer* buffer : {&vertex_buffer_, &index_buffer_}) {
        buffer->capacity = buffer == &vertex_buffer_ ? kInitialVertexBytes : kInitialIndexBytes;
        buffer->buffer = create_upload_buffer(buffer->capacity, buffer->usage);
    }

    RenderSamplerDesc sampler;
    sampler.minFilter = RenderFilter::LINEAR;
    sampler.magFilter = RenderFilter::LINEAR;
    sampler.mipmapMode = RenderMipmapMode::LINEAR;
    // Clamping keeps filtering at an image's edge from mixing in texels of the opposite edge.
    sampler.addressU = sampler.addressV = sampler.addressW = RenderTextureAddressMode::CLAMP;
    sampler.mipLODBias = -0.5f;
    sampler.maxAnisotropy = 16;
    sampler.anisotropyEnabled = false;
    sampler.comparisonEnabled = false;
    sampler.borderColor = RenderBorderColor::OPAQUE_BLACK;
    sampler.minLOD = 0.0f;
    sampler.maxLOD = 3.402823466e38f;
    sampler_ = device_->createSampler(sampler);

    vertex_shader_ = device_->createShader(ui_render_vert, sizeof(ui_render_vert), "VSMain", shader_format);
    pixel_shader_ = device_->createShader(ui_render_frag, sizeof(ui_render_frag), "PSMain", shader_format);

    const RenderSampler* samplers[1] = {sampler_.get()};
    sampler_set_builder_.begin();
    sampler_set_builder_.addImmutableSampler(1, samplers, 1);
    sampler_set_builder_.end();
    sampler_set_ = device_->createDescriptorSet(sampler_set_builder_.getDesc());
    // This builder stays in use after set-up: its description also makes the set of each texture
    // and of the resolved image, so they all fit the one pipeline layout.
    texture_set_builder_.begin();
    texture_descriptor_index_ = texture_set_builder_.addTexture(2);
    texture_set_builder_.end();

    RenderPipelineLayoutBuilder layout;
    layout.begin(false, true);
    layout.addPushConstant(0, 0, kPushConstantBytes, RenderShaderStageFlag::VERTEX, 0);
    // The order of these two calls fixes the set numbers: samplers are set 0 and the texture is
    // set 1. The binding calls in start, RenderGeometry and end use those numbers.
    layout.addDescriptorSet(sampler_set_builder_.getDesc());
    layout.addDescriptorSet(texture_set_builder_.getDesc());
    pipeline_layout_ = device_->createPipelineLayout(layout.end());

    // Made even when multisampling is on, because start takes a missing pipeline_ to mean that
    // there is no usable device.
    pipeline_ = create_pipeline(RenderMultisampling{}, false);
    if (multisampled) {
        pipeline_ms_ = create_pipeline(multisampling_, false);
        composite_pipeline_ = create_pipeline(RenderMultisampling{}, true);
        resolve_set_ = device_->createDescriptorSet(texture_set_builder_.getDesc());
        // One triangle over the whole target, opaque white.
        const quarndoc::Vertex triangle[3] = {
            {{-1.0f, 1.0f}, {255, 255, 255, 255}, {0.0f, 0.0f}},
            {{-1.0f, -3.0f}, {255, 255, 255, 255}, {0.0f, 2.0f}},
            {{3.0f, 1.0f}, {255, 255, 255, 255}, {2.0f, 0.0f}},
        };
        // The triangle's legs are 4 units long, so the clip-space square from -1 to 1 lies inside
        // it. Its long side passes through the corner (1, -1), where the texture coordinates come
        // to (1, 1), so the image maps exactly onto the target.
        composite_vertices_ = create_upload_buffer(sizeof(triangle), RenderBufferFlag::VERTEX);
        if (composite_vertices_) {
            if (void* mapped = composite_vertices_->map()) {
                std::memcpy(mapped, triangle, sizeof(triangle));
                composite_vertices_->unmap();
            }
        }
    }

    // Texture uploads have a queue of their own, so a texture can be made while the frame's
    // command list is still being recorded.
    copy_queue_ = device_->createCommandQueue(RenderCommandListType::COPY);
    if (copy_queue_) copy_list_ = copy_queue_->createCommandList();
    copy_fence_ = device_->createCommandFence();

    // The multisampling objects count just when they are in use; at one sample they stay null and
    // that is no failure.
    const bool made = vertex_buffer_.buffer && index_buffer_.buffer && sampler_ && vertex_shader_ && pixel_shader_ &&
                      sampler_set_ && pipeline_layout_ && pipeline_ && copy_queue_ && copy_list_ && copy_fence_ &&
                      (!multisampled || (pipeline_ms_ && composite_pipeline_ && resolve_set_ && composite_vertices_));
    if (!made) std::fprintf(stderr, "UI render interface: the device could not create the UI's objects\n");
    return made;
}

// The old framebuffer goes before the texture it refers to. After a failure ms_framebuffer_ is
// null, which makes start try again on the next frame.
bool RmlRenderInterface_Lumo_impl::rebuild_multisampled_targets(uint32_t width, uint32_t height) {
    ms_framebuffer_.reset();
    ms_texture_.reset();
    resolve_texture_.reset();
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = target_format_;
    desc.flags = RenderTextureFlag::RENDER_TARGET;
    // Created before the sample count is put into the shared description, because the target of a
    // resolve must be single-sampled.
    resolve_texture_ = device_->createTexture(desc);
    desc.multisampling = multisampling_;
    ms_texture_ = device_->createTexture(desc);
    if (!resolve_texture_ || !ms_texture_) return false;
    const RenderTexture* attachments[1] = {ms_texture_.get()};
    RenderFramebufferDesc framebuffer;
    framebuffer.colorAttachments = attachments;
    framebuffer.colorAttachmentsCount = 1;
    ms_framebuffer_ = device_->createFramebuffer(framebuffer);
    if (!ms_framebuffer_) return false;
    // The set still refers to the texture of the old size until it is written again here.
    resolve_set_->setTexture(texture_descriptor_index_, resolve_texture_.get(), RenderTextureLayout::SHADER_READ,
                             nullptr);
    return true;
}

// Computes projection times transform with both stored column by column, so a point is transformed
// first and projected second. With a width of 800 and a transform that moves by 10 pixels, element
// 12 becomes 10 * 2 / 800 - 1 = -0.975. It must run after either matrix changes.
void RmlRenderInterface_Lumo_impl::update_combined() {
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += projection_[size_t(k * 4 + row)] * transform_[size_t(column * 4 + k)];
            combined_[size_t(column * 4 + row)] = sum;
        }
}

// A missing buffer and a failed map end the same way, in scratch mode. The scratch memory has the
// full capacity, so the bounds check in write_buffer holds for it too.
void RmlRenderInterface_Lumo_impl::map_buffer(DynamicBuffer& buffer) {
    buffer.mapped = buffer.buffer ? static_cast<uint8_t*>(buffer.buffer->map()) : nullptr;
    buffer.mapped_to_scratch = buffer.mapped == nullptr;
    // A lost device: the frame goes on writing into memory that never reaches the GPU.
    if (buffer.mapped_to_scratch) buffer.scratch.resize(size_t(buffer.capacity));
}

// May be called on a buffer that is not mapped, as end does after a skipped frame.
void RmlRenderInterface_Lumo_impl::unmap_buffer(DynamicBuffer& buffer) {
    if (!buffer.mapped_to_scratch && buffer.mapped != nullptr) buffer.buffer->unmap();
    buffer.mapped = nullptr;
    buffer.mapped_to_scratch = false;
}

// Nothing is copied over: draws already recorded refer to the old buffer, and the new one starts
// empty at position 0. If the new buffer cannot be created, mapping it falls back to scratch
// memory.
void RmlRenderInterface_Lumo_impl::grow_buffer(DynamicBuffer& buffer, uint64_t capacity) {
    const bool was_mapped = buffer.mapped != nullptr || buffer.mapped_to_scratch;
    unmap_buffer(buffer);
    // Earlier draws of this frame still read the old buffer: it lives until the next start.
    if (buffer.buffer) buffers_to_release_.push_back(std::move(buffer.buffer));
    buffer.buffer = create_upload_buffer(capacity, buffer.usage);
    buffer.capacity = capacity;
    buffer.position = 0;
    ++buffer_growths_;
    if (was_mapped) map_buffer(buffer);
}

// Returns the byte offset at which the data begin. With capacity 1000, position 900 and 200 bytes
// to write, 1100 does not fit: the buffer grows to 1650, the data land at offset 0 and the
// position becomes 200. The offset is therefore read after growing, and callers must take the
// buffer pointer after this call.
uint64_t RmlRenderInterface_Lumo_impl::write_buffer(DynamicBuffer& buffer, const void* data, uint64_t size) {
    if (buffer.position + size > buffer.capacity) grow_buffer(buffer, (buffer.position + size) * 3 / 2);
    uint8_t* base = buffer.mapped_to_scratch ? buffer.scratch.data() : buffer.mapped;
    if (base != nullptr) std::memcpy(base + buffer.position, data, size_t(size));
    const uint64_t offset = buffer.position;
    buffer.position += size;
    return offset;
}

// Records, submits and blocks until the GPU has finished, so the callbacks may refer to the
// caller's locals. Without a copy list the callback does not run and the result is false.
template <typename Record>
bool RmlRenderInterface_Lumo_impl::run_copy(Record&& record) {
    if (!copy_list_) return false;
    copy_list_->begin();
    record(copy_list_.get());
    copy_list_->end();
    const RenderCommandList* lists[1] = {copy_list_.get()};
    copy_queue_->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copy_fence_.get());
    copy_queue_->waitForCommandFence(copy_fence_.get());
    return true;
}

// An entry whose descriptor set could not be made is stored all the same; RenderGeometry finds the
// set missing and skips the batch. The change to the shader-read layout is left to the first draw.
void RmlRenderInterface_Lumo_impl::insert_texture(quarndoc::TextureHandle handle,
                                                  std::unique_ptr<RenderTexture> texture) {
    TextureEntry entry;
    entry.texture = std::move(texture);
    entry.set = device_->createDescriptorSet(texture_set_builder_.getDesc());
    if (entry.set) {
        entry.set->setTexture(texture_descriptor_index_, entry.texture.get(), RenderTextureLayout::SHADER_READ,
                              nullptr);
    }
    textures_[handle] = std::move(entry);
}

// Serves the built-in textures and GenerateTexture. If the copy does not run or yields no texture,
// nothing is stored under the handle. The row pitch is in bytes.
bool RmlRenderInterface_Lumo_impl::create_texture_from_pixels(quarndoc::TextureHandle handle, const uint8_t* rgba,
                                                              uint32_t width, uint32_t height, uint32_t row_pitch) {
    Lumo::Texture texture;
    std::unique_ptr<RenderBuffer> upload; // must outlive the copy, which run_copy waits for
    run_copy(
        [&](RenderCommandList* list) { texture.uploadRGBA8(device_, list, rgba, width, height, row_pitch, upload); });
    if (!texture.texture) return false;
    insert_texture(handle, std::move(texture.texture));
    return true;
}

// Opens a frame that end must close. The GPU has to be done with the previous frame by now: the
// retired buffers and textures are destroyed here, and the vertex and index buffers are written
// again from the beginning.
void RmlRenderInterface_Lumo_impl::start(ostrel::RenderCommandList* list, uint32_t width, uint32_t height) {
    list_ = list;
    // Nothing to draw into: a minimised window has a zero-sized framebuffer.
    skip_frame_ = list == nullptr || pipeline_ == nullptr || width == 0 || height == 0;
    // The draws that follow return early while the flag is set; end clears it.
    if (skip_frame_) return;
    buffers_to_release_.clear();
    textures_to_release_.clear();
    const bool multisampled = multisampling_.sampleCount > 1;
    if (multisampled) {
        // The targets are rebuilt on a new size or after an earlier failure. Setting the stored
        // size to 0 below makes the next frame differ, so it tries again.
        if ((width != frame_width_ || height != frame_height_ || !ms_framebuffer_) &&
            !rebuild_multisampled_targets(width, height)) {
            frame_width_ = frame_height_ = 0;
            skip_frame_ = true;
            return;
        }
        list->setPipeline(pipeline_ms_.get());
    } else {
        list->setPipeline(pipeline_.get());
    }
    list->setGraphicsPipelineLayout(pipeline_layout_.get());
    list->setGraphicsDescriptorSet(sampler_set_.get(), 0);
    frame_width_ = width;
    frame_height_ = height;
    // Maps pixels to clip space, column by column. With 800 by 600, x runs from 0 to 800 onto -1
    // to 1, and y from 0 to 600 onto 1 to -1, since document coordinates grow downwards.
    projection_ = {2.0f / float(width), 0, 0, 0, 0, -2.0f / float(height), 0, 0, 0, 0, 0.0001f, 0, -1, 1, -0.0f, 1};
    // The transform outlives the frame, so it has to be combined anew with this frame's
    // projection.
    update_combined();
    for (DynamicBuffer* buffer : {&vertex_buffer_, &index_buffer_}) {
        buffer->position = 0;
        map_buffer(*buffer);
    }
    // With multisampling the UI goes to its own target, cleared to alpha 0 so that untouched
    // pixels let the picture below through in end. Without it, draws go to the framebuffer the
    // caller has bound on the list.
    if (multisampled) {
        RenderTextureBarrier barrier{ms_texture_.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(ms_framebuffer_.get());
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        list->clearColor(0, clear, nullptr, 0);
    }
}

// Draws one batch. The tests that drop a batch come before the first command is recorded, so a
// dropped one leaves the command list as it was.
void RmlRenderInterface_Lumo_impl::RenderGeometry(quarndoc::Vertex* vertices, int num_vertices, int* indices,
                                                  int num_indices, quarndoc::TextureHandle texture,
                                                  const quarndoc::Vector2f& translation) {
    if (skip_frame_ || list_ == nullptr) return;
    if (vertices == nullptr || indices == nullptr || num_vertices <= 0 || num_indices <= 0) return;
    auto entry = textures_.find(texture);
    if (entry == textures_.end()) {
        // The built-in textures are made the first time each is drawn. Any other handle is not
        // ours (released, or from another interface): the batch is skipped.
        if (texture != kWhiteTexture && texture != kTransparentTexture) return;
        const uint8_t pixel[4] = {0, 0, 0, 0};
        const uint8_t white[4] = {255, 255, 255, 255};
        // One RGBA pixel is four bytes, hence the row pitch. The upload goes through the copy
        // queue and leaves the frame's list alone.
        if (!create_texture_from_pixels(texture, texture == kWhiteTexture ? white : pixel, 1, 1, 4)) return;
        entry = textures_.find(texture);
    }
    if (!entry->second.set) return;

    // Widened to 64 bits before multiplying, so a large count cannot wrap round and slip past the
    // limit below.
    const uint64_t vertex_bytes = uint64_t(num_vertices) * sizeof(quarndoc::Vertex);
    const uint64_t index_bytes = uint64_t(num_indices) * sizeof(int);
    if (vertex_bytes > UINT32_MAX || index_bytes > UINT32_MAX) return; // beyond a buffer view's size
    const uint64_t vertex_offset = write_buffer(vertex_buffer_, vertices, vertex_bytes);
    const uint64_t index_offset = write_buffer(index_buffer_, indices, index_bytes);
    if (!vertex_buffer_.buffer || !index_buffer_.buffer) return;
    // Data written to scratch memory never reach the GPU, which would read stale indices from the
    // buffer instead: the draw is dropped.
    if (vertex_buffer_.mapped_to_scratch || index_buffer_.mapped_to_scratch) return;

    // Each texture is moved to the shader-read layout once, before its first draw; ready remembers
    // that for later batches and frames.
    if (!entry->second.ready) {
        RenderTextureBarrier barrier{entry->second.texture.get(), RenderTextureLayout::SHADER_READ};
        list_->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        entry->second.ready = true;
    }

    const RenderViewport viewport{0.0f, 0.0f, float(frame_width_), float(frame_height_), 0.0f, 1.0f};
    list_->setViewports(&viewport, 1);
    RenderRect scissor{0, 0, int32_t(frame_width_), int32_t(frame_height_)};
    if (scissor_enabled_) {
        // Clamped to the frame, which changes nothing drawn and keeps the rectangle valid.
        const int64_t w = frame_width_, h = frame_height_;
        scissor.left = int32_t(std::clamp<int64_t>(scissor_[0], 0, w));
        scissor.top = int32_t(std::clamp<int64_t>(scissor_[1], 0, h));
        // The right edge is counted from the unclamped left one: x = -20 with width 100 ends at
        // 80, not at 100. The sum is taken in 64 bits so that it cannot overflow, and the lower
        // bound scissor.left keeps the rectangle from turning inside out.
        scissor.right = int32_t(std::clamp<int64_t>(int64_t(scissor_[0]) + scissor_[2], scissor.left, w));
        scissor.bottom = int32_t(std::clamp<int64_t>(int64_t(scissor_[1]) + scissor_[3], scissor.top, h));
    }
    list_->setScissors(&scissor, 1);

    // Both views begin at this batch's own offsets. Its indices thus count from its first vertex,
    // and the draw below passes 0 for the first index and the vertex offset.
    const RenderIndexBufferView index_view{
        {index_buffer_.buffer.get(), index_offset}, uint32_t(index_bytes), RenderFormat::R32_UINT};
    list_->setIndexBuffer(&index_view);
    const RenderVertexBufferView vertex_view{{vertex_buffer_.buffer.get(), vertex_offset}, uint32_t(vertex_bytes)};
    list_->setVertexBuffers(0, &vertex_view, 1, &kInputSlot);
    list_->setGraphicsDescriptorSet(entry->second.set.get(), 1);

    DrawConstants constants;
    // The constants are copied into the list for each draw, so a later SetTransform does not
    // affect batches already recorded.
    std::memcpy(constants.transform, combined_.data(), sizeof(constants.transform));
    constants.translation[0] = translation.x;
    constants.translation[1] = translation.y;
    list_->setGraphicsPushConstants(0, &constants, 0, 0);
    list_->drawIndexedInstanced(uint32_t(num_indices), 1, 0, 0, 0);
}

// The switch and the rectangle are kept apart and last across frames; start resets neither. The
// rectangle takes effect in RenderGeometry while the switch is on.
void RmlRenderInterface_Lumo_impl::EnableScissorRegion(bool enable) { scissor_enabled_ = enable; }

void RmlRenderInterface_Lumo_impl::SetScissorRegion(int x, int y, int width, int height) {
    scissor_ = {x, y, width, height};
}

// Resolves a source name to an image queued earlier under that name, so an image must be queued
// before the library first asks for it. An unknown name still succeeds, while a known image that
// cannot be used returns false.
bool RmlRenderInterface_Lumo_impl::LoadTexture(quarndoc::TextureHandle& handle, quarndoc::Vector2i& dimensions,
                                               const quarndoc::String& source) {
    ImageFromBytes queued;
    while (image_queue_.try_dequeue(queued)) {
        // The key is a copy of the name because the image, with its own name inside, is moved into
        // the map by the same call.
        std::string name = queued.name;
        pending_images_.try_emplace(std::move(name), std::move(queued)); // the first of a name stays
        queued = ImageFromBytes{};
    }
    // The image is not removed after loading, so it can be loaded again once the textures have
    // been released for another device.
    const auto pending = pending_images_.find(source);
    if (pending == pending_images_.end()) {
        // Images are never read from files here: an unknown source is the transparent texture.
        handle = kTransparentTexture;
        dimensions = {1, 1};
        return true;
    }
    if (device_ == nullptr || copy_list_ == nullptr) return false;
    const ImageFromBytes& image = pending->second;
    std::unique_ptr<RenderTexture> texture;
    uint32_t width = 0, height = 0;
    std::unique_ptr<RenderBuffer> upload; // must outlive the copy, which run_copy waits for
    if (image.kind == ImageFromBytes::EncodedFile) {
        const std::vector<uint8_t> bytes(image.bytes.begin(), image.bytes.end());
        std::string reason;
        std::unique_ptr<Lumo::Texture> decoded;
        // The decoder records its upload on the copy list. Its reason text goes into the message
        // below when no texture comes out.
        run_copy([&](RenderCommandList* list) {
            decoded.reset(
                Lumo::TextureCache::decodeReplacementTexture(device_, list, bytes, upload, nullptr, nullptr, &reason));
        });
        if (!decoded || !decoded->texture) {
            std::fprintf(stderr, "UI image \"%s\" cannot be used: %s\n", source.c_str(), reason.c_str());
            return false;
        }
        texture = std::move(decoded->texture);
        width = decoded->width;
        height = decoded->height;
    } else if (image.kind == ImageFromBytes::RawRGBA8) {
        // The byte count must match exactly: 64 by 32 pixels need 64 * 32 * 4 = 8192 bytes. The
        // signs are tested first, so the casts to unsigned see positive values, and the product is
        // taken in 64 bits.
        const bool sized = image.width > 0 && image.height > 0 && uint32_t(image.width) <= kMaxImageDimension &&
                           uint32_t(image.height) <= kMaxImageDimension &&
                           image.bytes.size() == uint64_t(image.width) * uint64_t(image.height) * 4;
        if (!sized) {
            std::fprintf(stderr, "UI image \"%s\" cannot be used: %zu bytes for %d x %d pixels\n", source.c_str(),
                         image.bytes.size(), image.width, image.height);
            return false;
        }
        width = uint32_t(image.width);
        height = uint32_t(image.height);
        Lumo::Texture made;
        run_copy([&](RenderCommandList* list) {
            made.uploadRGBA8(device_, list, reinterpret_cast<const uint8_t*>(image.bytes.data()), width, height,
                             width * 4, upload);
        });
        texture = std::move(made.texture);
    }
    if (!texture) return false;
    // The number is taken after the texture exists, so a failed load uses none up.
    handle = next_handle_++;
    dimensions = {int(width), int(height)};
    insert_texture(handle, std::move(texture));
    return true;
}

// A size of zero or less gives the white texture and needs no device. Otherwise the pixels are
// taken as tightly packed rows of four bytes each.
bool RmlRenderInterface_Lumo_impl::GenerateTexture(quarndoc::TextureHandle& handle, const uint8_t* rgba,
                                                   const quarndoc::Vector2i& dimensions) {
    if (dimensions.x <= 0 || dimensions.y <= 0) {
        handle = kWhiteTexture;
        return true;
    }
    if (device_ == nullptr || copy_list_ == nullptr || rgba == nullptr) return false;
    if (uint32_t(dimensions.x) > kMaxImageDimension || uint32_t(dimensions.y) > kMaxImageDimension) return false;
    // Kept in a local until the upload succeeds, so on failure the caller's handle is unchanged;
    // the number itself is not used again.
    const quarndoc::TextureHandle made = next_handle_++;
    if (!create_texture_from_pixels(made, rgba, uint32_t(dimensions.x), uint32_t(dimensions.y),
                                    uint32_t(dimensions.x) * 4)) {
        return false;
    }
    handle = made;
    return true;
}

void RmlRenderInterface_Lumo_impl::ReleaseTexture(quarndoc::TextureHandle handle) {
    // The built-in textures are shared between batches and stay until the device objects are
    // released.
    if (handle <= kTransparentTexture) return;
    const auto entry = textures_.find(handle);
    if (entry == textures_.end()) return;
    // Draws already recorded this frame may sample it: it is destroyed at the next start.
    if (list_ != nullptr) textures_to_release_.push_back(std::move(entry->second));
    // Within a frame the entry has been moved to the waiting list by now and an empty shell is
    // erased. Outside a frame this destroys the texture at once.
    textures_.erase(entry);
}

// A null pointer means no transform and puts the identity back. Later batches use the new matrix.
void RmlRenderInterface_Lumo_impl::SetTransform(const quarndoc::Matrix4f* transform) {
    transform_ = transform != nullptr ? transform->m : kIdentity;
    update_combined();
}

// Closes the frame opened by start. With multisampling it resolves the UI's target and blends the
// result over the given framebuffer; a null framebuffer leaves that step out. A null list stands
// for the one given to start.
void RmlRenderInterface_Lumo_impl::end(ostrel::RenderCommandList* list, ostrel::RenderFramebuffer* framebuffer) {
    if (list == nullptr) list = list_;
    if (!skip_frame_ && list != nullptr && multisampling_.sampleCount > 1 && framebuffer != nullptr) {
        const RenderTextureBarrier to_resolve[2] = {{ms_texture_.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                    {resolve_texture_.get(), RenderTextureLayout::RESOLVE_DEST}};
        // A resolve needs its source and destination in these layouts, and sampling the result
        // needs the shader-read layout, so the two barrier calls must stay on either side of it.
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, to_resolve, 2);
        list->resolveTexture(resolve_texture_.get(), ms_texture_.get());
        const RenderTextureBarrier to_read{resolve_texture_.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_read, 1);
        list->setFramebuffer(framebuffer);
        // This pipeline is single-sampled and takes premultiplied colour, matching the framebuffer
        // given here and the resolved image.
        list->setPipeline(composite_pipeline_.get());
        list->setGraphicsPipelineLayout(pipeline_layout_.get());
        list->setGraphicsDescriptorSet(sampler_set_.get(), 0);
        list->setGraphicsDescriptorSet(resolve_set_.get(), 1);
        const RenderViewport viewport{0.0f, 0.0f, float(frame_width_), float(frame_height_), 0.0f, 1.0f};
        list->setViewports(&viewport, 1);
        const RenderRect scissor{0, 0, int32_t(frame_width_), int32_t(frame_height_)};
        list->setScissors(&scissor, 1);
        const RenderVertexBufferView view{{composite_vertices_.get(), 0}, 3 * sizeof(quarndoc::Vertex)};
        list->setVertexBuffers(0, &view, 1, &kInputSlot);
        // The braces zero the translation. With the identity matrix as well, the triangle, already
        // in clip space, passes through unchanged.
        DrawConstants constants{};
        std::memcpy(constants.transform, kIdentity.data(), sizeof(constants.transform));
        list->setGraphicsPushConstants(0, &constants, 0, 0);
        list->drawInstanced(3, 1, 0, 0);
    }
    // Reached on skipped frames too, so the next start finds both buffers unmapped.
    unmap_buffer(vertex_buffer_);
    unmap_buffer(index_buffer_);
    // A null list marks the time between frames: RenderGeometry then ignores batches and
    // ReleaseTexture destroys directly.
    list_ = nullptr;
    skip_frame_ = false;
}

// ---- the owner handle ----

RmlRenderInterface_Lumo::RmlRenderInterface_Lumo() = default;
RmlRenderInterface_Lumo::~RmlRenderInterface_Lumo() = default;

void RmlRenderInterface_Lumo::init(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) {
    // The old interface goes first, so that it releases its objects and takes itself out of the
    // library before its successor exists. The image queue belongs to this handle, so images still
    // waiting in it carry over.
    impl_.reset();
    impl_ = std::make_unique<RmlRenderInterface_Lumo_impl>(image_queue_);
    impl_->set_device(render_interface, device);
}

// Until the next init, start, end and set_device do nothing, while images can still be queued.
void RmlRenderInterface_Lumo::reset() { impl_.reset(); }

void RmlRenderInterface_Lumo::set_device(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) {
    if (impl_) impl_->set_device(render_interface, device);
}

// Null before init and after reset. Each init makes a new object, so the pointer must be fetched
// and given to the library again.
quarndoc::RenderInterface* RmlRenderInterface_Lumo::get_rml_interface() { return impl_.get(); }

void RmlRenderInterface_Lumo::start(ostrel::RenderCommandList* list, uint32_t width, uint32_t height) {
    if (impl_) impl_->start(list, width, height);
}

void RmlRenderInterface_Lumo::end(ostrel::RenderCommandList* list, ostrel::RenderFramebuffer* framebuffer) {
    if (impl_) impl_->end(list, framebuffer);
}

// The name is what LoadTexture compares with the source a document asks for. The size is passed as
// 0 because decoding supplies it.
void RmlRenderInterface_Lumo::queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) {
    image_queue_.enqueue(ImageFromBytes{ImageFromBytes::EncodedFile, 0, 0, name, bytes});
}

// Size and byte count are not checked here; a mismatch shows when LoadTexture first uses the
// image.
void RmlRenderInterface_Lumo::queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes,
                                                            int width, int height) {
    image_queue_.enqueue(ImageFromBytes{ImageFromBytes::RawRGBA8, width, height, name, bytes});
}

std::unique_ptr<UiRenderer> make_lumo_ui_renderer(ostrel::RenderInterface* render_interface,
                                                  ostrel::RenderDevice* device) {
    return std::make_unique<LumoUiRenderer>(render_interface, device);
}

} // namespace quarnui
