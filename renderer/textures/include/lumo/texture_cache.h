// The texture cache: every GPU texture the renderer samples for the game's texture loads, keyed by
// the 64-bit TMEM hash, kept in an index-based table with versions and an access list for eviction;
// the replacement state of loaded texture packs; one upload thread ("Lumo Texture") that turns
// queued TMEM images into decoded GPU textures in batches and applies replacements, and a few
// stream threads ("Lumo Stream") that read and decode streamed replacements off that thread.
//
// Locks, always taken in this order: uploadBatchMutex (recursive, a whole batch), textureMapMutex
// (the texture map, its replacement map and lockCounter), then uploadQueueMutex or
// streamDescStackMutex; uploadResourcePoolMutex alone. The texture map's and the replacement map's
// operations take no lock of their own: callers hold textureMapMutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lumo/file_system.h"
#include "lumo/math_types.h"
#include "lumo/rdp_records.h"
#include "lumo/replacement_database.h"
#include "ostrel/render_interface.h"

namespace Lumo {

class RenderWorker;
struct ShaderLibrary;
struct TextureDecodeDescriptorSet;

struct Texture {
    uint64_t creationFrame = 0;
    std::unique_ptr<ostrel::RenderTexture> texture; // the sampled texture
    std::unique_ptr<ostrel::RenderTexture> tmem;    // 1D R8_UINT of the raw TMEM bytes
    ostrel::RenderFormat format = ostrel::RenderFormat::UNKNOWN;
    uint32_t width = 0, height = 0;
    uint32_t tlut = 0;
    TileDescriptor loadTile;
    uint32_t mipmaps = 0;
    uint64_t memorySize = 0; // bytes counted against the replacement pool
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;

    // Records the upload of tightly or loosely packed RGBA8 rows (`rowPitch` bytes apart) into a
    // new texture; the caller submits the list and keeps `uploadBuffer` until the GPU is done.
    void uploadRGBA8(ostrel::RenderDevice* device, ostrel::RenderCommandList* list, const uint8_t* pixels,
                     uint32_t width, uint32_t height, uint32_t rowPitch,
                     std::unique_ptr<ostrel::RenderBuffer>& uploadBuffer, ostrel::RenderPool* pool = nullptr,
                     std::mutex* poolMutex = nullptr);
    // False (with the reason) for a DDS that is refused; nothing is recorded then.
    bool uploadDDS(ostrel::RenderDevice* device, ostrel::RenderCommandList* list, const uint8_t* bytes, size_t size,
                   std::unique_ptr<ostrel::RenderBuffer>& uploadBuffer, std::string* reason = nullptr,
                   ostrel::RenderPool* pool = nullptr, std::mutex* poolMutex = nullptr);
};

struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    uint32_t width = 0, height = 0;
    uint32_t tlut = 0;
    TileDescriptor loadTile;
    std::vector<uint8_t> bytesTMEM; // at most the 4096 bytes of TMEM; may be empty
    bool decodeTMEM = false;
};

using ReplacementCheck = ReplacementResolvedPath;

struct StreamDescription {
    uint32_t sourceIndex = 0;
    std::string relativePath;
    bool fromPreload = false;
};

struct StreamResult {
    Texture* texture = nullptr; // owned by the record until the upload thread takes it
    uint32_t sourceIndex = 0;
    std::string relativePath;
    bool fromPreload = false;
};

// A folder or a pack file, and the folder inside a pack that acts as its root (empty).
struct ReplacementDirectory {
    std::filesystem::path dirOrZipPath;
    std::string zipBasePath;
};

struct LoadedReplacement {
    uint32_t sourceIndex = 0;
    std::string relativePath;
    Texture* texture = nullptr; // owned
    uint32_t references = 0;
    std::list<Texture*>::iterator unusedPosition;
    bool inUnused = false;
};

struct LowMipTexture {
    Texture* texture = nullptr; // owned
    bool barrierDone = false;
};

struct ReplacementMap {
    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;
    ~ReplacementMap();

    std::unordered_map<uint64_t, LoadedReplacement> loadedTextures;
    std::unordered_map<Texture*, uint64_t> textureToEntry; // pooled textures only
    std::list<Texture*> unusedTextures;                    // most recently released at the front
    std::vector<uint32_t> hashVersions;
    std::unordered_map<std::string, LowMipTexture> lowMipCache;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<ReplacementResolvedPathMap> resolvedPathMaps;
    std::vector<uint32_t> sourceHashVersions;
    std::vector<ReplacementPathSet> streamedPaths;
    std::vector<std::unordered_multimap<std::string, ReplacementCheck>> pendingChecks;
    std::vector<ReplacementDirectory> sources;
    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t poolLimit = 0;
    ReplacementDatabase database;
    bool singleDirectory = false;

    // XXH3-64 (seed 0) of the source index (4 bytes, little-endian) and the path bytes.
    static uint64_t pathKey(uint32_t sourceIndex, const std::string& relativePath);
    void addLoadedTexture(Texture* texture, uint32_t sourceIndex, const std::string& relativePath, bool pooled);
    Texture* getFromRelativePath(uint32_t sourceIndex, const std::string& relativePath) const;
    void addReference(Texture* texture);
    void releaseReference(Texture* texture);
    void evictToLimit(std::vector<Texture*>& released);
    bool saveDatabase(std::ostream& stream) const;
    void removeUnusedEntriesFromDatabase();
    void clear(std::vector<Texture*>& releaseList);
};

struct TextureMap {
    TextureMap() = default;
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;
    ~TextureMap();

    struct Access {
        uint32_t index = 0;
        uint64_t lastUseFrame = 0;
    };

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<Texture*> textures; // owned; null at a free index
    std::vector<float3> cachedTextureDimensions;
    std::vector<Texture*> replacementTextures; // owned by the replacement map
    std::vector<float3> replacementTextureDimensions;
    std::vector<bool> replacementShiftHalf;
    std::vector<bool> replacementReferenced;
    std::vector<float2> textureScales;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> freeIndices;
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint64_t globalVersion = 0;
    std::list<Access> accessList; // most recently used at the front
    std::vector<std::list<Access>::iterator> accessIterators;
    std::vector<Texture*> evictedTextures; // owned
    ReplacementMap replacementMap;
    bool replacementMapEnabled = true;

    void add(uint64_t hash, uint64_t creationFrame, Texture* texture);
    void replace(uint64_t hash, Texture* replacement, bool shiftHalf, bool referenced);
    bool use(uint64_t hash, uint64_t frame, uint32_t& index, float2& scale, float3& dimensions, bool& hasReplacement,
             bool& hasMipmaps, bool& shiftHalf);
    bool evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes);
};

class TextureCache;

class StreamThread {
public:
    explicit StreamThread(TextureCache* textureCache);
    ~StreamThread();
    StreamThread(const StreamThread&) = delete;
    StreamThread& operator=(const StreamThread&) = delete;

    std::unique_ptr<RenderWorker> worker;
    TextureCache* textureCache = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};
    std::unique_ptr<ostrel::RenderBuffer> stagingBuffer;

private:
    void loop();
};

// Reads a low-mip cache file into `lowMipMap` (paths already there are skipped, so the source read
// first wins), recording its textures' copies from one upload buffer of the whole file; false, with
// nothing added, when any entry of the file is bad. `totalBytes` grows by the mips' bytes.
bool loadLowMipCache(ostrel::RenderDevice* device, ostrel::RenderCommandList* list, const uint8_t* bytes, uint64_t size,
                     std::unique_ptr<ostrel::RenderBuffer>& uploadBuffer,
                     std::unordered_map<std::string, LowMipTexture>& lowMipMap, uint64_t& totalBytes);

// The largest texture side a replacement may have on this device.
uint32_t replacementDimensionLimit(const ostrel::RenderDevice* device);

// The replacement look-up through an opaque cache pointer, the form the State's external context
// binds (`ExternalContext::hasTextureReplacement` with the cache as `textureCache`).
bool hasTextureReplacement(void* textureCache, uint64_t hash);

// The stream thread count for a machine: a quarter of its hardware threads, at least one.
uint32_t streamThreadCountFor(uint32_t hardwareThreads);

class TextureCache {
public:
    // Starts the upload thread and `streamThreadCount` stream threads; a thread that cannot start
    // throws std::system_error.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                 const ShaderLibrary* shaderLibrary);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The frame interface.
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, size_t byteCount,
                            uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor& loadTile,
                            bool decodeTMEM);
    void waitForGPUUploads();
    bool useTexture(uint64_t hash, uint64_t frame, uint32_t& index, float2& scale, float3& dimensions,
                    bool& hasReplacement, bool& hasMipmaps, bool& shiftHalf);
    bool useTexture(uint64_t hash, uint64_t frame, uint32_t& index);
    Texture* getTexture(uint32_t index);
    bool evictTextures(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes);
    void incrementLock();
    void decrementLock();
    uint64_t getAverageStreamLoadTime();
    void setReplacementPoolLimit(uint64_t limit);
    void getReplacementPoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit);

    // The replacement interface.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    void clearReplacements();
    bool hasReplacement(uint64_t hash);
    // Callers hold textureMapMutex (the upload thread takes it around its call).
    void findReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const TileDescriptor& loadTile,
                         const std::vector<uint8_t>& bytesTMEM, bool decodeTMEM, std::vector<ReplacementCheck>& checks,
                         uint64_t onlyHash = 0);
    // Callers hold textureMapMutex.
    void checkReplacements(bool clearQueue, uint64_t onlyHash);
    bool addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift);
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementDefaultShift(ReplacementShift shift);
    void removeUnusedReplacementEntries();
    bool saveReplacementDatabase();

    void waitForStreamIdle(bool clearStack);

    // A texture from a replacement file's bytes (DDS or PNG), or null; `reason` tells why.
    static Texture* decodeReplacementTexture(ostrel::RenderDevice* device, ostrel::RenderCommandList* list,
                                             const std::vector<uint8_t>& fileBytes,
                                             std::unique_ptr<ostrel::RenderBuffer>& stagingBuffer,
                                             ostrel::RenderPool* pool, std::mutex* poolMutex,
                                             std::string* reason = nullptr);

    // One line on standard error naming the source and the file of a refused replacement.
    void reportRefusedFile(uint32_t sourceIndex, const std::string& relativePath, const std::string& reason);
    // Reads a file of a source into `bytes`, refusing empty, oversized and unreadable ones.
    bool readSourceFile(uint32_t sourceIndex, const std::string& relativePath, std::vector<uint8_t>& bytes,
                        bool report);

    const ShaderLibrary* shaderLibrary = nullptr;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementCheck> replacementCheckQueue;
    std::vector<StreamResult> streamResultQueue;
    std::vector<std::unique_ptr<ostrel::RenderBuffer>> tmemUploadResources;
    std::vector<std::unique_ptr<ostrel::RenderBuffer>> replacementUploadResources;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> descriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::recursive_mutex uploadBatchMutex;
    std::unique_ptr<std::thread> uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<StreamDescription> streamDescStack;
    std::mutex streamDescStackMutex;
    std::condition_variable streamDescStackChanged;
    int32_t streamDescStackActiveCount = 0;
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::mutex streamPerformanceMutex;
    uint64_t streamLoadTimeTotal = 0;
    uint64_t streamLoadCount = 0;
    TextureMap textureMap;
    std::mutex textureMapMutex;
    RenderWorker* directWorker = nullptr;
    RenderWorker* copyWorker = nullptr;
    std::unique_ptr<ostrel::RenderCommandList> loaderCommandList;
    std::unique_ptr<ostrel::RenderCommandFence> loaderCommandFence;
    std::unique_ptr<ostrel::RenderCommandSemaphore> uploadSemaphore;
    std::unique_ptr<ostrel::RenderPool> uploadResourcePool;
    std::mutex uploadResourcePoolMutex;
    int32_t lockCounter = 0;

private:
    void uploadThreadLoop();
    void updateReplacement(uint64_t hash, const ReplacementOperation* operation, const ReplacementShift* shift);
    // Executes loaderCommandList on the copy worker's queue and waits for it.
    void executeLoader();
};

} // namespace Lumo
