// Tests of the framebuffer renderer's own object against the recording device: what one rendering
// pass uploads, which descriptors it writes and in which order it records barriers and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_command_worker.h"
#include "harness/fake_buffer_uploader.h"
#include "lumo/buffer_uploader.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/render_worker.h"
#include "lumo/texture_cache.h"
#include "lumo/workload.h"

namespace {

using harness::DescriptorWrite;
using harness::FakeBuffer;
using harness::FakeDescriptorSet;
using harness::FakeTexture;
using Lumo::FramebufferRenderer;
using ostrel::RenderBarrierStage;
using ostrel::RenderTextureLayout;

FakeDescriptorSet& fakeSet(const Lumo::DescriptorSetDefinition& definition) {
    return *static_cast<FakeDescriptorSet*>(definition.get());
}

std::vector<const DescriptorWrite*> writesOf(const FakeDescriptorSet& set, DescriptorWrite::Kind kind,
                                             size_t from = 0) {
    std::vector<const DescriptorWrite*> found;
    for (size_t i = from; i < set.writes.size(); i++) {
        if (set.writes[i].kind == kind) found.push_back(&set.writes[i]);
    }
    return found;
}

std::vector<uint32_t> indicesOf(const std::vector<const DescriptorWrite*>& writes) {
    std::vector<uint32_t> indices;
    for (const DescriptorWrite* write : writes) indices.push_back(write->index);
    return indices;
}

ostrel::RenderMultisampling samples(uint32_t count) {
    ostrel::RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

class FrameRendererTest : public ::testing::Test {
protected:
    void start(bool descriptorIndexing) {
        device.capabilities.descriptorIndexing = descriptorIndexing;
        library.setupSamplers(device);
        direct = std::make_unique<Lumo::RenderWorker>(&device, "Texture Direct", ostrel::RenderCommandListType::DIRECT);
        copy = std::make_unique<Lumo::RenderWorker>(&device, "Texture Copy", ostrel::RenderCommandListType::COPY);
        cache = std::make_unique<Lumo::TextureCache>(direct.get(), copy.get(), 0, &library);
        workload = std::make_unique<Lumo::Workload>();
        workload->ensureOutputBuffers(&device);
        renderer = std::make_unique<FramebufferRenderer>(&worker, &library);
    }

    void TearDown() override {
        renderer.reset();
        cache.reset();
    }

    // A texture in the next free slot of the cache; without a decoded texture it is sampled from
    // its TMEM bytes.
    Lumo::Texture* addTexture(uint64_t hash, bool decoded, uint8_t tmemFill = 0) {
        auto* texture = new Lumo::Texture();
        texture->width = 8;
        texture->height = 4;
        ostrel::RenderTextureDesc desc;
        desc.dimension = ostrel::RenderTextureDimension::TEXTURE_2D;
        desc.width = 8;
        desc.height = 4;
        if (decoded) texture->texture = device.createTexture(desc);
        desc.dimension = ostrel::RenderTextureDimension::TEXTURE_1D;
        texture->tmem = device.createTexture(desc);
        texture->bytesTMEM.assign(100, tmemFill);
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.add(hash, 0, texture);
        return texture;
    }

    void bumpVersion(uint32_t slot) {
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.versions[slot]++;
        cache->textureMap.globalVersion++;
    }

    // A draw tile and its GPU tile; the tile copy's id when `copyId` is not 0.
    void addTile(uint64_t hash, uint64_t copyId = 0) {
        Lumo::DrawTile tile;
        tile.valid = true;
        tile.hash = copyId != 0 ? copyId : hash;
        tile.fromTileCopy = copyId != 0 ? 1 : 0;
        tile.tileCopyWidth = 32;
        tile.tileCopyHeight = 16;
        workload->drawData.drawTiles.push_back(tile);
        workload->drawData.gpuTiles.emplace_back();
        workload->drawData.rdpTiles.emplace_back();
    }

    uint64_t addTileCopy(uint32_t width, uint32_t height) {
        const uint64_t id = fbManager.findTileCopyId(width, height);
        Lumo::TileCopy* copyRecord = fbManager.findTileCopy(id);
        ostrel::RenderTextureDesc desc;
        desc.dimension = ostrel::RenderTextureDimension::TEXTURE_2D;
        desc.width = copyRecord->textureWidth;
        desc.height = copyRecord->textureHeight;
        copyRecord->texture = device.createTexture(desc);
        return id;
    }

    // One instance of a draw with the given tiles and render flags, as pair recording leaves it.
    void addDrawInstance(uint32_t firstTile, uint32_t tileCount, uint32_t renderFlags) {
        FramebufferRenderer::DrawInstance instance;
        instance.type = FramebufferRenderer::RDPRectangles;
        instance.payload.draw.renderParams.flags = renderFlags;
        renderer->instances.push_back(instance);
        renderer->renderIndices.push_back({uint32_t(renderer->renderIndices.size()), 0, firstTile, tileCount, 0});
    }

    // Steps 1 and 3 to 6 of a rendering pass (no pairs are recorded here).
    void beginFrame(uint32_t sampleCount = 1) { renderer->beginFrame(&worker, 1, 0.5f, samples(sampleCount)); }
    void finishFrame(const std::vector<Lumo::BufferUploader*>& uploaders = {},
                     Lumo::UploadSetPassRecorder* recorder = nullptr) {
        renderer->syncTextureCache(*cache);
        renderer->resolveTileTextures(workload->drawData.drawTiles.data(), workload->drawData.drawTiles.size(),
                                      workload->drawData.gpuTiles.data(), fbManager, *cache, 7);
        renderer->uploadFrameData(&worker, *workload);
        renderer->recordUploads(&worker, uploaders, nullptr, recorder, workload.get());
        renderer->waitForUploads();
    }
    void runFrame(uint32_t sampleCount = 1) {
        beginFrame(sampleCount);
        finishFrame();
    }

    const std::vector<uint8_t>& uploaded(const Lumo::UploadDestination& destination) {
        return static_cast<FakeBuffer*>(destination.uploadBuffer.get())->memory;
    }

    harness::FakeRenderDevice device;
    lumo_test::FakeCommandWorker worker{&device};
    Lumo::ShaderLibrary library{false, false};
    std::unique_ptr<Lumo::RenderWorker> direct, copy;
    std::unique_ptr<Lumo::TextureCache> cache;
    Lumo::FramebufferManager fbManager;
    std::unique_ptr<Lumo::Workload> workload;
    std::unique_ptr<FramebufferRenderer> renderer;
};

TEST_F(FrameRendererTest, AFrameWithNoPairsStillUploadsAndRefreshesTheSets) {
    start(true);
    harness::FakeBufferUploader workloadUploader;
    workload->submitUploads(&device, workloadUploader);
    runFrame();

    // Frame parameters and render indices (an empty list) reach their buffers.
    ASSERT_NE(renderer->frameParamsBuffer.buffer, nullptr);
    ASSERT_NE(renderer->renderIndicesBuffer.buffer, nullptr);
    Lumo::FrameParams params;
    std::memcpy(&params, uploaded(renderer->frameParamsBuffer).data(), sizeof(params));
    EXPECT_EQ(params.frameCount, 0u);
    EXPECT_EQ(params.viewUbershaders, 1u);
    EXPECT_EQ(params.ditherNoiseStrength, 0.5f);

    // Set 0 binds the frame's buffers and the workload's, each with its stride.
    const Lumo::FramebufferRendererDescriptorCommonSet& common = *renderer->drawBufferSet;
    const FakeDescriptorSet& set = fakeSet(common);
    const auto* frame = set.lastWrite(common.FrParams);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->object, renderer->frameParamsBuffer.buffer.get());
    EXPECT_EQ(frame->bufferSize, 12u);
    const struct {
        uint32_t index;
        const Lumo::UploadDestination* destination;
        uint32_t stride;
    } bindings[] = {
        {common.instanceRenderIndices, &renderer->renderIndicesBuffer, 20},
        {common.instanceRDPParams, &workload->uploadDestinations[Lumo::Workload::RDPParamsDestination], 144},
        {common.RDPTiles, &workload->uploadDestinations[Lumo::Workload::RDPTilesDestination], 64},
        {common.GPUTiles, &workload->uploadDestinations[Lumo::Workload::GPUTilesDestination], 64},
        {common.DynamicRenderParams, &workload->uploadDestinations[Lumo::Workload::RenderParamsDestination], 20},
    };
    for (const auto& binding : bindings) {
        const auto* write = set.lastWrite(binding.index);
        ASSERT_NE(write, nullptr) << binding.index;
        ASSERT_NE(binding.destination->buffer, nullptr) << binding.index;
        EXPECT_EQ(write->object, binding.destination->buffer.get()) << binding.index;
        ASSERT_TRUE(write->structuredView.has_value());
        EXPECT_EQ(write->structuredView->structureByteStride, binding.stride) << binding.index;
    }

    // The texture set exists for the one slot past an empty table; the vertex-test set binds real
    // buffers even though the frame has no vertex and no index.
    ASSERT_NE(renderer->textureSet, nullptr);
    EXPECT_EQ(fakeSet(*renderer->textureSet).boundlessRangeSize, 1u);
    const Lumo::RSPVertexTestZDescriptorSet& test = *renderer->vertexTestSet;
    for (uint32_t index : {test.screenPos, test.srcFaceIndices, test.dstFaceIndices}) {
        const auto* write = fakeSet(test).lastWrite(index);
        ASSERT_NE(write, nullptr) << index;
        EXPECT_NE(write->object, nullptr) << index;
        EXPECT_GE(write->bufferSize, 256u) << index;
    }

    // The dummies' one-time barrier, then the renderer's own copy of the frame parameters.
    EXPECT_EQ(worker.list.calls, (std::vector<std::string>{"barriers", "barriers", "copyBufferRegion", "barriers"}));
    const auto& dummies = worker.list.barrierBatches[0];
    EXPECT_EQ(dummies.stages, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE);
    ASSERT_EQ(dummies.textures.size(), 2u);
    EXPECT_EQ(dummies.textures[0].texture, renderer->colorDummy.get());
    EXPECT_EQ(dummies.textures[0].layout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(dummies.textures[1].texture, renderer->depthDummy.get());
    EXPECT_EQ(dummies.textures[1].layout, RenderTextureLayout::DEPTH_READ);
    EXPECT_EQ(worker.list.bufferCopySizes, (std::vector<uint64_t>{12}));
}

// Records a marker where the upload sets' passes go.
class MarkerRecorder final : public Lumo::UploadSetPassRecorder {
public:
    void recordPasses(ostrel::RenderCommandList& list) override { list.dispatch(9, 9, 9); }
};

TEST_F(FrameRendererTest, ListedUploadersAreRecordedAroundTheRenderersOwnAndThePasses) {
    start(true);
    Lumo::BufferUploader workloadUploader(&device);
    const std::vector<uint32_t> words(64, 5);
    Lumo::UploadDestination destination;
    workloadUploader.submit(&device, {{words.data(), 0, 64, 4, ostrel::RenderBufferFlag::STORAGE, {}, &destination}});
    beginFrame();
    renderer->colorDummyReady = renderer->depthDummyReady = true; // only the uploads here
    MarkerRecorder recorder;
    finishFrame({&workloadUploader}, &recorder);

    EXPECT_EQ(worker.list.calls, (std::vector<std::string>{"barriers", "barriers", "copyBufferRegion",
                                                           "copyBufferRegion", "barriers", "dispatch", "barriers"}));
    // Listed before own in each step: the listed copy is 256 bytes, the frame parameters 12.
    EXPECT_EQ(worker.list.bufferCopySizes, (std::vector<uint64_t>{256, 12}));
    const auto& batches = worker.list.barrierBatches;
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_EQ(batches[0].buffers[0].buffer, destination.buffer.get());
    EXPECT_EQ(batches[1].buffers[0].buffer, renderer->frameParamsBuffer.buffer.get());
    EXPECT_EQ(batches[2].buffers[0].buffer, destination.buffer.get());
    EXPECT_EQ(batches[3].buffers[0].buffer, renderer->frameParamsBuffer.buffer.get());
    EXPECT_EQ(renderer->frameUploaders, (std::vector<Lumo::BufferUploader*>{&workloadUploader}));
}

TEST_F(FrameRendererTest, TextureSlotsAreRewrittenOnlyWhenTheirVersionChanges) {
    start(true);
    Lumo::Texture* first = addTexture(0x11, true);
    Lumo::Texture* second = addTexture(0x22, false); // sampled from its TMEM texture
    runFrame();
    const FakeDescriptorSet& set = fakeSet(*renderer->textureSet);
    const uint32_t base = renderer->textureSet->gTextures;
    auto textures = writesOf(set, DescriptorWrite::Kind::Texture);
    ASSERT_EQ(indicesOf(textures), (std::vector<uint32_t>{base + 0, base + 1}));
    EXPECT_EQ(textures[0]->object, first->texture.get());
    EXPECT_EQ(textures[1]->object, second->tmem.get());
    EXPECT_EQ(textures[0]->layout, RenderTextureLayout::SHADER_READ);

    size_t mark = set.writes.size();
    runFrame();
    EXPECT_TRUE(writesOf(set, DescriptorWrite::Kind::Texture, mark).empty());

    bumpVersion(1);
    mark = set.writes.size();
    runFrame();
    EXPECT_EQ(indicesOf(writesOf(set, DescriptorWrite::Kind::Texture, mark)), (std::vector<uint32_t>{base + 1}));

    // A replacement is bound in its slot's place once the slot changes again.
    auto* replacement = new Lumo::Texture();
    replacement->texture = device.createTexture({});
    {
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.replacementMap.loadedTextures[1].texture = replacement; // owned by the map
        cache->textureMap.replacementTextures[0] = replacement;
    }
    bumpVersion(0);
    mark = set.writes.size();
    runFrame();
    textures = writesOf(set, DescriptorWrite::Kind::Texture, mark);
    ASSERT_EQ(indicesOf(textures), (std::vector<uint32_t>{base + 0}));
    EXPECT_EQ(textures[0]->object, replacement->texture.get());

    // Turning replacements off rebinds every slot, with no version change, from its own texture.
    {
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.replacementMapEnabled = false;
    }
    mark = set.writes.size();
    runFrame();
    textures = writesOf(set, DescriptorWrite::Kind::Texture, mark);
    ASSERT_EQ(indicesOf(textures), (std::vector<uint32_t>{base + 0, base + 1}));
    EXPECT_EQ(textures[0]->object, first->texture.get());
    // A set large enough is kept.
    EXPECT_EQ(&set, static_cast<FakeDescriptorSet*>(renderer->textureSet->get()));
}

TEST_F(FrameRendererTest, TileCopiesTakeFreeSlotsThenSlotsPastTheTableAndTheSetGrows) {
    start(true);
    runFrame(); // an empty table: a set of one slot
    ASSERT_EQ(fakeSet(*renderer->textureSet).boundlessRangeSize, 1u);

    addTexture(0x11, true);
    addTexture(0x22, true);
    addTexture(0x33, true);
    {
        // Slot 1 freed: the first tile copy takes it, the next ones go past the table.
        std::lock_guard lock(cache->textureMapMutex);
        Lumo::TextureMap& map = cache->textureMap;
        delete map.textures[1];
        map.textures[1] = nullptr;
        map.hashMap.erase(0x22);
        map.freeIndices.push_back(1);
    }
    const uint64_t copyA = addTileCopy(64, 32);
    const uint64_t copyB = addTileCopy(128, 64);
    const uint64_t copyC = addTileCopy(32, 32);
    addTile(0x11);
    addTile(0, copyA);
    addTile(0, copyB);
    addTile(0, copyC);
    addTile(0, 999); // no such copy: the GPU tile is left as it was
    workload->drawData.gpuTiles[4].textureIndex = 77;
    runFrame();

    const auto& gpu = workload->drawData.gpuTiles;
    EXPECT_EQ(gpu[0].textureIndex, 0u);
    EXPECT_EQ(gpu[1].textureIndex, 1u);
    EXPECT_EQ(gpu[2].textureIndex, 3u);
    EXPECT_EQ(gpu[3].textureIndex, 4u);
    EXPECT_EQ(gpu[4].textureIndex, 77u);
    EXPECT_EQ(renderer->textureSlotCount, 5u);
    // The copy's size over the tile's: 64 x 32 texels over a 32 x 16 tile.
    EXPECT_EQ(gpu[1].tcScale.x, 2.0f);
    EXPECT_EQ(gpu[1].tcScale.y, 2.0f);
    EXPECT_EQ(gpu[1].textureDimensions.x, 64.0f);
    EXPECT_EQ(gpu[1].flags & 0x1Fu, 7u);

    // Six slots needed: the set is recreated with 1.5 x (5 + 1).
    const FakeDescriptorSet& set = fakeSet(*renderer->textureSet);
    EXPECT_EQ(set.boundlessRangeSize, 9u);
    const uint32_t base = renderer->textureSet->gTextures;
    const auto textures = writesOf(set, DescriptorWrite::Kind::Texture);
    // Slots 0 and 2 from the table (1 was freed), then the three copies into their slots.
    ASSERT_EQ(indicesOf(textures), (std::vector<uint32_t>{base + 0, base + 2, base + 1, base + 3, base + 4}));
    EXPECT_EQ(textures[2]->object, fbManager.findTileCopy(copyA)->texture.get());
    EXPECT_EQ(textures[4]->object, fbManager.findTileCopy(copyC)->texture.get());
    EXPECT_EQ(renderer->boundTextureVersions[3], 0u);

    // One barrier batch of the copies, last.
    const auto& last = worker.list.barrierBatches.back();
    ASSERT_EQ(last.textures.size(), 3u);
    EXPECT_EQ(last.textures[0].texture, fbManager.findTileCopy(copyA)->texture.get());
    EXPECT_EQ(last.textures[0].layout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(worker.list.calls.back(), "barriers");
}

TEST_F(FrameRendererTest, CachedTilesTakeTheCachesSlotScaleAndFlags) {
    start(true);
    addTexture(0x11, true);
    addTexture(0x22, true);
    {
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.replacementTextures[1] = nullptr;
    }
    addTile(0x22);
    addTile(0x11);
    workload->drawData.drawTiles[1].exceedsTMEM = 1;
    addTile(0x99); // not in the cache
    workload->drawData.gpuTiles[0].flags = 0xFFFFFFFFu;
    runFrame();
    const auto& gpu = workload->drawData.gpuTiles;
    EXPECT_EQ(gpu[0].textureIndex, 1u);
    EXPECT_EQ(gpu[0].textureDimensions.x, 8.0f);
    EXPECT_EQ(gpu[0].texelMask.x, 0xFFFFFFFFu);
    // Bits 0 to 5 come from the look-up, the others are kept.
    EXPECT_EQ(gpu[0].flags, 0xFFFFFFC0u);
    EXPECT_EQ(gpu[1].textureIndex, 0u);
    EXPECT_EQ(gpu[1].flags, 0x8u);
    EXPECT_EQ(gpu[2].textureIndex, 0u);
    // The resolved tiles are what the frame uploads over the GPU-tile destination.
    const auto& bytes = uploaded(workload->uploadDestinations[Lumo::Workload::GPUTilesDestination]);
    Lumo::GPUTile first;
    std::memcpy(&first, bytes.data(), sizeof(first));
    EXPECT_EQ(first.textureIndex, 1u);
    EXPECT_EQ(first.flags, 0xFFFFFFC0u);
}

TEST_F(FrameRendererTest, DummiesAreRecreatedWithTheNewSampleCountAndBarrieredAgain) {
    start(true);
    runFrame(1);
    ostrel::RenderTexture* oldColor = renderer->colorDummy.get();
    const auto* color = static_cast<FakeTexture*>(renderer->colorDummy.get());
    EXPECT_EQ(color->name, "Framebuffer Renderer Color Dummy");
    EXPECT_EQ(color->desc.width, 4u);
    EXPECT_EQ(color->desc.multisampling.sampleCount, 1u);
    EXPECT_EQ(color->desc.flags, ostrel::RenderTextureFlag::RENDER_TARGET);
    const auto* depth = static_cast<FakeTexture*>(renderer->depthDummy.get());
    EXPECT_EQ(depth->name, "Framebuffer Renderer Depth Dummy");
    EXPECT_EQ(depth->desc.format, Lumo::RenderTarget::depthBufferFormat());
    EXPECT_EQ(depth->desc.flags, ostrel::RenderTextureFlag::DEPTH_TARGET);

    // A second pass neither recreates nor barriers them.
    worker.list.barrierBatches.clear();
    runFrame(1);
    EXPECT_EQ(renderer->colorDummy.get(), oldColor);
    for (const auto& batch : worker.list.barrierBatches) EXPECT_TRUE(batch.textures.empty());

    renderer->releaseDummyTargets();
    EXPECT_EQ(renderer->colorDummy, nullptr);
    EXPECT_EQ(renderer->depthDummyView, nullptr);
    worker.list.barrierBatches.clear();
    runFrame(4);
    EXPECT_EQ(static_cast<FakeTexture*>(renderer->colorDummy.get())->desc.multisampling.sampleCount, 4u);
    EXPECT_EQ(static_cast<FakeTexture*>(renderer->depthDummy.get())->desc.multisampling.sampleCount, 4u);
    ASSERT_FALSE(worker.list.barrierBatches.empty());
    EXPECT_EQ(worker.list.barrierBatches[0].textures.size(), 2u);
    EXPECT_EQ(worker.list.barrierBatches[0].textures[0].texture, renderer->colorDummy.get());
}

TEST_F(FrameRendererTest, PerDrawSetsAreSharedByContentAndOutOfRangeSamplersSelectTheFirst) {
    start(false);
    ASSERT_TRUE(renderer->perDrawTextureSets);
    EXPECT_EQ(renderer->textureSet, nullptr);
    addTexture(0x11, true);
    addTexture(0x22, true);
    addTile(0x11); // tile 0
    addTile(0x22); // tile 1
    addTile(0x11); // tile 2
    workload->drawData.rdpTiles[2].nativeSampler = 4;
    const auto flags = [](uint32_t first, uint32_t others) { return (first << 19) | (others << 23); };
    beginFrame();
    addDrawInstance(0, 1, flags(3, 0));  // set 0
    addDrawInstance(2, 1, flags(3, 0));  // the same texture through another tile: set 0 again
    addDrawInstance(1, 1, flags(12, 0)); // sampler 12 is out of range: 0
    addDrawInstance(1, 1, flags(0, 0));  // the same content: set 1 again
    addDrawInstance(2, 1, 0x80u);        // the RDP tile's own sampler, 4
    {
        FramebufferRenderer::DrawInstance fill;
        fill.type = FramebufferRenderer::Fill;
        renderer->instances.push_back(fill);
        renderer->renderIndices.push_back({});
    }
    finishFrame();

    EXPECT_EQ(renderer->instanceTextureSet, (std::vector<uint32_t>{0, 0, 1, 1, 2, 0}));
    ASSERT_EQ(renderer->drawTextureSets.size(), 3u);
    const auto& set0 = *renderer->drawTextureSets[0];
    const auto& set1 = *renderer->drawTextureSets[1];
    const auto& set2 = *renderer->drawTextureSets[2];
    const auto all = library.linearSamplers.all();
    EXPECT_EQ(fakeSet(set0).lastWrite(set0.gTileSamplers[0])->object, all[2]); // index 3 is the third
    EXPECT_EQ(fakeSet(set1).lastWrite(set1.gTileSamplers[0])->object, all[8]); // index 0
    EXPECT_EQ(fakeSet(set2).lastWrite(set2.gTileSamplers[0])->object, all[3]); // index 4
    // Slots past the draw's tiles hold the tile dummy.
    EXPECT_EQ(fakeSet(set0).lastWrite(set0.gTileTextures[0])->object, cache->textureMap.textures[0]->texture.get());
    EXPECT_EQ(fakeSet(set0).lastWrite(set0.gTileTextures[7])->object, renderer->tileDummy.get());
    EXPECT_EQ(static_cast<FakeTexture*>(renderer->tileDummy.get())->name, "Framebuffer Renderer Tile Dummy");
    // Each set was written once, all 16 descriptors.
    EXPECT_EQ(fakeSet(set0).writes.size(), 16u);

    // The same draws next frame rewrite nothing.
    beginFrame();
    addDrawInstance(0, 1, flags(3, 0));
    addDrawInstance(1, 1, flags(12, 0));
    finishFrame();
    EXPECT_EQ(renderer->instanceTextureSet, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(fakeSet(set0).writes.size(), 16u);
    EXPECT_EQ(fakeSet(set1).writes.size(), 16u);
    // The tile dummy's barrier went out in the first frame only.
    size_t dummyBarriers = 0;
    for (const auto& batch : worker.list.barrierBatches) {
        for (const auto& barrier : batch.textures) dummyBarriers += barrier.texture == renderer->tileDummy.get();
    }
    EXPECT_EQ(dummyBarriers, 1u);
}

TEST_F(FrameRendererTest, SlotsWithoutADecodedTextureAreSampledFromTheTMEMBuffer) {
    start(false);
    addTexture(0x11, false, 0xA1);                                          // slot 0
    for (uint64_t hash = 0x20; hash < 0x30; hash++) addTexture(hash, true); // slots 1 to 16
    addTexture(0x33, false, 0xB2); // slot 17: within 16 of slot 0's range, joins it
    for (uint64_t hash = 0x40; hash < 0x52; hash++) addTexture(hash, true); // slots 18 to 35
    addTexture(0x55, false, 0xC3);                                          // slot 36: opens a second range
    addTile(0x11);
    beginFrame();
    addDrawInstance(0, 1, 0);
    finishFrame();

    ASSERT_EQ(renderer->tmemDirtyRanges.size(), 2u);
    EXPECT_EQ(renderer->tmemDirtyRanges[0].first, 0u);
    EXPECT_EQ(renderer->tmemDirtyRanges[0].end, 18u);
    EXPECT_EQ(renderer->tmemDirtyRanges[1].first, 36u);
    EXPECT_EQ(renderer->tmemDirtyRanges[1].end, 37u);
    // No buffer yet: one upload of every slot up to the last range.
    ASSERT_NE(renderer->tmemBuffer.buffer, nullptr);
    EXPECT_GE(renderer->tmemBuffer.allocatedSize, 37u * 4096);
    const auto& bytes = uploaded(renderer->tmemBuffer);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[99], 0xA1);
    EXPECT_EQ(bytes[100], 0); // past the texture's bytes
    EXPECT_EQ(bytes[17 * 4096], 0xB2);
    EXPECT_EQ(bytes[36 * 4096 + 50], 0xC3);
    // The TMEM set binds the buffer; the draw's set holds the tile dummy for the TMEM slot.
    const auto* tmem = fakeSet(*renderer->tmemSet).lastWrite(renderer->tmemSet->gTMEMPool);
    ASSERT_NE(tmem, nullptr);
    EXPECT_EQ(tmem->object, renderer->tmemBuffer.buffer.get());
    const auto& set0 = *renderer->drawTextureSets[0];
    EXPECT_EQ(fakeSet(set0).lastWrite(set0.gTileTextures[0])->object, renderer->tileDummy.get());

    // Two changed TMEM slots of a large enough buffer: one upload per range, only their bytes.
    {
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.textures[0]->bytesTMEM.assign(10, 0x5A);
        cache->textureMap.textures[36]->bytesTMEM.assign(10, 0x6B);
    }
    bumpVersion(0);
    bumpVersion(36);
    const size_t copiesBefore = worker.list.bufferCopySizes.size();
    beginFrame();
    finishFrame();
    EXPECT_EQ(uploaded(renderer->tmemBuffer)[0], 0x5A);
    EXPECT_EQ(uploaded(renderer->tmemBuffer)[36 * 4096], 0x6B);
    std::vector<uint64_t> copies(worker.list.bufferCopySizes.begin() + long(copiesBefore),
                                 worker.list.bufferCopySizes.end());
    EXPECT_EQ(std::count(copies.begin(), copies.end(), 4096u), 2);
}

TEST(TextureSetKeyHash, EveryWordAndItsPositionCount) {
    FramebufferRenderer::TextureSetKey a;
    FramebufferRenderer::TextureSetKey b;
    EXPECT_EQ(FramebufferRenderer::hashTextureSetKey(a), FramebufferRenderer::hashTextureSetKey(b));
    b.words[7] = 1;
    EXPECT_NE(FramebufferRenderer::hashTextureSetKey(a), FramebufferRenderer::hashTextureSetKey(b));
    FramebufferRenderer::TextureSetKey c;
    c.words[0] = 1;
    EXPECT_NE(FramebufferRenderer::hashTextureSetKey(b), FramebufferRenderer::hashTextureSetKey(c));
    FramebufferRenderer::TextureSetKey d;
    d.words[1] = 1;
    EXPECT_NE(FramebufferRenderer::hashTextureSetKey(c), FramebufferRenderer::hashTextureSetKey(d));
}

TEST(FramebufferRenderer, AdvancesTheFrameCountOnly) {
    harness::FakeRenderDevice device;
    lumo_test::FakeCommandWorker worker(&device);
    Lumo::ShaderLibrary library(false, false);
    FramebufferRenderer renderer(&worker, &library);
    EXPECT_EQ(renderer.frameParams.frameCount, 0u);
    EXPECT_EQ(renderer.frameParams.ditherNoiseStrength, 1.0f);
    renderer.advanceFrame();
    renderer.advanceFrame();
    EXPECT_EQ(renderer.frameParams.frameCount, 2u);
    EXPECT_EQ(renderer.frameParams.viewUbershaders, 0u);
}

} // namespace
