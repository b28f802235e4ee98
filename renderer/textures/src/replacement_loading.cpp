// Replacement files into GPU textures: plain RGBA8 images (decoded PNGs), DDS files with their mip
// chains, and a source's low-mip cache. Every routine records into the caller's command list and
// leaves the upload buffer in the caller's slot; the caller submits, waits, then releases it.
#include <cstdio>
#include <cstring>

#include <stb_image.h>

#include "lumo/replacement_formats.h"
#include "lumo/texture_cache.h"

namespace Lumo {

namespace {

// Turns replacement image bytes into GPU textures by writing them to an upload buffer and
// recording copies from it. decodeReplacementTexture picks the DDS or PNG route from the leading
// bytes and calls uploadDDS or uploadRGBA8, while loadLowMipCache builds a batch of textures from
// one cache file. The routes share three helpers: createUploadBuffer allocates from the pool if
// one is given and otherwise from the device, create2D makes the texture, and recordCopy copies
// one mip level. The order is fixed: fill and unmap the buffer, record the barrier to COPY_DEST,
// then record the copies.
std::unique_ptr<ostrel::RenderBuffer> createUploadBuffer(ostrel::RenderDevice* device, uint64_t size,
                                                         ostrel::RenderPool* pool, std::mutex* poolMutex) {
    ostrel::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = ostrel::RenderHeapType::UPLOAD;
    if (pool != nullptr) {
        // Declared outside the inner if so that a taken lock lasts until createBuffer has
        // returned. With a null poolMutex it owns nothing and the pool is used without locking.
        std::unique_lock<std::mutex> lock;
        if (poolMutex != nullptr) lock = std::unique_lock(*poolMutex);
        return pool->createBuffer(desc);
    }
    return device->createBuffer(desc);
}

std::unique_ptr<ostrel::RenderTexture> create2D(ostrel::RenderDevice* device, uint32_t width, uint32_t height,
                                                uint32_t mips, ostrel::RenderFormat format) {
    ostrel::RenderTextureDesc desc;
    desc.dimension = ostrel::RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = mips;
    desc.arraySize = 1;
    desc.format = format;
    return device->createTexture(desc);
}

// Copies a single mip level of a non-array texture. rowWidth is the buffer's row length in texels,
// padding included, whereas offset is in bytes from the start of the buffer.
void recordCopy(ostrel::RenderCommandList* list, const ostrel::RenderTexture* texture, uint32_t mip,
                const ostrel::RenderBuffer* buffer, ostrel::RenderFormat format, uint32_t width, uint32_t height,
                uint32_t rowWidth, uint64_t offset) {
    ostrel::RenderTextureCopyLocation dst;
    dst.texture = texture;
    dst.type = ostrel::RenderTextureCopyType::SUBRESOURCE;
    dst.subresource = {mip, 0};
    ostrel::RenderTextureCopyLocation src;
    src.buffer = buffer;
    src.type = ostrel::RenderTextureCopyType::PLACED_FOOTPRINT;
    src.placedFootprint = {format, width, height, 1, rowWidth, offset};
    list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
}

} // namespace

// A reported limit of 0 is taken as unknown and gives the constant alone; otherwise the smaller of
// the two wins. The comparison is done in 64 bits, so the value is narrowed only after it has been
// capped.
uint32_t replacementDimensionLimit(const ostrel::RenderDevice* device) {
    const uint64_t deviceLimit = device->getCapabilities().maxTextureSize;
    return uint32_t(deviceLimit == 0 ? MaxReplacementDimension
                                     : std::min<uint64_t>(deviceLimit, MaxReplacementDimension));
}

// The caller must supply height * rowPitch readable bytes. They are copied during the call, so the
// pixels can be freed on return, but the upload buffer must outlive the GPU copy.
void Texture::uploadRGBA8(ostrel::RenderDevice* device, ostrel::RenderCommandList* list, const uint8_t* pixels,
                          uint32_t width, uint32_t height, uint32_t rowPitch,
                          std::unique_ptr<ostrel::RenderBuffer>& uploadBuffer, ostrel::RenderPool* pool,
                          std::mutex* poolMutex) {
    format = ostrel::RenderFormat::R8G8B8A8_UNORM;
    this->width = width;
    this->height = height;
    mipmaps = 1;
    texture = create2D(device, width, height, 1, format);
    const uint32_t paddedPitch = paddedRowPitch(rowPitch);
    // Widened before multiplying so that a tall, wide image does not overflow 32 bits.
    memorySize = uint64_t(height) * paddedPitch;
    uploadBuffer = createUploadBuffer(device, memorySize, pool, poolMutex);
    // There is no return value, so a failed creation shows as a null texture or an empty buffer
    // slot, which decodeReplacementTexture tests after the call.
    if (!texture || !uploadBuffer) {
        return;
    }
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    if (mapped == nullptr) {
        return;
    }
    // One block copy works only when source and buffer rows have the same length. Otherwise each
    // row goes to its own padded start, or the image would shear.
    if (rowPitch == paddedPitch) {
        std::memcpy(mapped, pixels, size_t(memorySize));
    } else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(mapped + size_t(row) * paddedPitch, pixels + size_t(row) * rowPitch, rowPitch);
        }
    }
    uploadBuffer->unmap();
    ostrel::RenderTextureBarrier barrier{texture.get(), ostrel::RenderTextureLayout::COPY_DEST};
    list->barriers(ostrel::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The pitch is divided by 4 because an RGBA8 texel has four bytes: a 100-texel row is 400
    // bytes, and if that is padded to 512 the row width passed is 128.
    recordCopy(list, texture.get(), 0, uploadBuffer.get(), format, width, height, paddedPitch / 4, 0);
}

// planDDSUpload checks the file and works out the offsets before any GPU object is made, so a
// refused file costs no allocation. On false, nothing has been recorded into the list, and reason,
// if not null, holds the cause.
bool Texture::uploadDDS(ostrel::RenderDevice* device, ostrel::RenderCommandList* list, const uint8_t* bytes,
                        size_t size, std::unique_ptr<ostrel::RenderBuffer>& uploadBuffer, std::string* reason,
                        ostrel::RenderPool* pool, std::mutex* poolMutex) {
    DDSLayout layout;
    std::string why;
    if (!planDDSUpload(bytes, size, replacementDimensionLimit(device), layout, why)) {
        if (reason) *reason = why;
        return false;
    }
    texture = create2D(device, layout.paddedWidth, layout.paddedHeight, uint32_t(layout.mips.size()), layout.format);
    uploadBuffer = createUploadBuffer(device, layout.bufferSize, pool, poolMutex);
    if (!texture || !uploadBuffer) {
        if (reason) *reason = "the device could not create the texture";
        return false;
    }
    format = layout.format;
    width = layout.paddedWidth;
    height = layout.paddedHeight;
    mipmaps = uint32_t(layout.mips.size());
    memorySize = layout.bufferSize;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    if (mapped == nullptr) {
        if (reason) *reason = "the upload buffer could not be mapped";
        return false;
    }
    // Clears the padding between rows and levels, which the row copies below leave untouched.
    std::memset(mapped, 0, size_t(layout.bufferSize));
    for (const DDSMip& mip : layout.mips) {
        for (uint32_t row = 0; row < mip.sourceRows; row++) {
            // Source rows are packed rowBytes apart, while buffer rows start pitch bytes apart.
            // With rowBytes 64 and pitch 256, row 2 is read at 128 and written at 512, each
            // relative to its level's offset.
            std::memcpy(mapped + mip.bufferOffset + uint64_t(row) * mip.pitch,
                        bytes + mip.sourceOffset + uint64_t(row) * mip.rowBytes, mip.rowBytes);
        }
    }
    uploadBuffer->unmap();
    ostrel::RenderTextureBarrier barrier{texture.get(), ostrel::RenderTextureLayout::COPY_DEST};
    list->barriers(ostrel::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    for (uint32_t i = 0; i < layout.mips.size(); i++) {
        const DDSMip& mip = layout.mips[i];
        recordCopy(list, texture.get(), i, uploadBuffer.get(), format, mip.width, mip.height, mip.rowWidth,
                   mip.bufferOffset);
    }
    return true;
}

// Returns a texture the caller owns, or null with the cause in reason. On success the copies are
// only recorded, so the texture has no contents until the list has run.
Texture* TextureCache::decodeReplacementTexture(ostrel::RenderDevice* device, ostrel::RenderCommandList* list,
                                                const std::vector<uint8_t>& fileBytes,
                                                std::unique_ptr<ostrel::RenderBuffer>& stagingBuffer,
                                                ostrel::RenderPool* pool, std::mutex* poolMutex, std::string* reason) {
    auto texture = std::make_unique<Texture>();
    if (fileBytes.size() >= 4 && std::memcmp(fileBytes.data(), "DDS ", 4) == 0) {
        if (texture->uploadDDS(device, list, fileBytes.data(), fileBytes.size(), stagingBuffer, reason, pool,
                               poolMutex)) {
            return texture.release();
        }
        return nullptr;
    }
    if (fileBytes.size() >= 4 && fileBytes[0] == 0x89 && std::memcmp(fileBytes.data() + 1, "PNG", 3) == 0) {
        // Checked before the size is narrowed to the int that stb_image takes.
        if (fileBytes.size() > MaxReplacementFileBytes) {
            if (reason) *reason = "the file is too large";
            return nullptr;
        }
        int width = 0, height = 0, components = 0;
        const auto length = int(fileBytes.size());
        const uint32_t limit = replacementDimensionLimit(device);
        // Reads the dimensions without decoding the pixels, so an oversized image is refused
        // before memory for it is allocated.
        if (!stbi_info_from_memory(fileBytes.data(), length, &width, &height, &components) || width <= 0 ||
            height <= 0 || uint32_t(width) > limit || uint32_t(height) > limit) {
            if (reason) *reason = "the PNG is damaged or larger than the device's texture limit";
            return nullptr;
        }
        // The final 4 forces RGBA output whatever the file holds, which is why the row pitch below
        // is width * 4. components still receives the file's own channel count.
        stbi_uc* pixels = stbi_load_from_memory(fileBytes.data(), length, &width, &height, &components, 4);
        if (pixels == nullptr) {
            if (reason) *reason = "the PNG does not decode";
            return nullptr;
        }
        texture->uploadRGBA8(device, list, pixels, uint32_t(width), uint32_t(height), uint32_t(width) * 4,
                             stagingBuffer, pool, poolMutex);
        stbi_image_free(pixels);
        if (!texture->texture || !stagingBuffer) {
            if (reason) *reason = "the device could not create the texture";
            return nullptr;
        }
        return texture.release();
    }
    if (reason) *reason = "neither a DDS nor a PNG file";
    return nullptr;
}

// Works as all or nothing for the map: on false, lowMipMap and totalBytes are unchanged and no
// commands have been recorded, though uploadBuffer may already be filled.
bool loadLowMipCache(ostrel::RenderDevice* device, ostrel::RenderCommandList* list, const uint8_t* bytes, uint64_t size,
                     std::unique_ptr<ostrel::RenderBuffer>& uploadBuffer,
                     std::unordered_map<std::string, LowMipTexture>& lowMipMap, uint64_t& totalBytes) {
    std::vector<LowMipEntry> entries;
    if (!parseLowMipCache(bytes, size, replacementDimensionLimit(device), entries)) {
        return false;
    }
    uploadBuffer = createUploadBuffer(device, size, nullptr, nullptr);
    if (!uploadBuffer) {
        return false;
    }
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    if (mapped == nullptr) {
        return false;
    }
    // The file is copied whole and unaltered, so each level's offset within the file is also its
    // offset in the upload buffer.
    std::memcpy(mapped, bytes, size_t(size));
    uploadBuffer->unmap();

    struct Made {
        // Points into entries, which must not be resized while made is in use.
        const LowMipEntry* entry;
        std::unique_ptr<Texture> texture;
    };
    std::vector<Made> made;
    std::unordered_set<std::string> seen;
    uint64_t bytesMade = 0;
    for (const LowMipEntry& entry : entries) {
        if (lowMipMap.count(entry.path) != 0 || !seen.insert(entry.path).second) {
            continue; // a source read earlier (higher priority), or a duplicate in this file
        }
        auto texture = std::make_unique<Texture>();
        texture->texture = create2D(device, entry.width, entry.height, uint32_t(entry.mips.size()), entry.format);
        if (!texture->texture) {
            // Textures made so far are freed by their unique_ptrs, as none has reached the map
            // yet.
            return false;
        }
        texture->format = entry.format;
        texture->width = entry.width;
        texture->height = entry.height;
        texture->mipmaps = uint32_t(entry.mips.size());
        for (const LowMipLevel& level : entry.mips) {
            texture->memorySize += level.size;
            bytesMade += level.size;
        }
        made.push_back({&entry, std::move(texture)});
    }
    // If every entry was skipped there is nothing to record, and the call still succeeds.
    if (!made.empty()) {
        std::vector<ostrel::RenderTextureBarrier> barriers;
        for (const Made& m : made) {
            barriers.push_back({m.texture->texture.get(), ostrel::RenderTextureLayout::COPY_DEST});
        }
        list->barriers(ostrel::RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        for (const Made& m : made) {
            for (uint32_t i = 0; i < m.entry->mips.size(); i++) {
                const LowMipLevel& level = m.entry->mips[i];
                recordCopy(list, m.texture->texture.get(), i, uploadBuffer.get(), m.entry->format, level.width,
                           level.height, level.rowWidth, level.offset);
            }
        }
        for (Made& m : made) {
            // Ownership passes to the map as a raw pointer, once all the copies are recorded.
            lowMipMap[m.entry->path] = {m.texture.release(), false};
        }
    }
    totalBytes += bytesMade;
    return true;
}

} // namespace Lumo
