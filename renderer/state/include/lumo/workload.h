// Everything the renderer records for one game frame: framebuffer pairs with their projections and
// draw calls, the per-vertex and per-draw arrays the GPU reads, the GPU buffers they are uploaded
// into, and the bookkeeping around them. Per-frame containers are emptied, never freed, so their
// storage is reused; the live counts of pairs, projections and draw calls say what is valid.
// Written only by the thread running the frame state until the queue's cursor moves past it, then
// read by the workload thread; nothing here is locked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lumo/buffer_upload.h"
#include "lumo/fixed_rect.h"
#include "lumo/gpu_records.h"
#include "lumo/math_types.h"
#include "lumo/preset_draw_call.h"
#include "lumo/rdp_records.h"
#include "lumo/texture_pool.h"

namespace Lumo {

// Extended-display-list interpolation settings of a group of transforms. Each setting byte says how
// that component is interpolated.
struct TransformGroup {
    int32_t groupId = -1; // -1: no group
    uint8_t flag = 1;
    uint8_t position = 2;
    uint8_t rotation = 2;
    uint8_t scale = 2;
    uint8_t skew = 2;
    uint8_t perspective = 2;
    uint8_t vertices = 0;
    uint8_t texcoords = 0;
    uint8_t tiles = 2;
    uint8_t lookAt = 2;
    uint8_t ordering = 1;
    uint8_t aspect = 0;
    uint8_t editing = 0;
};

static_assert(sizeof(TransformGroup) == 20);

// One matrix recorded this frame at an RDRAM address: the index of its entry in the per-world (or
// per-projection) group-index list. Searched only when a display list edits groups by address.
struct MatrixAddress {
    uint32_t address = 0;
    uint32_t index = 0;
};

// A vertex-modify command: (vertex index << 1) | 1 for a depth change, then the raw value.
struct ModifyPosition {
    uint32_t target = 0;
    uint32_t value = 0;
};

// The CPU side of one draw tile.
struct DrawTile {
    TileDescriptor tile;
    uint32_t tlut = 0;     // other mode high & 0xC000 of the draw
    FixedRect sampledArea; // empty until measured
    uint8_t flags[4] = {};
    uint64_t hash = 0;  // the texture's TMEM hash, or the tile copy's id when `fromTileCopy` is set
    bool valid = false; // the tile has a non-zero line

    // ---- Tile derivations of the draw-call code ----
    uint16_t sampleWidth = 0; // texels the tile can address in S and T
    uint16_t sampleHeight = 0;
    uint32_t lineWidth = 0;   // TMEM row width in texels
    uint8_t fromTileCopy = 0; // 1: `hash` is the id of a framebuffer tile copy
    uint8_t reinterpret = 0;  // the tile copy is read with another pixel size or format
    uint8_t reinterpretSiz = 0;
    uint8_t reinterpretFmt = 0;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    uint8_t exceedsTMEM = 0; // the tile may sample more bytes than TMEM holds
    uint64_t tileCopyKey = 0;
    // ---- end of the tile derivations ----
    // The RDP format a tile copy's texels hold as the raster shader samples them: the
    // framebuffer's, or the tile's once the copy is reinterpreted (the framebuffer renderer puts
    // it, XOR 7, into the GPU tile's low flag bits).
    uint8_t tileCopyFormat = 0;
};

// The RDP's shift scale of a tile axis: 1, 1/2 .. 1/1024 for shifts 0..10, then 32, 16, 8, 4, 2.
float tileShiftScale(uint8_t shift);

struct S2DCommandRecord {
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t firstDrawCall = 0;
    uint32_t drawCallCount = 0;
    uint64_t displayListPointer = 0;
};

static_assert(sizeof(S2DCommandRecord) == 24);

// An image the workload drew that goes back into RDRAM: after the workload thread has drawn the
// workload, rows [rowStart, rowEnd) of the image's render target are converted into console pixels
// for the frame state, which writes them into RDRAM a list later. `tag` names the conversion.
struct RamWriteBack {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t fmt = 0; // 5: the depth image
    uint32_t rowStart = 0;
    uint32_t rowEnd = 0;
    uint64_t tag = 0;
};

struct WorkloadWarning {
    enum Kind : uint32_t { LoadOperation = 0, TextureTile = 1, Blender = 2, PairLimit = 3 };
    uint32_t kind = 0;
    std::string message;
    uint32_t value = 0; // the load's number, or the tile number of a texture-tile warning
    double extra = 0.0; // the blender warning's value
};

// A light of the scene-light path, estimated per projection.
struct SceneLight {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0.0f;
    float pointRadius = 0.0f;
    float factors[2] = {};
    float3 specularColor;
    float values[2] = {};
    uint32_t words[2] = {};
};

static_assert(sizeof(SceneLight) == 80);

// Directional and ambient light gathered from the RSP lights of a projection's draw calls.
struct LightEstimate {
    struct DirectionalSum {
        float3 direction;
        float3 colorSum; // colour × weight, summed
        float weight = 0.0f;
    };

    std::vector<DirectionalSum> directionalSums;
    std::vector<DirectionalSum> secondarySums; // emptied with the estimate; filled by the scene-light path
    float4 ambientSum;
    uint32_t ambientCount = 0;

    void clear();
    // A point light is skipped when `pointLighting` (the geometry mode's bit) is on. Lights of
    // exactly the same direction share one sum.
    void addDirectionalLight(const RSPLightSource& light, bool pointLighting);
    void addAmbientLight(const RSPLightSource& light);
    // From the heaviest sum (the first on ties; only weights above 0), or a warm light from above
    // when there is none.
    SceneLight buildSceneLight(float intensity, float distance) const;
};

struct DrawCall {
    uint32_t id = 0;
    uint16_t minWorldIndex = 0;
    uint16_t maxWorldIndex = 0;
    uint32_t triangleCount = 0;
    FixedRect rect;
    int16_t dsdx = 0; // s5.10
    int16_t dtdy = 0;
    uint16_t texRectS = 0;
    uint16_t texRectT = 0;
    FixedRect scissor;
    FixedRect alignedRect;
    uint16_t scissorLeftOrigin = 0;
    uint16_t scissorRightOrigin = 0;
    uint64_t combine = 0; // low word, then high word
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    RDPParams rdpParams;
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t loadOperationStart = 0;
    uint32_t loadOperationCount = 0;
    uint8_t rectAlignment = 0;
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t ucodeFlags = 0;
    uint32_t geometryMode = 0;
    uint32_t extendedMode = 0;
    uint32_t cullMask = 0;
    uint32_t smoothShadingMask = 0;
    uint8_t extendedFlags[4] = {};
    uint32_t extendedValue = 0;
    uint32_t extendedRdpValue = 0;
    uint8_t materialParams[108] = {};
    uint32_t attributesChanged = 0;
    RenderParams shaderDesc;
    uint32_t rawVertexStart = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t highlightColor = 0;
    uint8_t submitted = 0;
    // Whether frame interpolation may move this call; a matched material preset decides.
    uint8_t interpolationEnabled = 1;

    // Both texture-rectangle steps are one texel per pixel, either way.
    bool hasUnitTexRectScale() const;
};

struct Projection {
    enum Type : uint32_t { Perspective = 1, Orthographic = 2, Rectangles = 3, Triangles = 4 };

    uint32_t type = 0;
    uint32_t transformIndex = 0;
    std::vector<DrawCall> drawCalls;
    uint32_t drawCallCount = 0;
    LightEstimate lightEstimate;
    std::vector<SceneLight> lights;
    uint32_t lightCount = 0;
    FixedRect scissorRect;
    uint8_t projectionFlag = 0;
    uint8_t extraLightsAdded = 0; // the workload's extra lights are in `lights`

    void reset();
    // Copies the draw call in and merges its scissor unless that is null.
    void addDrawCall(const DrawCall& drawCall);
    void addLight(const SceneLight& light);
    // The workload's extra lights, once per recording: a repeated workload that is matched again
    // must not add them a second time.
    void addExtraLights(const std::vector<SceneLight>& extraLights);
    bool usesRSPMatrices() const { return type == Perspective || type == Orthographic; }
};

// A rectangle of a framebuffer, in pixels (right and bottom exclusive), as a TMEM load read it.
struct FramebufferTile {
    uint32_t address = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;

    bool isValid() const { return left < right && top < bottom; }
    friend bool operator==(const FramebufferTile&, const FramebufferTile&) = default;
};

// A framebuffer operation run before or after a pair's draw calls; the framebuffer manager owns
// their kinds and parameters.
struct FramebufferOperation {
    enum Type : uint32_t { WriteChanges = 1, CreateTileCopy = 2, ReinterpretTile = 3 };

    uint32_t type = 0;
    uint32_t address = 0;
    uint64_t id = 0; // WriteChanges: the pool texture; CreateTileCopy: the tile copy
    FramebufferTile tile;
    // ReinterpretTile: the copy `id` read as `srcSiz`/`srcFmt` written to `dstId` as `dstSiz`/`dstFmt`.
    uint8_t srcSiz = 0;
    uint8_t srcFmt = 0;
    uint64_t dstId = 0;
    uint8_t dstSiz = 0;
    uint8_t dstFmt = 0;
    uint8_t ulScaleS = 0;
    uint8_t ulScaleT = 0;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {};
    uint64_t tlutHash = 0; // 0: no palette
    uint32_t tlutFormat = 0;
};

enum class FlushReason : uint32_t {
    None = 0,
    SamplingColorImage = 1,
    SamplingDepthImage = 2,
    ColorImageChanged = 3,
    DepthImageChanged = 4,
    ProcessedAllDisplayLists = 5,
};

// The inspector's text for why a framebuffer pair was closed.
const char* flushReasonText(FlushReason reason);

// The preset key of a recorded call over the workload's draw tiles. Tiles past the list's end (a
// stale or damaged index) give no hash, like a tile without one.
DrawCallKey drawCallKey(const DrawCall& call, std::span<const DrawTile> tiles);

// A run of draw calls with one colour image and one depth image.
struct FramebufferPair {
    // In pairFlags: the pair only fills the depth image of a later pair that reads or writes depth
    // (a game's depth clear), and is drawn into that depth target alone.
    static constexpr uint8_t DepthClearFlag = 1;
    bool isDepthClear() const { return (pairFlags & DepthClearFlag) != 0; }
    // The address of the depth target the pair draws with: a depth clear's is its colour image.
    uint32_t depthTargetAddress() const { return isDepthClear() ? colorAddress : depthAddress; }

    uint32_t colorAddress = 0;
    uint8_t colorFormat = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    uint8_t colorNeedsSync = 0;
    uint32_t depthAddress = 0;
    uint8_t depthNeedsSync = 0;
    uint8_t pairFlags = 0; // DepthClearFlag
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    int32_t drawCallCount = 0;
    uint8_t depthRead = 0;
    uint8_t depthWrite = 0;
    uint8_t syncRequired = 0;
    uint8_t onlyFillRects = 0;
    std::vector<uint32_t> syncedFramebuffers;
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    int32_t ditherCounts[4] = {};
    FixedRect drawArea;
    FixedRect drawColorRect;
    FixedRect drawViewportRect;
    FixedRect drawDepthRect;
    uint32_t flushReason = 0;

    // Everything but the colour and depth images.
    void reset();
    bool isEmpty() const;
    // Into the last projection (a pair without one first gets a projection of transform 0 and type
    // 0), with the pair's depth, fill and dither summaries.
    void addDrawCall(const DrawCall& drawCall);
    // Clamped to the colour image horizontally; not merged when that leaves it null.
    void extendDrawArea(const FixedRect& rect);
    bool lastProjectionMatches(uint32_t transformIndex, uint32_t type) const;
    uint32_t addProjection(uint32_t transformIndex, uint32_t type);
    // False only for a pair of one rectangle draw whose blender writes over what the video
    // interface may already show.
    bool isDisplayCandidate() const;
};

// RDRAM bytes captured while recording, for framebuffer uploads that must see RDRAM as it was.
struct RamSnapshots {
    struct Entry {
        uint32_t pairIndex = 0;
        uint32_t address = 0;
        uint32_t offset = 0; // into bytes
        uint32_t size = 0;
    };

    uint32_t byteCount = 0;
    std::vector<uint8_t> bytes;
    std::vector<Entry> entries;

    // Empties the entries; the bytes keep their storage.
    void reset();
    // False (and nothing stored) when the store would pass 4 GiB.
    bool add(uint32_t pairIndex, uint32_t address, const uint8_t* source, uint32_t size);
    // The latest snapshot of `address` taken at or before `pairIndex`, or null.
    const Entry* find(uint32_t pairIndex, uint32_t address) const;
    const uint8_t* data(const Entry& entry) const { return bytes.data() + entry.offset; }
};

struct OutputBuffer {
    std::unique_ptr<ostrel::RenderBuffer> buffer;
    uint64_t size = 0;
    uint64_t marker = 0; // bytes already written by the compute pass; 0 forces a full pass
};

// The per-vertex, per-transform and per-draw arrays, in upload-slot order where uploaded.
struct DrawData {
    std::vector<float> posFloats;      // 3 per vertex
    std::vector<float> velFloats;      // 3 per vertex
    std::vector<float> tcFloats;       // 2 per vertex
    std::vector<float> tcVelFloats;    // 2 per vertex
    std::vector<uint8_t> normColBytes; // 4 per vertex: colour, or normal and alpha
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices;
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts;
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices; // three per triangle
    std::vector<ModifyPosition> modifyPos;
    std::vector<float4> posTransformed;
    std::vector<float4> posScreen;
    std::vector<RDPParams> rdpParams;
    std::vector<std::array<uint8_t, 108>> materialParams;
    std::vector<RenderParams> renderParams;
    std::vector<float4x4> viewTransforms;
    std::vector<float4x4> projTransforms;
    std::vector<float4x4> viewProjTransforms;
    std::vector<float4x4> finalViewTransforms;
    std::vector<float4x4> finalProjTransforms;
    std::vector<float4x4> finalViewProjTransforms;
    std::vector<float4x4> prevFinalViewTransforms;
    std::vector<float4x4> prevFinalProjTransforms;
    std::vector<float4x4> prevFinalViewProjTransforms;
    std::vector<float4x4> worldTransforms;
    std::vector<float4x4> prevWorldTransforms;
    std::vector<float4x4> invTWorldTransforms;
    std::vector<float4x4> interpWorldTransforms;
    std::vector<RDPTile> rdpTiles;
    std::vector<RDPTile> interpRdpTiles;
    std::vector<GPUTile> gpuTiles;
    std::vector<DrawTile> drawTiles;
    std::vector<RSPViewport> viewports;
    std::vector<std::array<int16_t, 4>> viewportClipRatios;
    std::vector<uint16_t> viewportOrigins; // 2048 or more: none
    std::vector<RSPFog> fogs;
    std::vector<RSPLight> lights;
    std::vector<RSPLookAt> lookAts;
    std::vector<RSPLookAt> interpLookAts;
    std::vector<LoadOperation> loadOperations;
    std::vector<float> rawPosFloats; // 4 per RDP vertex
    std::vector<float> rawTcFloats;  // 2 per RDP vertex
    std::vector<float> rawColFloats; // 4 per RDP vertex
    // Six floats per rectangle draw, fixed: (-1, 1, 0, 1, 1, 1) in the first list, zeros in the
    // second; the draw-call code reads them beside the rectangle's texture coordinates.
    std::vector<float> rectangleFixedFloats;
    std::vector<float> rectangleZeroFloats;
    std::vector<TransformGroup> transformGroups;
    std::vector<uint32_t> worldTransformGroups;
    std::vector<uint32_t> viewProjTransformGroups;
    std::vector<uint32_t> worldTransformSegmentedAddresses;
    std::vector<uint32_t> worldTransformPhysicalAddresses;
    std::vector<uint32_t> worldTransformVertexStarts;
    // World and projection matrices by the physical address they were loaded from, kept apart so
    // that an edit of one kind never reaches the other's groups.
    std::vector<MatrixAddress> worldMatrixAddresses;
    std::vector<MatrixAddress> projectionMatrixAddresses;
};

// Upload slots: the arrays' positions in the range list.
enum UploadSlot : uint32_t {
    PosFloatsSlot = 0,
    VelFloatsSlot,
    TcFloatsSlot,
    TcVelFloatsSlot,
    NormColBytesSlot,
    ViewProjIndicesSlot,
    WorldIndicesSlot,
    FogIndicesSlot,
    LightIndicesSlot,
    LightCountsSlot,
    LookAtIndicesSlot,
    FaceIndicesSlot,
    ModifyPosSlot,
    RDPParamsSlot,
    MaterialParamsSlot,
    RenderParamsSlot,
    ViewProjTransformsSlot,
    WorldTransformsSlot,
    RDPTilesSlot,
    GPUTilesSlot,
    DrawTilesSlot,
    ViewportsSlot,
    FogsSlot,
    LightsSlot,
    LookAtsSlot,
    LoadOperationsSlot,
    RawPosFloatsSlot,
    RawTcFloatsSlot,
    RawColFloatsSlot,
    UploadSlotCount
};

// Values the frame state and the workload thread keep in the workload between them.
struct WorkloadFrameState {
    uint32_t counter = 0; // reset to 0 with the workload
    uint64_t values[2] = {};
    float weight = 1.0f;
    uint32_t flags = 0;
    uint64_t value = 0;
    uint8_t area[192] = {};
};

// What the frame state stamps on a workload when it hands it over (fillFrameRecord).
struct WorkloadFrameRecord {
    uint64_t frame = 0; // the frame state's frame counter
    uint64_t displayListCounter = 0;
    // The RSP's lighting and colour state: eight lights, the two look-at directions, the fog
    // factors and the light count, 16 bytes each.
    uint8_t lighting[12][16] = {};
    // From the VI: the game's frame rate (0: no estimate), the shown size and its aspect scale.
    uint32_t gameFrameRate = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    float viAspectScale = 1.0f;
    // The first pair drawing a framebuffer the VI showed recently.
    bool displayedFramebufferFound = false;
    uint32_t displayedPairIndex = 0;
};

// The inspector's free camera: the view and projection drawn instead of a perspective projection's.
struct FreeCameraOverride {
    bool enabled = false;
    uint32_t transformIndex = 0; // the projection's view-projection index it replaces
    float4x4 view;
    float4x4 projection;
};

// The frame facts the frame state stores with each workload it hands over.
struct WorkloadInfo {
    uint32_t gameFrameRate = 0; // 0: no estimate
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    float viAspectScale = 1.0f;
    int32_t framebufferPairLimit = -1; // -1: no limit
    int32_t drawCallLimit = -1;
    float pauseWeight = 0.0f;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    bool paused = false;
};

struct Workload {
    enum OutputBufferIndex : uint32_t {
        ScreenPos = 0,
        ScreenTc,
        ScreenCol,
        WorldPos,
        WorldNorm,
        WorldVel,
        Index,
        OutputBufferCount
    };
    static constexpr uint32_t UploadDestinationCount = 30;
    static constexpr uint32_t MainUploadCount = 23;
    // Output buffers are never smaller than this, so every view and binding has a buffer even in a
    // frame without vertices or indices.
    static constexpr uint64_t MinimumOutputBufferSize = 256;
    // The destinations the framebuffer renderer binds. The GPU tiles' destination is filled by the
    // renderer once their texture slots are resolved, not by the main list.
    enum UploadDestinationIndex : uint32_t {
        FaceIndicesDestination = 11,
        RDPParamsDestination = 13,
        RenderParamsDestination = 16,
        RDPTilesDestination = 17,
        GPUTilesDestination = 18,
        RawPosFloatsDestination = 27,
        RawTcFloatsDestination = 28,
        RawColFloatsDestination = 29,
    };

    uintptr_t frameToken = 0;
    DrawData drawData;
    UploadRange uploadRanges[UploadSlotCount];
    UploadDestination uploadDestinations[UploadDestinationCount];
    OutputBuffer outputBuffers[OutputBufferCount];
    std::vector<FramebufferPair> fbPairs;
    std::vector<WorkloadWarning> warnings;
    std::vector<S2DCommandRecord> s2dCommands;
    // The images to convert for the RAM write-back; the workload thread empties the list once it has
    // recorded their conversions.
    std::vector<RamWriteBack> ramWriteBacks;
    std::vector<SceneLight> extraList; // lights added to every perspective projection
    uint32_t fbPairCount = 0;
    uint32_t closedPairCount = 0;
    uint32_t drawCallCount = 0;
    TexturePool texturePool;
    RamSnapshots ramSnapshots;
    WorkloadFrameState frameState;
    std::set<uint32_t> fbAddressSetA;
    std::set<uint32_t> fbAddressSetB;
    uint64_t addressSetValue = 0; // reset to 0
    uint32_t indexCount = 0;
    float ditherNoiseStrength = 1.0f;
    uint8_t submittedBlock[16] = {};
    uint8_t submittedFlag = 0;
    // Frame interpolation's lookups of this workload, rebuilt whenever it is matched as the current
    // one: (group id, first world transform of that id) in ascending id order, and the world
    // transforms whose group is never interpolated.
    std::vector<std::pair<uint32_t, uint32_t>> groupIdTransforms;
    std::vector<uint32_t> neverInterpolatedTransforms;
    FreeCameraOverride freeCamera;
    WorkloadFrameRecord frameRecord;

    Workload() = default;
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;

    // ---- Draw-call code: the pair limit and warnings ----
    // Framebuffer pairs one frame may hold. Past it no pair starts and the draws that follow are
    // dropped (warned once per frame), so that none lands in a pair of another image.
    static constexpr uint32_t FramebufferPairLimit = 4096;
    bool pairLimitReached = false;
    // Appends a warning the inspector shows (kind 1, a texture tile's, unless given).
    void addWarning(std::string message, uint32_t value, uint32_t kind = WorkloadWarning::TextureTile);
    // ---- end of the draw-call block ----

    void reset();
    void resetForReuse(uintptr_t token);
    void resetDrawData();
    void clearScreenOutputMarkers();
    void clearWorldOutputMarkers();
    // Every range's end becomes its array's element count.
    void setUploadRangeEnds();
    // The main list of 23 uploads, handed to the uploader.
    void submitUploads(ostrel::RenderDevice* device, BufferUploaderInterface& uploader);
    // The view-projection and world transforms, through a second uploader.
    void submitTransformUploads(ostrel::RenderDevice* device, BufferUploaderInterface& uploader);
    // (Re)creates the output buffers too small for the vertex and index counts.
    void ensureOutputBuffers(ostrel::RenderDevice* device);
    void markUploadRangesClean();
    // Reuses the last pair when it is empty (false), else starts one (true); either way the pair is
    // reset, open again and takes the images given. At the pair limit nothing changes: false, with
    // `pairLimitReached` set.
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth,
                            uint32_t depthAddress);
    int currentFramebufferPairIndex() const { return fbPairCount > 0 ? static_cast<int>(fbPairCount) - 1 : 0; }

    // The element size of each output buffer.
    static uint64_t outputElementSize(uint32_t index);
    // (n × e × 1.5 + 255) rounded down to a multiple of 256, never below the minimum.
    static uint64_t outputBufferSize(uint64_t bytes);

private:
    std::vector<BufferUpload> mainUploads;
    std::vector<BufferUpload> transformUploads;
};

} // namespace Lumo
