/*
 * Hands out textures by kind and rounded size, reusing idle entries before it makes new ones.
 * Releasing only marks an entry idle, so its texture and descriptor sets stay ready for the next
 * matching acquire.
 */
#include "lumo/texture_pool.h"

#include "lumo/render_target.h"

namespace Lumo {

ostrel::RenderFormat colorBufferFormat(bool usesHDR) {
    return usesHDR ? ostrel::RenderFormat::R16G16B16A16_UNORM : ostrel::RenderFormat::R8G8B8A8_UNORM;
}

ostrel::RenderFormat depthBufferFormat() { return ostrel::RenderFormat::D32_FLOAT; }

namespace {

uint32_t roundUp32(uint32_t value) {
    // The sum is done in 64 bits so that it cannot wrap: 33 gives 64 and 32 stays 32. Results
    // beyond 0xFFFFFFE0, the largest multiple of 32 that fits, are capped there.
    const uint64_t rounded = (static_cast<uint64_t>(value) + 31) & ~uint64_t(31);
    return rounded > 0xFFFFFFE0u ? 0xFFFFFFE0u : static_cast<uint32_t>(rounded);
}

} // namespace

TexturePool::PooledTexture* TexturePool::acquire(ostrel::RenderDevice* device, uint32_t kind, uint32_t width,
                                                 uint32_t height, bool usesHDR) {
    const uint32_t w = roundUp32(width);
    const uint32_t h = roundUp32(height);
    for (auto& [id, entry] : textures) {
        if (!entry.inUse && entry.kind == kind && entry.width == w && entry.height == h) {
            entry.inUse = true;
            return &entry;
        }
    }

    const uint64_t id = nextId++;
    PooledTexture& entry = textures[id];
    entry.id = id;
    entry.kind = kind;
    entry.width = w;
    entry.height = h;
    entry.inUse = true;
    // Without a device the entry is still registered and marked in use, but no textures are
    // created for it.
    if (device == nullptr) {
        return &entry;
    }
    const ostrel::RenderFormat format = kind == Color ? colorBufferFormat(usesHDR) : ostrel::RenderFormat::R32_FLOAT;
    createChangeTextures(*device, w, h, format, entry.texture, entry.maskTexture, entry.readSet, entry.writeSet);
    return &entry;
}

TexturePool::PooledTexture* TexturePool::find(uint64_t id) {
    const auto it = textures.find(id);
    return it == textures.end() ? nullptr : &it->second;
}

// An id that find does not know is ignored.
void TexturePool::release(uint64_t id) {
    if (PooledTexture* entry = find(id)) entry->inUse = false;
}

void TexturePool::releaseAll() {
    for (auto& [id, entry] : textures) entry.inUse = false;
}

} // namespace Lumo
