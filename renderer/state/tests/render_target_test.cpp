// Render targets, their manager and the framebuffer cache against the fake device.
#include "lumo/render_target.h"

#include <gtest/gtest.h>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"

namespace {

using namespace Lumo;
using lumo_test::FakeCommandWorker;

TEST(RenderTarget, GrowsOnlyAndKeepsTheLargestSizeAsked) {
    harness::FakeRenderDevice device;
    FakeCommandWorker worker(&device);
    RenderTarget target(0x100000, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_TRUE(target.resize(worker, 640, 480));
    EXPECT_EQ(target.texture.get(), target.getShaderTexture());
    ostrel::RenderTexture* first = target.texture.get();

    // A request that fits returns false and must leave the texture object alone, because a
    // framebuffer made over it would otherwise be out of date.
    EXPECT_FALSE(target.resize(worker, 320, 240));
    EXPECT_EQ(target.texture.get(), first);
    EXPECT_EQ(target.width, 640u);
    EXPECT_EQ(target.height, 480u);

    // Each dimension takes its own maximum: the width goes from 640 to 641, the height stays at
    // 480 although 240 is asked for, and a new texture of 641 x 480 is made.
    EXPECT_TRUE(target.resize(worker, 641, 240));
    EXPECT_EQ(target.width, 641u);
    EXPECT_EQ(target.height, 480u);
    const auto* texture = static_cast<harness::FakeTexture*>(target.texture.get());
    EXPECT_EQ(texture->desc.width, 641u);
    EXPECT_EQ(texture->desc.height, 480u);
    EXPECT_EQ(texture->desc.format, ostrel::RenderFormat::R8G8B8A8_UNORM);
    // The name ends with the address in decimal: 0x100000 is 1048576.
    EXPECT_EQ(texture->name, "Render Target Color #1048576");
}

TEST(RenderTarget, KindAndHdrChooseFormatNameAndResolvedCopy) {
    harness::FakeRenderDevice device;
    FakeCommandWorker worker(&device);
    struct Case {
        uint32_t kind;
        bool hdr;
        uint32_t samples;
        ostrel::RenderFormat format;
        const char* name;
        const char* resolvedName;
    } cases[] = {
        {RenderTargetKey::Color, false, 1, ostrel::RenderFormat::R8G8B8A8_UNORM, "Render Target Color #64", nullptr},
        {RenderTargetKey::Color, true, 1, ostrel::RenderFormat::R16G16B16A16_UNORM, "Render Target Color #64", nullptr},
        {RenderTargetKey::Color, false, 4, ostrel::RenderFormat::R8G8B8A8_UNORM, "Render Target Color #64",
         "Render Target Color Resolved #64"},
        {RenderTargetKey::Depth, true, 1, ostrel::RenderFormat::D32_FLOAT, "Render Target Depth #64", nullptr},
        // Depth is read by sample, never resolved.
        {RenderTargetKey::Depth, false, 4, ostrel::RenderFormat::D32_FLOAT, "Render Target Depth #64", nullptr},
    };
    // HDR changes the format of colour alone; depth is D32_FLOAT either way. The resolved copy
    // exists only for colour with more than one sample, and getShaderTexture then returns it
    // instead of the multisampled texture.
    for (const Case& c : cases) {
        RenderTarget target(64, c.kind, createMultisampling(c.samples, true), c.hdr);
        ASSERT_TRUE(target.resize(worker, 8, 8));
        const auto* texture = static_cast<harness::FakeTexture*>(target.texture.get());
        EXPECT_EQ(texture->desc.format, c.format) << c.name;
        EXPECT_EQ(texture->desc.multisampling.sampleCount, c.samples);
        EXPECT_EQ(texture->name, c.name);
        ASSERT_NE(texture->desc.optimizedClearValue, nullptr);
        if (c.resolvedName != nullptr) {
            ASSERT_NE(target.resolvedTexture, nullptr);
            EXPECT_EQ(static_cast<harness::FakeTexture*>(target.resolvedTexture.get())->name, c.resolvedName);
            EXPECT_EQ(target.getShaderTexture(), target.resolvedTexture.get());
        } else {
            EXPECT_EQ(target.resolvedTexture, nullptr);
        }
    }
}

TEST(RenderTarget, AFailedCreationLeavesItEmpty) {
    harness::FakeRenderDevice device;
    FakeCommandWorker worker(&device);
    device.failCreations = true;
    RenderTarget target(0, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
    // True here means that a creation was attempted, not that it succeeded, so a caller has to ask
    // isEmpty. Clearing such a target records no command at all.
    EXPECT_TRUE(target.resize(worker, 16, 16));
    EXPECT_TRUE(target.isEmpty());
    target.clearColor(worker);
    EXPECT_TRUE(worker.list.calls.empty());
}

TEST(Multisampling, LocationsByCountAndOneSampleWithoutSupport) {
    // The second argument says whether sample locations are supported; without them the count
    // asked for, 8 here, drops to 1.
    const ostrel::RenderMultisampling none = createMultisampling(8, false);
    EXPECT_EQ(none.sampleCount, 1u);
    EXPECT_FALSE(none.sampleLocationsEnabled);
    EXPECT_EQ(none.sampleLocations[0].x, 0);

    const ostrel::RenderMultisampling one = createMultisampling(1, true);
    EXPECT_EQ(one.sampleCount, 1u);
    EXPECT_FALSE(one.sampleLocationsEnabled);

    const ostrel::RenderMultisampling four = createMultisampling(4, true);
    EXPECT_EQ(four.sampleCount, 4u);
    EXPECT_TRUE(four.sampleLocationsEnabled);
    const int8_t expected[4][2] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(four.sampleLocations[i].x, expected[i][0]);
        EXPECT_EQ(four.sampleLocations[i].y, expected[i][1]);
    }
    // The location array is longer than four, and the entry past the sample count stays zero.
    EXPECT_EQ(four.sampleLocations[4].x, 0);
    const ostrel::RenderMultisampling eight = createMultisampling(8, true);
    EXPECT_EQ(eight.sampleLocations[7].x, 7);
    EXPECT_EQ(eight.sampleLocations[7].y, 0);
    EXPECT_EQ(createMultisampling(2, true).sampleLocations[1].y, 6);
}

TEST(ScaledSize, SizesAndMisalignment) {
    // Sizes become whole pixels of at least 1, with the width held to 16384: 321 * 2.5 = 802.5
    // gives 803, 0 gives 1, and 20000 * 2 = 40000 gives 16384. The misalignment is 0 in the rows
    // where both scales are equal. Otherwise it varies with the width: at 2 by 3, widths of 314,
    // 316 and 318 give 2, 1 and 0.
    struct Case {
        uint32_t width, height;
        float2 scale;
        uint32_t outWidth, outHeight, misalignment;
    } cases[] = {
        {320, 240, {1.0f, 1.0f}, 320, 240, 0}, {320, 240, {2.0f, 2.0f}, 640, 480, 0},
        {321, 240, {2.5f, 3.0f}, 803, 720, 1}, {300, 240, {1.5f, 4.0f}, 450, 960, 1},
        {314, 240, {2.0f, 3.0f}, 628, 720, 2}, {318, 240, {2.0f, 3.0f}, 636, 720, 0},
        {316, 240, {2.0f, 3.0f}, 632, 720, 1}, {320, 1, {0.3f, 0.3f}, 96, 1, 0},
        {0, 0, {2.0f, 2.0f}, 1, 1, 0},         {20000, 240, {2.0f, 1.0f}, 16384, 240, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at values that no row expects, so one that the call fails to write
        // can't pass.
        uint32_t w = 0, h = 0, m = 99;
        computeScaledSize(c.width, c.height, c.scale, w, h, m);
        EXPECT_EQ(w, c.outWidth) << c.width << " at " << c.scale.x;
        EXPECT_EQ(h, c.outHeight) << c.height << " at " << c.scale.y;
        EXPECT_EQ(m, c.misalignment) << c.width << " at " << c.scale.x << ", " << c.scale.y;
    }
}

TEST(ScaledSize, EvenScaleRoundsTheWidthUpToEven) {
    const float4 scale = computeEvenScale(321, {1.5f, 2.0f, 3.0f, 4.0f});
    // 321 * 1.5 = 481.5 goes up to the even width 482, so the x scale becomes 482 / 321, about
    // 1.5016; the other three components pass through.
    EXPECT_FLOAT_EQ(scale.x * 321.0f, 482.0f);
    EXPECT_EQ(scale.y, 2.0f);
    EXPECT_EQ(scale.z, 3.0f);
    EXPECT_EQ(scale.w, 4.0f);
    EXPECT_FLOAT_EQ(computeEvenScale(320, {2.0f, 2.0f, 0, 0}).x, 2.0f);
}

TEST(RenderTargetManager, OverridesLiveReleasedAndNew) {
    harness::FakeRenderDevice device;
    FakeCommandWorker worker(&device);
    RenderTargetManager manager;
    manager.setMultisampling(createMultisampling(4, true));
    manager.setUsesHDR(true);
    const RenderTargetKey key{0x200000, 320, 2, RenderTargetKey::Color};
    // The first get for a key makes the target with the manager's multisampling and HDR settings,
    // so both are set beforehand; asking again returns the same object.
    RenderTarget& made = manager.get(key);
    EXPECT_EQ(made.address, 0x200000u);
    EXPECT_EQ(made.multisampling.sampleCount, 4u);
    EXPECT_TRUE(made.usesHDR);
    EXPECT_EQ(&manager.get(key), &made);

    RenderTarget elsewhere(1, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
    // The override is the caller's object, here one on the stack, and has to be removed before
    // that object goes away. It hides the managed target without touching it: passing true as the
    // second argument still reaches that one.
    manager.setOverride(key, &elsewhere);
    EXPECT_EQ(&manager.get(key), &elsewhere);
    EXPECT_EQ(&manager.get(key, true), &made);
    manager.removeOverride(key);
    EXPECT_EQ(&manager.get(key), &made);

    // Released, then asked for again before it ages out: the same target, textures and all.
    made.resize(worker, 640, 480);
    ostrel::RenderTexture* texture = made.texture.get();
    manager.release({0x200000}, 10);
    EXPECT_TRUE(manager.targets.empty());
    RenderFramebufferCache cache;
    // At frame 12 with an age limit of 5 the target, released at frame 10, is 2 frames old and
    // survives, so get can move it back among the live ones.
    manager.destroyReleased(12, 5, cache);
    RenderTarget& back = manager.get(key);
    EXPECT_EQ(&back, &made);
    EXPECT_EQ(back.texture.get(), texture);
    EXPECT_EQ(back.width, 640u);
    EXPECT_TRUE(manager.released.empty());

    // Another key of the same address is a separate target.
    const RenderTargetKey depthKey{0x200000, 320, 2, RenderTargetKey::Depth};
    EXPECT_NE(&manager.get(depthKey), &made);
    EXPECT_NE(key.hash(), depthKey.hash());
}

TEST(RenderTargetManager, DestroyReleasedTakesTheCacheEntriesFirst) {
    harness::FakeRenderDevice device;
    FakeCommandWorker worker(&device);
    RenderTargetManager manager;
    RenderFramebufferCache cache;
    RenderTarget& color = manager.get({0x100, 320, 2, RenderTargetKey::Color});
    RenderTarget& depth = manager.get({0x200, 320, 2, RenderTargetKey::Depth});
    RenderTarget& other = manager.get({0x300, 320, 2, RenderTargetKey::Color});
    for (RenderTarget* t : {&color, &depth, &other}) t->resize(worker, 320, 240);

    // An entry for a pair holds two framebuffers, the second with read-only depth, which is why
    // each rebuild below adds two creations.
    const RenderFramebufferCache::Entry* pair = cache.get(device, &color, &depth);
    ASSERT_NE(pair, nullptr);
    EXPECT_NE(pair->readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(cache.get(device, &color, &depth), pair);
    // A grown target has new textures: the framebuffer over the old ones is made again.
    const size_t made = device.framebufferCreations.size();
    color.resize(worker, 640, 240);
    pair = cache.get(device, &color, &depth);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(device.framebufferCreations.size(), made + 2);
    EXPECT_EQ(cache.get(device, &color, &depth), pair);
    ASSERT_NE(cache.get(device, &other, nullptr), nullptr);
    EXPECT_EQ(cache.get(device, &other, nullptr)->readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(cache.entries.size(), 2u);
    // A depth-only pair still has a colour attachment (every raster pipeline writes one): the
    // depth target's dummy, in the target's size.
    const size_t before = device.framebufferCreations.size();
    const RenderFramebufferCache::Entry* depthOnly = cache.get(device, nullptr, &depth);
    ASSERT_NE(depthOnly, nullptr);
    ASSERT_NE(depth.dummyTexture, nullptr);
    ASSERT_EQ(device.framebufferCreations.size(), before + 2);
    for (size_t i = before; i < device.framebufferCreations.size(); i++) {
        EXPECT_EQ(device.framebufferCreations[i].colorAttachmentsCount, 1u);
    }
    EXPECT_EQ(depthOnly->framebuffer->getWidth(), depth.width);
    // Forgetting drops the entries that name the target, here color with depth and depth alone, so
    // only the one for other is left. The pair pointer referred to a dropped entry and has to be
    // fetched anew.
    cache.forget(&depth);
    EXPECT_EQ(cache.entries.size(), 1u);
    pair = cache.get(device, &color, &depth);
    ASSERT_NE(pair, nullptr);

    manager.release({0x200}, 3);
    // Age is the current frame minus the release frame, and a target goes once it reaches the
    // limit: 5 - 3 = 2 is kept, 6 - 3 = 3 is destroyed.
    manager.destroyReleased(5, 3, cache);
    EXPECT_EQ(manager.released.size(), 1u) << "two frames old is kept at age 3";
    manager.destroyReleased(6, 3, cache);
    EXPECT_TRUE(manager.released.empty());
    // The framebuffers over depth's textures go together with the target, or the cache would hold
    // on to destroyed textures. The entry for other and the two live colour targets remain.
    EXPECT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(manager.targets.size(), 2u);

    RenderTarget empty(0x400, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
    // With no texture to attach, because the target is empty or both are null, there is no
    // framebuffer to make and the result is null.
    EXPECT_EQ(cache.get(device, &empty, nullptr), nullptr);
    EXPECT_EQ(cache.get(device, nullptr, nullptr), nullptr);
    manager.destroyAll();
    EXPECT_TRUE(manager.targets.empty());
}

TEST(RenderTarget, ChangeDrawCoversTheScaledRowsOfTheChange) {
    harness::FakeRenderDevice device;
    harness::FakeRenderInterface renderInterface;
    ShaderLibrary library(false, false);
    library.setupCommonShaders(renderInterface, device);
    library.setupMultisamplingShaders(renderInterface, device, ostrel::RenderMultisampling{});
    FakeCommandWorker worker(&device);
    for (uint32_t kind : {uint32_t(RenderTargetKey::Color), uint32_t(RenderTargetKey::Depth)}) {
        RenderTarget target(0x1000, kind, ostrel::RenderMultisampling{}, false);
        // At 2 across and 3 down, 640 x 720 is the scaled form of the 320 x 240 change textures.
        target.resolutionScale = {2.0f, 3.0f, 0.0f, 0.0f};
        target.resize(worker, 640, 720);
        ASSERT_TRUE(target.ensureChangeTextures(device, 320, 240));
        // Commands recorded while setting up are dropped, so that the counts below see just the
        // copy.
        worker.list = {};
        // Ten rows starting at row 100 scale by 3 to y = 300 and a height of 30, ending at 330;
        // the width is 320 * 2 = 640.
        target.copyFromOwnChanges(worker, 320, 10, 100, library);
        ASSERT_EQ(worker.list.viewports.size(), 1u);
        const ostrel::RenderViewport& v = worker.list.viewports[0];
        EXPECT_EQ(v.y, 300.0f);
        EXPECT_EQ(v.width, 640.0f);
        EXPECT_EQ(v.height, 30.0f);
        EXPECT_EQ(worker.list.scissors[0].bottom, 330);
        const ostrel::RenderPipeline* expected = kind == RenderTargetKey::Depth
                                                     ? library.fbChangesDrawDepth.pipeline.get()
                                                     : library.fbChangesDrawColor.pipeline.get();
        EXPECT_EQ(worker.list.pipelines.back(), expected);
        EXPECT_EQ(worker.list.count("drawInstanced"), 1u);
        EXPECT_TRUE(target.modified);
        // Rows below the target draw nothing.
        worker.list = {};
        // Row 240 scales to 720, which is the target's height, so the range starts just past the
        // last row.
        target.copyFromOwnChanges(worker, 320, 10, 240, library);
        EXPECT_EQ(worker.list.count("drawInstanced"), 0u);
    }
}

} // namespace
