// The renderer's per-game frame state. Every display-list command ends up here: RSP and RDP setters
// write their own state and mark a draw attribute; the draw paths close the draw call only when a
// marked attribute really changed. One State exists, used only on the thread that interprets
// display lists, so nothing here is locked.
//
// The RSP and the RDP belong to the interpreter above this layer: the State holds them through
// pointers to declared types, and its construction, destruction and reset, which need both whole,
// are defined beside them (lumo_interpreter). Users that build a State link that target.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "lumo/draw_attributes.h"
#include "lumo/draw_descriptor_sets.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/framebuffer_tracking.h"
#include "lumo/preset_draw_call.h"
#include "lumo/preset_scene.h"
#include "lumo/profiling_timer.h"
#include "lumo/render_target.h"
#include "lumo/texture_pool.h"
#include "lumo/texture_upload_tracker.h"
#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace Lumo {

class RSP;
class RDP;
class DisplayListInterpreter;
class CommandWorker;
class Framebuffer;
class FramebufferRenderer;
class RasterShaderCache;
class TextureCache;
class WorkloadRing;
struct ShaderLibrary;
struct UserConfiguration;
struct EnhancementConfiguration;
struct EmulatorConfiguration;

// ---- Draw calls, framebuffer pairs and the RAM write-back (defined in lumo_interpreter) ----

// Whether the combiner (and, for texel 0 of a copy, the copy itself) of these modes reads texel 0
// or texel 1. `combine` is the RDP's combine value (command word in the low half), `otherMode`
// is (other mode high << 32) | other mode low. With `alphaOnly` only the alpha combiner counts.
bool usesTexel(uint64_t combine, uint64_t otherMode, uint32_t texelIndex, bool alphaOnly);
// The sampler a tile can use without emulating its wrapping in the shader: 0 (none), or 1..9 for
// the S and T modes (wrap, mirror, clamp) when every clamped masked axis covers its mask exactly.
uint32_t nativeSamplerOf(const TileDescriptor& tile);
// Texels a tile can address along one axis: 2^mask (0xFFFF without a mask), limited by the clamp
// width when the axis clamps; never below 1 then.
uint32_t tileSampleSize(uint8_t mask, uint8_t mode, uint16_t ul, uint16_t lr);
// Whether a tile of this sample size may read more bytes than TMEM holds (half of it with a
// palette or for 32-bit RGBA).
bool tileExceedsTMEM(const TileDescriptor& tile, uint32_t sampleWidth, uint32_t sampleHeight, bool tlut);
// The CPU-write message is printed for the first 16 times and then at every power of two.
bool reportsCpuWrite(uint32_t count);

// A write-back of framebuffer rows to RDRAM, done one display list after the rows were drawn.
struct PendingRamCopy {
    uint32_t address = 0;
    uint32_t width = 0; // the width the rows were converted at
    uint32_t rowStart = 0;
    uint32_t rowEnd = 0;
    // The record the rows come from; framebuffer records live until the frame that made them ends.
    Framebuffer* framebuffer = nullptr;
    // The conversion the rows come from (0: the record's next one).
    uint64_t tag = 0;
};

// RDRAM as it was when write-backs of one framebuffer were registered: the CPU's writes since are
// found by comparing with it, and each word is only replaced while it still holds this value.
struct RamSnapshot {
    uint32_t base = 0;                                 // 4-byte aligned RDRAM address of words[0]
    std::vector<uint32_t> words;                       // host order, as RDRAM keeps them
    std::vector<std::pair<uint32_t, uint32_t>> ranges; // word ranges the write-backs cover
    bool checked = false;                              // compared with RDRAM in this check
};

// FNV-1a over the four bytes of an address.
struct AddressHash {
    size_t operator()(uint32_t address) const {
        uint32_t hash = 2166136261u;
        for (int i = 0; i < 4; ++i) hash = (hash ^ ((address >> (8 * i)) & 0xFF)) * 16777619u;
        return hash;
    }
};

// What a clean write-back left in RDRAM: a later RAM sync that finds other bytes knows the CPU
// changed the framebuffer.
struct WrittenBackHash {
    uint64_t hash = 0;
    uint32_t size = 0;
    bool valid = false;
};

// ---- end of the draw-call block ----

// The services the application hands over. Only what the interpreter and the State use so far;
// the application adds its own members when it binds the real ones.
struct ExternalContext {
    DisplayListInterpreter* interpreter = nullptr;
    // The texture cache's replacement look-up for a texture hash; null until a cache is bound.
    bool (*hasTextureReplacement)(void* textureCache, uint64_t hash) = nullptr;
    void* textureCache = nullptr;

    // What the end of a frame hands its work to. Each may be null: the step that needs it is then
    // skipped (tests and benchmarks run the CPU side alone).
    ostrel::RenderDevice* device = nullptr;
    // The texture cache the frame's textures are requested from (the same cache as above).
    TextureCache* frameTextureCache = nullptr;
    // The 'Framebuffer Graphics' worker the frame state records its own GPU work on.
    CommandWorker* framebufferWorker = nullptr;
    const ShaderLibrary* shaderLibrary = nullptr;
    // The graphics API the device was made for (the user configuration's numbering).
    int32_t graphicsAPI = 1;
    RasterShaderCache* rasterShaderCache = nullptr;
    // Without a queue, the State keeps recording into the one workload it was given.
    WorkloadRing* workloadQueue = nullptr;
    // Read at the end of every frame; the application keeps it alive and unchanged while the
    // display-list thread runs.
    const UserConfiguration* userConfiguration = nullptr;
    // The game's enhancements (the presentation mode); null reads as the defaults.
    const EnhancementConfiguration* enhancementConfiguration = nullptr;
    // Whether drawn framebuffers go back into RDRAM (render to RAM); null: they do not.
    const EmulatorConfiguration* emulatorConfiguration = nullptr;
};

// The draw calls produced by the current 2D object command.
struct S2DCommandTracking {
    int32_t framebufferPairIndex = -1;
    int32_t projectionIndex = -1;
    uint32_t firstDrawCall = 0;
    uint32_t drawCallCount = 0;
    const uint8_t* command = nullptr;
};

// The inspector's view settings at their first values; what they mean is the inspector's.
struct InspectorViewValues {
    float first = 1.5f;
    float second = 25000.0f;
    int16_t third = 0;
    float fourth = 1.0f;
};

// Per-frame values of the extended commands; reset after each frame.
struct ExtendedState {
    float block[4] = {8092.0f, 8092.0f, 0.0f, 0.0f};
    uint32_t value32 = 0x00FFFFFF;
    uint16_t value16 = 0;
    uint8_t value8 = 0;
    float valueF32 = 1.0f;
    // Non-zero: addresses with the top bit set keep 31 bits in the RDP's image setters.
    uint8_t extendedAddressing = 0;
};

class State {
public:
    using CheckInterrupts = void (*)(State*);

    // The MI interrupt register bits the RSP and RDP raise.
    static constexpr uint32_t MIInterruptSP = 0x01;
    static constexpr uint32_t MIInterruptDP = 0x20;
    // Return addresses a display list may nest; the console's microcodes keep a small fixed stack,
    // so a deeper list is broken (or recursive) and ends instead of growing the stack.
    static constexpr size_t ReturnStackLimit = 64;

    State(uint8_t* rdram, uint32_t* miInterrupt, CheckInterrupts checkInterrupts);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    uint8_t* rdram = nullptr;
    // Bytes of RDRAM behind `rdram` that may be touched: the runtime's committed block. Every
    // address a display list carries is checked against it.
    uint64_t rdramSize = 0x20000000ull;
    uint32_t* miInterrupt = nullptr;
    CheckInterrupts checkInterrupts = nullptr;
    // Where the texture upload tracker writes the game's textures; empty: dumping is off.
    std::filesystem::path textureDumpFolder;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    // The draw call under construction: the triangle and rectangle paths widen its index range and
    // count, and keep its texture state (on, tile, levels) in step with the RSP's.
    DrawCall drawCall;
    DrawAttributes drawAttributes;
    S2DCommandTracking s2dCommand;
    uint8_t lightsActive = 0;
    std::vector<const uint8_t*> displayListReturnStack;
    uint32_t cpuWriteCount = 0;
    uint8_t fullSyncEndsList = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    uint8_t ramSyncPending = 1;
    // The last three VI register snapshots and frame intervals.
    VIHistory viHistory;
    InspectorViewValues inspectorViewValues;
    // Text the inspector collects.
    std::ostringstream logStream;
    // The two half words of the G_RDPHALF commands, read by the commands that follow them.
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    // The inspector's command counters: element 0 is its running count, element 1 + (offset >> 8)
    // takes that count for every command within the console's 8 MiB. Null when not tracked; when
    // set it must hold 1 + 0x8000 elements.
    uint32_t* displayListCounters = nullptr;
    ProfilingTimer displayListProfiler;
    // The CPU time of each screen update, and the time from one VI snapshot to the next that
    // differs from it (the game's own frame time, however often the screen is updated).
    ProfilingTimer updateScreenProfiler;
    ProfilingTimer updateScreenVIChangedProfiler;
    ExtendedState extendedState;
    uint32_t multisamplingLog2 = 0;
    ExternalContext ext;
    // The framebuffers drawn so far and the TMEM regions loaded out of them.
    FramebufferManager framebufferManager;
    // Framebuffer operations to run before the current framebuffer pair draws; the pair takes
    // them when it is submitted.
    std::vector<FramebufferOperation> pendingFramebufferOperations;
    // The workload the current frame records into; the vertex and draw paths record nothing
    // while it is null.
    Workload* workload = nullptr;

    void reset();

    // Sets bit a (mod 32) of the changed mask and returns the mask.
    uint32_t markChanged(DrawAttribute a) { return markChanged(static_cast<uint32_t>(a)); }
    uint32_t markChanged(uint32_t attribute);
    // Flushes the draw call under construction when any attribute changed; returns whether one did.
    bool flushIfChanged() {
        if (!drawAttributes.isAnyChanged()) return false;
        flush();
        return true;
    }

    void raiseDPInterrupt();
    void raiseSPInterrupt();

    void startDisplayListProfile();
    double endDisplayListProfile();

    // The display-list call stack. A push beyond ReturnStackLimit is refused (false): the caller
    // ends the list. Popping an empty stack returns null, which ends the list.
    bool pushReturnAddress(const uint8_t* address);
    const uint8_t* popReturnAddress();

    void enableExtendedGBI(uint8_t opcode);
    void disableExtendedGBI();

    uint8_t* rdramPointer(uint32_t address) const { return rdram + address; }
    // Whether [address, address + size) lies in the committed RDRAM.
    bool rdramRangeValid(uint64_t address, uint64_t size) const {
        return address <= rdramSize && size <= rdramSize - address;
    }
    // Prints a warning about bad display-list data the first time its text is seen.
    static void warnOnce(const char* text);

    // Operations of the draw-call, framebuffer and frame-submission code: they need the RSP, the
    // RDP, the texture cache and the framebuffer renderer, so lumo_interpreter defines them (the
    // benchmarks link stand-ins that do nothing).
    void flush();
    void applyPendingChanges();
    // Copies the marked groups (bit n = attribute n) of the RSP and RDP state into the draw call
    // under construction; the texture tiles and the marks are left as they are.
    void takeDrawAttributes(uint32_t attributes);
    void submitFramebufferPair(FlushReason reason);
    void syncFramebuffersFromRam();
    // `writeBackToRam` false: the port's own frames (the black frames shown before a game) leave
    // RDRAM alone, since a game that starts meanwhile already uses that memory.
    void submitFrameWorkload(bool writeBackToRam = true);
    // The Game editor's turn in every submitted frame (empty: no editor). `inspectFrame` runs once
    // the frame's workload record is filled and before the workload is handed to the workload
    // thread, so that what it writes there (highlight colours) and into the Debugger's values
    // below (limits, pause, free camera) is drawn in this very frame; `frameHandedOver` runs once
    // the workload is on its way, for the changes the editor hands to the renderer's threads. Both
    // run on this thread with the render-target lock let go.
    std::function<void(Workload&)> inspectFrame;
    std::function<void()> frameHandedOver;

    // The GPU side, made by setup (null before), beside the render targets and framebuffer cache of
    // the tracking block below, which setup also prepares: the draw descriptor sets and the
    // framebuffer renderer. Setup may run again after a device change.
    void setup(const ExternalContext& context);
    TexturePool texturePool;
    std::unique_ptr<DrawDescriptorSets> drawDescriptorSets;
    // Draws the pairs the frame state must write back itself. Its code sits above this layer, so
    // the set-up that makes it supplies the deleter too.
    std::unique_ptr<FramebufferRenderer, void (*)(FramebufferRenderer*)> framebufferRenderer{nullptr, nullptr};

    // Frame submission: what the end of a frame keeps between frames.
    // The texture hashes requested from the texture cache, and those dumped.
    TextureUploadTracker textureUploadTracker;
    // The debugger's hold on the game: while paused the same workload is drawn again with this
    // interpolation weight; -1 limits draw everything.
    bool debuggerPaused = false;
    float debuggerPauseWeight = 0.0f;
    int32_t debuggerFramebufferPairLimit = -1;
    int32_t debuggerDrawCallLimit = -1;
    // The image the debugger shows in place of the VI's while a framebuffer limit is set, and its
    // free camera; a paused replay carries both.
    uint32_t debuggerViewedAddress = 0;
    FreeCameraOverride debuggerCamera;
    // At a screen update while the debugger is paused: once the workload thread has drawn the last
    // workload and is idle, that workload is drawn again with the debugger's current views (limits,
    // weight, camera and the highlights written into it) under a new workload id, and the last
    // screen update is presented again after it. The normal screen update is skipped. False when
    // nothing could be replayed (no workload or screen-update queue, nothing handed over yet, or
    // the workload thread did not finish in time).
    bool replayPausedFrame();
    // The preset libraries, empty when the State is built; the inspector's editor fills them.
    // Every submitted frame matches each draw call against the draw-call library and applies the
    // materials and lights it names. Changing a library must be followed by
    // `drawCallLibrary.clearCache()`: matches are remembered per key.
    DrawCallLibrary drawCallLibrary;
    LightsLibrary lightsLibrary;
    MaterialLibrary materialLibrary;
    std::map<std::string, PresetScene> sceneLibrary; // kept, never read
    DrawCallLibraryInspector drawCallLibraryInspector;
    // The material record of a draw call no preset changes.
    MaterialAttributes defaultMaterial = MaterialAttributes::neutral();
    // The frame's presets: the enabled lights presets' lights, then every draw call's materials and
    // the lights they bring (after the tiles are hashed: the keys hold the hashes). Called by
    // submitFrameWorkload.
    void applyFramePresets();
    // Tile copies reinterpreted this frame: the copy's id by the hash of what it was made from.
    std::unordered_map<uint64_t, uint64_t> reinterpretedTiles;
    // The facts handed over with the last workload, for the inspector and tests.
    WorkloadInfo submittedInfo;
    // Texture tiles of the workload: the clamp and TMEM checks, then texture requests by what TMEM
    // holds when each draw call was recorded. Called by submitFrameWorkload.
    void validateTextureTiles(bool warnings);
    void requestFrameTextures();
    // The draw calls of one 2D object command (a background or sprite) are tracked together:
    // begin when the command starts drawing, end after it drew.
    void beginS2DCommand(const uint8_t* command);
    void endS2DCommand();

    // ---- Framebuffer tracking and screen update (framebuffer_tracking.cpp; the frame record,
    // which reads the RSP, is in lumo_interpreter: state_frame_record.cpp) ----
    // VI framebuffers remembered for recognising the displayed pair of a workload.
    static constexpr uint32_t RecentVIFramebufferCount = 8;
    // Render targets by framebuffer, and the RHI framebuffers over pairs of them (null until the
    // device is bound).
    RenderTargetManager renderTargetManager;
    std::unique_ptr<RenderFramebufferCache> framebufferCache;
    // The State's own spare target; destroyed when the multisampling changes.
    std::unique_ptr<RenderTarget> frameRenderTarget;
    // Where screen updates go; null: they are dropped.
    ScreenUpdateQueue* screenUpdateQueue = nullptr;
    // The lock the framebuffer manager and render targets are shared under with the workload and
    // present threads, reached through the screen-update queue; null when there is none.
    std::mutex* renderTargetMutex() const {
        return screenUpdateQueue != nullptr ? &screenUpdateQueue->renderTargetMutex() : nullptr;
    }
    uint64_t frameCounter = 0;
    uint64_t presentCounter = 0;
    // The id of the last workload handed to the workload queue: a screen update waits for it.
    uint64_t submittedWorkloadId = 0;
    VIFramebufferEntry recentVIFramebuffers[RecentVIFramebufferCount] = {};
    uint32_t recentVIFramebufferCursor = 0;
    // Framebuffer operations to hand to the next screen update.
    std::vector<FramebufferOperation> screenFramebufferOperations;
    // The extended commands' scissor override, in pixels (the block's first two values).
    float2 scissorOverride() const { return {extendedState.block[0], extendedState.block[1]}; }

    // Registers the colour (and, when the pair tests or writes depth, the depth) image of pair
    // `pairIndex` of `target` with the framebuffer manager; false when the pair draws nothing.
    bool pairFramebuffers(Workload& target, uint32_t pairIndex);
    // The same, then fetches the pair's render targets and the size each must have at `scale`
    // (`pairTargets` of the calling thread).
    bool pairRenderTargets(Workload& target, uint32_t pairIndex, const float2& scale);
    // What the last `pairRenderTargets` of the calling thread prepared.
    static const PairRenderTargets& pairTargets();
    // With `grow`, grows the prepared targets to their sizes; then drops the framebuffer-cache
    // entries over every target that grew. Returns the targets that grew.
    std::vector<RenderTarget*> resizeTargets(CommandWorker& worker, bool grow);
    // Prepares pair `pairIndex` of `target` for drawing on the context's worker: its targets at the
    // pair's scale (new ones cleared and filled from RDRAM), its start operations, and the copy
    // between its targets when an image changed kind. False when the pair draws nothing.
    bool renderPair(const FramebufferOperationContext& context, Workload& target, uint32_t pairIndex);
    // Counts the frame and stamps `target` with it, the RSP's lighting, the VI's values and the
    // displayed pair.
    void fillFrameRecord(Workload& target, bool paused);
    // At a VI retrace: the snapshot into the VI history, the shown framebuffer found, and the
    // update handed to the screen-update queue. The context's worker runs the operations of a
    // framebuffer drawn this frame (none: they only travel with the update).
    void updateScreen(const VIRegisters& vi, const FramebufferOperationContext& context);
    // The framebuffer operations' view of this State's targets, pool and RDRAM, recorded on
    // `worker` with `library`.
    FramebufferOperationContext operationContext(CommandWorker* worker, const ShaderLibrary* library);
    // A new multisampling description: every target and cached framebuffer goes, and
    // `rebuildPipelines` (when set) rebuilds the renderer's multisampling pipelines.
    void updateMultisampling(uint32_t sampleCount, bool sampleLocationsSupported,
                             void (*rebuildPipelines)(void*) = nullptr, void* renderer = nullptr);
    // (x, y) in 10.2 fixed point, sign-extended from 16 bits.
    void setScissorOverride(uint32_t x, uint32_t y);
    void setExtendedValue32(uint32_t value) { extendedState.value32 = value; }
    void setExtendedValue16(uint16_t value) { extendedState.value16 = value; }
    void setExtendedValueF32(float value) { extendedState.valueF32 = value; }
    void setExtendedValue8(uint8_t value) { extendedState.value8 = value; }

    // ---- Draw calls, framebuffer pairs and the RAM write-back (defined in lumo_interpreter) ----
    // A framebuffer whose write-back the CPU raced this many times is no longer written back: the
    // CPU owns its bytes.
    static constexpr uint32_t RamCopySkipBudget = 16;

    // RDRAM framebuffer addresses the RAM sync found changed; the pair takes them when submitted.
    std::vector<uint32_t> pendingRamAddresses;
    std::vector<PendingRamCopy> pendingRamCopies;
    std::unordered_map<uint32_t, RamSnapshot, AddressHash> ramSnapshots;
    // Write-backs the CPU raced, by framebuffer address.
    std::unordered_map<uint32_t, uint32_t, AddressHash> ramCopySkips;
    std::unordered_map<uint32_t, WrittenBackHash, AddressHash> writtenBackHashes;
    // The worker the framebuffer conversions run on; null: nothing to wait for.
    CommandWorker* framebufferWorker = nullptr;
    // Between the draw calls that begin and end an extended vertex depth test.
    uint8_t vertexTestActive = 0;
    // RDRAM load operations seen by the last tile rebuild.
    uint32_t loadOperationsSeen = 0;
    // The combine or other mode changed: the next applyPendingChanges rebuilds the tiles.
    uint8_t tilesNeeded = 0;

    // Resolves the write-backs once their conversions have run (the workload they come from was
    // drawn); before that it returns and a later call tries again. It never waits: its callers (the
    // RAM sync at a display list's start, the end of a frame) hold the render-target lock, which
    // the workload thread takes to draw and convert, so a wait there could never end. The one
    // wait is `waitForRamWriteBacks`, at the end of a frame, before the lock is taken.
    void checkPendingRamCopies();
    // Registers the write-back of rows [rowStart, rowEnd) converted at `width`, snapshotting RDRAM;
    // `tag` names the conversion the rows will come from (0: the record's next one).
    void addPendingRamCopy(Framebuffer& framebuffer, uint32_t width, uint32_t rowStart, uint32_t rowEnd,
                           uint64_t tag = 0);
    // Render to RAM: at the end of a frame, every image the workload drew (colour of 8 bits and
    // more, and depth it wrote) is registered for the write-back and listed on the workload, whose
    // thread converts its targets once it has drawn it. Nothing is registered while an earlier
    // frame's write-back is still pending, nor while the debugger holds or limits the game.
    void registerRamWriteBacks(uint64_t workloadId);
    // Whether the workload whose images are pending has been drawn (always, without a queue).
    bool ramWriteBacksConverted() const;
    // Waits, with no lock held, until the pending write-back's workload was drawn, for at most
    // RamWriteBackWait; the end of a frame calls it so that RDRAM gets a frame's images before the
    // next frame's list runs.
    void waitForRamWriteBacks();
    static constexpr std::chrono::milliseconds RamWriteBackWait{1000};
    // The workload the pending write-backs are converted from; 0: none.
    uint64_t pendingRamCopyWorkload = 0;
    void snapshotRam(Framebuffer& framebuffer, uint32_t width, uint32_t rowEnd);
    // The draw call's texture tiles, appended to the workload's tile arrays from the RDP's tiles.
    void rebuildDrawTiles();
    // The draw call under construction as it starts; the write-back bookkeeping emptied (by reset).
    void resetDrawCallState() {
        drawCall = DrawCall{};
        drawCall.minWorldIndex = 0xFFFF;
        drawCall.maxWorldIndex = 0;
        pendingRamCopies.clear();
        pendingRamCopyWorkload = 0;
        ramSnapshots.clear();
        pendingRamAddresses.clear();
        // A new game owns its framebuffers afresh.
        ramCopySkips.clear();
        writtenBackHashes.clear();
        loadOperationsSeen = 0;
        tilesNeeded = 0;
        vertexTestActive = 0;
    }
    // ---- end of the draw-call block ----
};

} // namespace Lumo
