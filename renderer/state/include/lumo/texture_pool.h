// Pooled GPU textures for the framebuffer manager's tile copies and reinterpretations: each entry is
// a texture of one size and kind with its mask texture and two ready descriptor sets (read in a
// shader, written by a compute shader). Entries get increasing ids, are reused by size and kind in
// id order, freed in bulk every frame, and live until the pool does, so entry pointers stay valid.
// Not locked: the threads of one owner use a pool in turn.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "lumo/descriptor_sets.h"
#include "ostrel/render_interface.h"

namespace Lumo {

// The format of every colour render target, and of every depth target.
ostrel::RenderFormat colorBufferFormat(bool usesHDR);
ostrel::RenderFormat depthBufferFormat();

class TexturePool {
public:
    enum Kind : uint32_t { Color = 0, Depth = 1 }; // depth is kept as R32_FLOAT

    struct PooledTexture {
        uint64_t id = 0;
        uint32_t kind = Color;
        uint32_t width = 0; // multiples of 32
        uint32_t height = 0;
        std::unique_ptr<ostrel::RenderTexture> texture;
        std::unique_ptr<ostrel::RenderTexture> maskTexture; // R8_UINT
        std::unique_ptr<ostrel::RenderTexture> spare;       // the holder's; released with the entry
        // Slots 0 and 1 hold the texture, slot 2 the mask: shader-read, and general for the writes.
        std::unique_ptr<FramebufferChangesDrawDescriptorSet> readSet;
        std::unique_ptr<FramebufferChangesOutputDescriptorSet> writeSet;
        bool inUse = false;
    };

    TexturePool() = default;
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;

    // The lowest-id free entry of this kind and rounded size, or a new one; marked in use. A device
    // that fails leaves null textures or sets in the entry.
    PooledTexture* acquire(ostrel::RenderDevice* device, uint32_t kind, uint32_t width, uint32_t height, bool usesHDR);
    PooledTexture* find(uint64_t id);
    void release(uint64_t id);
    void releaseAll();

    uint64_t nextId = 1;
    std::map<uint64_t, PooledTexture> textures;
};

} // namespace Lumo
