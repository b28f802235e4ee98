/*
 * Drives the texture pool through a fake device that counts creations and live objects, to pin
 * down when an entry is reused and when a new one is made. An acquire rounds the size up, then
 * takes a free entry of the same kind and size or else creates one, which stays taken until
 * release or releaseAll. An entry owns two textures, the image and its mask, and two descriptor
 * sets, one for reading and one for writing. The expected counts follow from that.
 */
#include <gtest/gtest.h>

#include "harness/fake_render_device.h"
#include "lumo/texture_pool.h"

namespace {

using harness::DescriptorWrite;
using harness::FakeDescriptorSet;
using Lumo::TexturePool;

TEST(TexturePool, RoundsSizesAndReusesFreeEntriesInIdOrder) {
    harness::FakeRenderDevice device;
    TexturePool pool;
    TexturePool::PooledTexture* first = pool.acquire(&device, TexturePool::Color, 33, 17, false);
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(first->width, 64u);
    EXPECT_EQ(first->height, 32u);
    EXPECT_TRUE(first->inUse);
    TexturePool::PooledTexture* second = pool.acquire(&device, TexturePool::Color, 64, 32, false);
    EXPECT_EQ(second->id, 2u);
    EXPECT_EQ(device.textureCreations.size(), 4u);

    pool.releaseAll();
    // 40 x 20 rounds up to 64 x 32 like the first request, so both free entries fit and the lower
    // id wins; nothing new is created.
    EXPECT_EQ(pool.acquire(&device, TexturePool::Color, 40, 20, false), first);
    EXPECT_EQ(pool.acquire(&device, TexturePool::Color, 64, 32, false), second);
    EXPECT_EQ(device.textureCreations.size(), 4u);
    EXPECT_EQ(device.descriptorSetCreations, 4u);

    // Releasing the lower id first makes it the one handed out again.
    pool.release(2);
    pool.release(1);
    // Id 2 was freed before id 1, yet 1 comes back: the choice goes by id, not by the order of
    // release.
    EXPECT_EQ(pool.acquire(&device, TexturePool::Color, 64, 32, false)->id, 1u);
    EXPECT_EQ(pool.nextId, 3u);
}

TEST(TexturePool, KindsNeverShareAndSizesStayExact) {
    harness::FakeRenderDevice device;
    TexturePool pool;
    TexturePool::PooledTexture* color = pool.acquire(&device, TexturePool::Color, 64, 64, true);
    pool.releaseAll();
    TexturePool::PooledTexture* depth = pool.acquire(&device, TexturePool::Depth, 64, 64, true);
    EXPECT_NE(color, depth);
    EXPECT_EQ(depth->id, 2u);
    pool.releaseAll();
    EXPECT_EQ(pool.acquire(&device, TexturePool::Color, 64, 96, true)->id, 3u); // another height
    // Zero counts as already rounded and isn't raised to the next size up.
    EXPECT_EQ(pool.acquire(&device, TexturePool::Color, 0, 0, true)->width, 0u);

    ASSERT_GE(device.textureCreations.size(), 4u);
    const ostrel::RenderTextureDesc& colorDesc = device.textureCreations[0];
    EXPECT_EQ(colorDesc.format, ostrel::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(colorDesc.dimension, ostrel::RenderTextureDimension::TEXTURE_2D);
    EXPECT_EQ(colorDesc.depth, 1u);
    EXPECT_EQ(colorDesc.mipLevels, 1u);
    EXPECT_EQ(colorDesc.arraySize, 1u);
    EXPECT_EQ(colorDesc.multisampling.sampleCount, 1u);
    EXPECT_EQ(colorDesc.flags, 12u);
    // The image is created before its mask, so 0 and 1 belong to the first colour entry and 2 is
    // the depth image. The last argument of acquire picks the 16-bit colour format; the mask is
    // R8_UINT either way.
    EXPECT_EQ(device.textureCreations[1].format, ostrel::RenderFormat::R8_UINT);
    EXPECT_EQ(device.textureCreations[2].format, ostrel::RenderFormat::R32_FLOAT);

    TexturePool standard;
    standard.acquire(&device, TexturePool::Color, 32, 32, false);
    EXPECT_EQ(device.textureCreations.back().format, ostrel::RenderFormat::R8_UINT);
    EXPECT_EQ(device.textureCreations[device.textureCreations.size() - 2].format, ostrel::RenderFormat::R8G8B8A8_UNORM);
}

TEST(TexturePool, DescriptorSetsBindTheTexturesInTheirLayouts) {
    harness::FakeRenderDevice device;
    TexturePool pool;
    const TexturePool::PooledTexture* entry = pool.acquire(&device, TexturePool::Color, 32, 32, false);
    struct Expected {
        const FakeDescriptorSet* set;
        ostrel::RenderTextureLayout layout;
    } sets[] = {
        {static_cast<const FakeDescriptorSet*>(entry->readSet->get()), ostrel::RenderTextureLayout::SHADER_READ},
        {static_cast<const FakeDescriptorSet*>(entry->writeSet->get()), ostrel::RenderTextureLayout::GENERAL},
    };
    for (const Expected& expected : sets) {
        ASSERT_NE(expected.set, nullptr);
        ASSERT_EQ(expected.set->writes.size(), 3u);
        // Slots 0 and 1 both bind the image and slot 2 the mask; within a set all three use one
        // layout.
        const void* bound[3] = {entry->texture.get(), entry->texture.get(), entry->maskTexture.get()};
        for (uint32_t slot = 0; slot < 3; slot++) {
            const DescriptorWrite* write = expected.set->lastWrite(slot);
            ASSERT_NE(write, nullptr);
            EXPECT_EQ(write->kind, DescriptorWrite::Kind::Texture);
            EXPECT_EQ(write->object, bound[slot]);
            EXPECT_EQ(write->layout, expected.layout);
        }
    }
    EXPECT_EQ(sets[1].set->ranges[0].type, ostrel::RenderDescriptorRangeType::READ_WRITE_TEXTURE);
    EXPECT_EQ(sets[0].set->ranges[0].type, ostrel::RenderDescriptorRangeType::TEXTURE);
}

TEST(TexturePool, UnknownIdsAndFailedCreations) {
    harness::FakeRenderDevice device;
    TexturePool pool;
    EXPECT_EQ(pool.find(7), nullptr);
    pool.release(7);
    EXPECT_TRUE(pool.textures.empty());

    device.failCreations = true;
    TexturePool::PooledTexture* entry = pool.acquire(&device, TexturePool::Depth, 10, 10, false);
    // A failed creation still yields a registered entry with its own id, so a caller gets a
    // pointer and has to look at the texture inside it.
    EXPECT_EQ(entry->texture, nullptr);
    EXPECT_EQ(entry->readSet->get(), nullptr);
    EXPECT_EQ(pool.find(entry->id), entry);
}

TEST(TexturePool, DestroyingThePoolReleasesEverything) {
    harness::FakeRenderDevice device;
    {
        TexturePool pool;
        pool.acquire(&device, TexturePool::Color, 32, 32, false);
        pool.acquire(&device, TexturePool::Depth, 32, 32, false);
        // Two entries of two textures and two descriptor sets each make 8. The inner scope ends
        // the pool while the device still lives, so the count can be read afterwards.
        EXPECT_EQ(device.liveObjects, 8);
    }
    EXPECT_EQ(device.liveObjects, 0);
}

} // namespace
