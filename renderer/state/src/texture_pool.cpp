#include "lumo/texture_pool.h"

namespace Lumo {

ostrel::RenderFormat colorBufferFormat(bool usesHDR) {
    return usesHDR ? ostrel::RenderFormat::R16G16B16A16_UNORM : ostrel::RenderFormat::R8G8B8A8_UNORM;
}

ostrel::RenderFormat depthBufferFormat() { return ostrel::RenderFormat::D32_FLOAT; }

namespace {

uint32_t roundUp32(uint32_t value) {
    const uint64_t rounded = (static_cast<uint64_t>(value) + 31) & ~uint64_t(31);
    return rounded > 0xFFFFFFE0u ? 0xFFFFFFE0u : static_cast<uint32_t>(rounded);
}

std::unique_ptr<ostrel::RenderTexture> createPooledTexture(ostrel::RenderDevice& device, uint32_t width,
                                                           uint32_t height, ostrel::RenderFormat format) {
    ostrel::RenderTextureDesc desc;
    desc.dimension = ostrel::RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.multisampling.sampleCount = 1;
    desc.format = format;
    desc.flags = ostrel::RenderTextureFlag::STORAGE | ostrel::RenderTextureFlag::UNORDERED_ACCESS;
    return device.createTexture(desc);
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
    if (device == nullptr) {
        return &entry;
    }
    const ostrel::RenderFormat format = kind == Color ? colorBufferFormat(usesHDR) : ostrel::RenderFormat::R32_FLOAT;
    entry.texture = createPooledTexture(*device, w, h, format);
    entry.maskTexture = createPooledTexture(*device, w, h, ostrel::RenderFormat::R8_UINT);

    entry.readSet = std::make_unique<FramebufferChangesDrawDescriptorSet>(device);
    if (ostrel::RenderDescriptorSet* set = entry.readSet->get()) {
        const auto layout = ostrel::RenderTextureLayout::SHADER_READ;
        set->setTexture(entry.readSet->gColor, entry.texture.get(), layout, nullptr);
        set->setTexture(entry.readSet->gDepth, entry.texture.get(), layout, nullptr);
        set->setTexture(entry.readSet->gBoolean, entry.maskTexture.get(), layout, nullptr);
    }
    entry.writeSet = std::make_unique<FramebufferChangesOutputDescriptorSet>(device);
    if (ostrel::RenderDescriptorSet* set = entry.writeSet->get()) {
        const auto layout = ostrel::RenderTextureLayout::GENERAL;
        set->setTexture(entry.writeSet->gOutputChangeColor, entry.texture.get(), layout, nullptr);
        set->setTexture(entry.writeSet->gOutputChangeDepth, entry.texture.get(), layout, nullptr);
        set->setTexture(entry.writeSet->gOutputChangeBoolean, entry.maskTexture.get(), layout, nullptr);
    }
    return &entry;
}

TexturePool::PooledTexture* TexturePool::find(uint64_t id) {
    const auto it = textures.find(id);
    return it == textures.end() ? nullptr : &it->second;
}

void TexturePool::release(uint64_t id) {
    if (PooledTexture* entry = find(id)) entry->inUse = false;
}

void TexturePool::releaseAll() {
    for (auto& [id, entry] : textures) entry.inUse = false;
}

} // namespace Lumo
