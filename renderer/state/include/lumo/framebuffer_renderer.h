// The framebuffer renderer: turns the framebuffer pairs of one recorded frame into GPU commands.
// For every pair it builds a list of draw instances (pair recording) and later records them into
// the pair's render pass (pair drawing). The object itself owns the dummy targets bound where a pair
// lacks a colour or depth target, the frame's render indices and frame parameters with their
// uploader, and the descriptor sets through which the raster shaders reach the frame's textures and
// buffers: one unbounded texture set with descriptor indexing, or small per-draw texture sets and a
// TMEM buffer without it.
//
// Per rendering pass, on the renderer's one thread: beginFrame; recordFramebufferPair per pair, in
// increasing pair order; the texture cache's wait for GPU uploads, then syncTextureCache;
// resolveTileTextures; uploadFrameData; recordUploads; drawFramebufferPair per recorded pair; the
// end of the worker's command list, waitForUploads, the execution; advanceFrame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "lumo/buffer_upload.h"
#include "lumo/command_worker.h"
#include "lumo/descriptor_sets.h"
#include "lumo/fixed_rect.h"
#include "lumo/gpu_records.h"
#include "lumo/math_types.h"
#include "lumo/render_params.h"
#include "lumo/render_target.h"
#include "lumo/shader_library.h"
#include "ostrel/render_interface.h"

namespace Lumo {

class BufferUploader;
class DrawDescriptorSets;
class FramebufferManager;
class RasterShaderCache;
class TextureCache;
struct DrawTile;
struct Texture;
struct Workload;

// Records the compute passes the workload thread's upload sets prepared (the vertex transform of the
// blended frame) into the renderer's command list, between the uploads' copies and the read barriers.
class UploadSetPassRecorder {
public:
    virtual ~UploadSetPassRecorder() = default;
    virtual void recordPasses(ostrel::RenderCommandList& list) = 0;
};

// A scissor in target pixels from a rectangle of console quarter pixels: the horizontal edges are
// placed in the wider target by their extended origins (0 left edge, 512 centre, 1024 right edge,
// 2048 or more none), scaled, and snapped to the integer vertical scale where they have an origin.
ostrel::RenderRect scaleScissorRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                    float originWeight, int32_t offset, uint16_t originLeft, uint16_t originRight);
// The same conversion in floating point, as a viewport (depth range 0 to 1).
ostrel::RenderViewport scaleViewportRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                         float originWeight, float offset, uint16_t originLeft, uint16_t originRight);

class FramebufferRenderer {
public:
    enum InstanceType : uint32_t {
        None = 0,
        RSPTriangles = 2, // indexed, from the processed RSP vertices
        RDPTriangles = 3,
        RDPRectangles = 4,
        Fill = 5,
        VertexTestZ = 6, // a vertex depth test, as a compute dispatch
    };

    // Types 2, 3 and 4: the draw's description and the pipeline chosen for it.
    struct DrawPayload {
        RenderParams renderParams;
        ostrel::RenderPipeline* pipeline = nullptr;
    };

    // Type 5: the rectangle in target pixels and the value (red, green, blue, alpha; or the depth
    // in the first).
    struct FillPayload {
        ostrel::RenderRect rect;
        float value[4] = {};
    };

    // What a DrawInstance carries besides its screen transform, by its type (32 bytes).
    union InstancePayload {
        DrawPayload draw;
        FillPayload fill;
        RSPVertexTestZCB vertexTest;
        InstancePayload() : draw() {}
    };
    static_assert(sizeof(InstancePayload) == 32);

    struct DrawInstance {
        uint32_t type = None; // InstanceType
        InstancePayload payload;
        float2 screenScale;
        float2 screenOffset;
        ostrel::RenderRect scissor; // target pixels
        uint32_t start = 0;         // first index (type 2) or first vertex (types 3 and 4)
        uint32_t faceCount = 0;     // triangles to draw
        // Bit 0: draw from the vertex-depth-test output indices; bit 1: post-blend noise; bit 2:
        // the single negative noise pass.
        uint8_t flags = 0;
    };

    // What the caller of recordFramebufferPair hands over for one pair.
    struct DrawParams {
        CommandWorker* worker = nullptr;                            // its device creates buffers and sets
        const RenderFramebufferCache::Entry* framebuffer = nullptr; // colour target null for depth only
        Workload* workload = nullptr;
        const void* interpolationRecord = nullptr; // not read here
        float interpolationWeight = 1.0f;          // not read here
        uint32_t pairIndex = 0;
        uint32_t nativeWidth = 0; // console pixels
        uint32_t reserved = 0;    // not read here
        uint32_t targetWidth = 0; // target pixels
        uint32_t targetHeight = 0;
        RasterShaderCache* rasterShaderCache = nullptr;
        float4 resolutionScale{1.0f, 1.0f, 1.0f, 1.0f}; // x and y: target pixels per console pixel
        float nativeAspect = 4.0f / 3.0f;
        float targetAspect = 4.0f / 3.0f;
        // How far extended origins move geometry: 0 keeps everything centred, 1 applies them fully.
        float originWeight = 1.0f;
        // The target's horizontal offset against the integer scale grid, in target pixels.
        float horizontalMisalignment = 0.0f;
        uint32_t scenePreset = 0;     // not read here
        uint32_t presetWords[3] = {}; // not read here
        uint8_t ubershadersOnly = 0;
        uint8_t skipDrawCalls = 0;
        uint8_t postBlendNoise = 0;
        uint8_t postBlendNoiseNegative = 0;
        uint32_t drawCallLimit = UINT32_MAX; // draw calls of the pair to record; all ones: no limit
    };

    struct ListRef {
        uint32_t listIndex = 0;
        uint8_t flag = 0; // always 0
    };

    // One per pair index, reused across frames.
    struct PairData {
        // 256 bytes, upload heap, constant buffer: the pair's FramebufferParams.
        std::unique_ptr<ostrel::RenderBuffer> framebufferParams;
        // Set 3 while the depth target is read-only: the colour source and the depth target.
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> depthSet;
        // Set 3 otherwise: the colour source and the depth dummy.
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> noDepthSet;
        // Targets the pair reads, each moved to shader-read before the pair is drawn.
        std::set<RenderTarget*> sampledTargets;
        const RenderFramebufferCache::Entry* framebuffer = nullptr;
        std::vector<std::vector<uint32_t>> instanceLists; // indices into `instances`
        std::vector<ListRef> listRefs;                    // the lists to draw, in order
        ostrel::RenderViewport viewport{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    };

    struct TileTextureBinding {
        ostrel::RenderTexture* texture = nullptr;
        uint32_t slot = 0;
        ostrel::RenderTextureView* view = nullptr; // null
    };

    // What a per-draw set binds in one of its slots; the generation names the source uniquely.
    struct SlotSource {
        ostrel::RenderTexture* texture = nullptr;
        ostrel::RenderTextureView* view = nullptr;
        uint64_t generation = 0;
    };

    struct DirtyRange {
        uint32_t first = 0;
        uint32_t end = 0;
    };

    // One word per tile slot of a draw: (source generation << 4) | sampler index.
    struct TextureSetKey {
        std::array<uint64_t, 8> words{};
        friend bool operator==(const TextureSetKey&, const TextureSetKey&) = default;
    };

    struct TextureSetKeyHash {
        size_t operator()(const TextureSetKey& key) const { return size_t(hashTextureSetKey(key)); }
    };

    // 64-bit FNV-1a over the key's four little-endian bytes.
    struct SlotHash {
        size_t operator()(uint32_t slot) const;
    };

    // What drawInstances remembers to skip redundant state.
    struct DrawTracking {
        uint32_t lastType = 0;
        uint8_t lastIndexChoice = 0;
        const ostrel::RenderPipeline* lastPipeline = nullptr;
        ostrel::RenderRect lastScissor;
        ostrel::RenderDescriptorSet* lastTextureSet = nullptr;
    };

    // Creates the uploader on the worker's device and the draw-buffer set; per-draw texture sets
    // when the device has no descriptor indexing.
    FramebufferRenderer(CommandWorker* worker, const ShaderLibrary* shaderLibrary);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    // Starts a rendering pass; creates the dummies that are missing with `multisampling`.
    void beginFrame(CommandWorker* worker, uint8_t viewUbershaders, float ditherNoiseStrength,
                    const ostrel::RenderMultisampling& multisampling);
    // The next beginFrame recreates the dummies (after a multisampling change).
    void releaseDummyTargets();
    void recordFramebufferPair(const DrawParams& params);
    // Copies the cache's slot state under its texture-map mutex (a failed lock throws
    // std::system_error).
    void syncTextureCache(TextureCache& textureCache);
    // Fills the texture fields of the GPU tiles of every used draw tile: framebuffer tile copies
    // take a slot of their own, other tiles the texture cache's slot of their hash.
    void resolveTileTextures(const DrawTile* drawTiles, size_t count, GPUTile* gpuTiles,
                             FramebufferManager& framebufferManager, TextureCache& textureCache, uint64_t frameIndex);
    // Uploads the render indices, the frame parameters and the resolved GPU tiles (and the TMEM
    // image in per-draw mode) and refreshes the descriptor sets over the workload's buffers.
    void uploadFrameData(CommandWorker* worker, Workload& workload);
    // Barriers and copies of the listed uploaders and the renderer's own, the vertex compute passes
    // between them, and the tile copies' barrier.
    void recordUploads(CommandWorker* worker, const std::vector<BufferUploader*>& uploaders,
                       DrawDescriptorSets* drawDescriptorSets, UploadSetPassRecorder* uploadSetRecorder,
                       const Workload* workload);
    void drawFramebufferPair(CommandWorker* worker, uint32_t pairIndex);
    // Its own uploader, then every uploader of the last recordUploads.
    void waitForUploads();
    void advanceFrame() { frameParams.frameCount += 1; }

    // The steps of uploadFrameData.
    void updateTextureDescriptorSet(ostrel::RenderDevice& device, Workload& workload);
    void updateVertexTestDescriptorSet(ostrel::RenderDevice& device, Workload& workload);
    void collectTMEMUploads(std::vector<BufferUpload>& uploads);
    void updatePerDrawTextureSets(ostrel::RenderDevice& device, CommandWorker* worker, const Workload& workload);
    static uint64_t hashTextureSetKey(const TextureSetKey& key);

    // The steps of drawFramebufferPair.
    void drawInstances(CommandWorker* worker, PairData& pair, const RenderFramebufferCache::Entry& framebuffer,
                       const std::vector<uint32_t>& list, bool& depthReadOnly);
    // (Re)binds the raster layout, sets 0 to 3 and the pair's viewport, and forgets the tracked
    // state.
    void bindDrawState(ostrel::RenderCommandList& list, PairData& pair, bool depthReadOnly, DrawTracking& tracking);

    std::vector<uint32_t> textureVersions;
    std::vector<Texture*> textures; // the cache's slot table; a slot may be null
    std::vector<Texture*> replacements;
    std::vector<uint32_t> freeTextureIndices; // tile copies take indices from its end
    uint32_t textureSlotCount = 0;
    uint32_t textureCacheVersion = 0;
    bool useReplacements = false;
    std::vector<DrawInstance> instances;
    std::vector<RenderIndices> renderIndices; // same index as its instance
    std::vector<TileTextureBinding> tileTextures;
    std::vector<ostrel::RenderTextureBarrier> tileBarriers;
    std::unique_ptr<BufferUploader> uploader;
    ostrel::RenderInputSlot inputSlots[3] = {
        {0, 16, ostrel::RenderInputSlotClassification::PER_VERTEX_DATA},
        {1, 8, ostrel::RenderInputSlotClassification::PER_VERTEX_DATA},
        {2, 16, ostrel::RenderInputSlotClassification::PER_VERTEX_DATA},
    };
    ostrel::RenderVertexBufferView rspVertexViews[3] = {};
    ostrel::RenderVertexBufferView rdpVertexViews[3] = {};
    ostrel::RenderIndexBufferView indexViews[2] = {};
    ostrel::RenderBuffer* testIndexBuffer = nullptr;
    UploadDestination renderIndicesBuffer;
    UploadDestination frameParamsBuffer;
    const ostrel::RenderPipelineLayout* rasterLayout = nullptr;
    ostrel::RenderPipeline* noisePipelines[3] = {};
    std::unique_ptr<FramebufferRendererDescriptorCommonSet> drawBufferSet;
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet;
    uint32_t textureSetCapacity = 0;
    std::unique_ptr<ostrel::RenderTexture> colorDummy;
    std::unique_ptr<ostrel::RenderTexture> depthDummy;
    std::unique_ptr<ostrel::RenderTextureView> colorDummyView;
    std::unique_ptr<ostrel::RenderTextureView> depthDummyView;
    bool colorDummyReady = false;
    bool depthDummyReady = false;
    std::vector<uint32_t> boundTextureVersions; // 0: rewrite the slot
    uint32_t boundTextureCacheVersion = 0;
    bool boundUseReplacements = false;
    bool perDrawTextureSets = false;
    uint64_t textureGeneration = 0;
    std::vector<SlotSource> slotSources;
    std::unordered_map<uint32_t, SlotSource, SlotHash> tileSlotSources;
    std::vector<uint8_t> tmemImage; // 4096 bytes per slot
    std::vector<DirtyRange> tmemDirtyRanges;
    UploadDestination tmemBuffer;
    ostrel::RenderBuffer* tmemBoundBuffer = nullptr;
    std::unique_ptr<FramebufferRendererDescriptorTMEMSet> tmemSet;
    std::vector<std::unique_ptr<FramebufferRendererDescriptorTileSet>> drawTextureSets;
    std::vector<TextureSetKey> drawTextureSetKeys;
    std::vector<uint32_t> instanceTextureSet;
    std::unordered_map<TextureSetKey, uint32_t, TextureSetKeyHash> textureSetCache;
    std::unique_ptr<ostrel::RenderTexture> tileDummy;
    bool tileDummyReady = false;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestSet;
    FrameParams frameParams{0, 0, 1.0f};
    const ShaderLibrary* shaderLibrary = nullptr;
    std::vector<PairData> pairs; // never shrunk
    std::vector<BufferUploader*> frameUploaders;
    uint32_t pairCount = 0;
    // The resolved GPU tiles' upload, over the workload's GPU-tile destination.
    std::vector<BufferUpload> frameUploads;
    ostrel::RenderDevice* device = nullptr;
};

} // namespace Lumo
