// Loading, clearing and editing replacement sources, and finding a cached texture's replacement
// across the hash versions the sources were made with.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "lumo/render_worker.h"
#include "lumo/replacement_formats.h"
#include "lumo/texture_cache.h"
#include "lumo/tmem_hasher.h"

namespace Lumo {

namespace fs = std::filesystem;

// Prints the source's path along with the file's, or "?" if the index has no source. It looks the
// path up in map.sources, which is why loading fills that list before it reads any file.
void TextureCache::reportRefusedFile(uint32_t sourceIndex, const std::string& relativePath, const std::string& reason) {
    const std::vector<ReplacementDirectory>& sources = textureMap.replacementMap.sources;
    const std::string source = sourceIndex < sources.size() ? pathToUtf8(sources[sourceIndex].dirOrZipPath) : "?";
    std::fprintf(stderr, "Replacement file %s of %s is refused: %s.\n", relativePath.c_str(), source.c_str(),
                 reason.c_str());
}

// Reads a whole file of one source into bytes, whose content counts only when this returns true. A
// missing file system or a size of zero fails without a message even if report is set; only
// oversized and unreadable files are reported.
bool TextureCache::readSourceFile(uint32_t sourceIndex, const std::string& relativePath, std::vector<uint8_t>& bytes,
                                  bool report) {
    ReplacementMap& map = textureMap.replacementMap;
    if (sourceIndex >= map.fileSystems.size() || !map.fileSystems[sourceIndex]) {
        return false;
    }
    FileSystem& fileSystem = *map.fileSystems[sourceIndex];
    const uint64_t size = fileSystem.getSize(relativePath);
    if (size == 0) {
        return false;
    }
    // Tested before the resize, so a huge file is turned down without allocating memory for it.
    // The message spells the limit out as text and has to be changed together with
    // MaxReplacementFileBytes.
    if (size > MaxReplacementFileBytes) {
        if (report) reportRefusedFile(sourceIndex, relativePath, "it is larger than 256 MiB");
        return false;
    }
    bytes.resize(size_t(size));
    if (!fileSystem.load(relativePath, bytes.data(), bytes.size())) {
        if (report) reportRefusedFile(sourceIndex, relativePath, "it cannot be read");
        return false;
    }
    return true;
}

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

// Replaces the whole set of sources. File systems are opened first, then each source's database
// and low mip cache are read, then the preloads are streamed and every cached texture is queued
// for a check. A source that cannot be opened fails the whole load, whereas a database that does
// not parse costs only that source's entries.
bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    // Held for the whole load and locked again inside clearReplacements on the same thread, so
    // uploadBatchMutex has to be recursive. textureMapMutex is taken after that call, which locks
    // it for itself.
    std::lock_guard batchLock(uploadBatchMutex);
    clearReplacements();
    std::unique_lock mapLock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    const auto sourceCount = uint32_t(directories.size());
    // Drops the sources and file systems added so far and returns false for the caller to pass on.
    // A null message means the reason has already been printed.
    auto refuse = [&](const char* message) {
        if (message) std::fputs(message, stderr);
        map.fileSystems.clear();
        map.sources.clear();
        map.singleDirectory = false;
        return false;
    };

    map.sources = directories;
    std::vector<ReplacementResolvedPathMap> resolved(sourceCount);
    std::vector<uint32_t> versions(sourceCount, 0);
    std::vector<ReplacementPathSet> preloads(sourceCount);
    std::set<uint32_t> versionSet;
    bool singleDirectory = false;
    try {
        for (const ReplacementDirectory& directory : directories) {
            std::error_code error;
            // symlink_status looks at the link itself and does not follow it. A path that does not
            // exist is not thrown as an error here; it falls through to the refusal at the end of
            // the chain.
            const fs::file_status status = fs::symlink_status(directory.dirOrZipPath, error);
            if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
                throw fs::filesystem_error("status", directory.dirOrZipPath, error);
            }
            if (!error && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status)) {
                auto pack = FileSystemZip::create(directory.dirOrZipPath, directory.zipBasePath);
                if (!pack) {
                    return refuse("Failed to load file system as a pack for replacements.\n");
                }
                map.fileSystems.push_back(std::move(pack));
            } else if (!error && fs::is_directory(status)) {
                map.fileSystems.push_back(std::make_unique<FileSystemDirectory>(directory.dirOrZipPath));
                // Only a lone folder can be edited and saved later. A pack file, or a folder
                // loaded beside other sources, leaves this false, and the editing methods then
                // return without doing anything.
                singleDirectory = sourceCount == 1;
            } else {
                // Links are refused: a pack's folder is taken only as itself.
                return refuse("Failed to identify what type of filesystem the path is.\n");
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "Failed to load replacement sources: %s\n", failure.what());
        return refuse(nullptr);
    }

    // The upload commands recorded for the caches use these buffers, so they are kept until
    // executeLoader has returned.
    std::vector<std::unique_ptr<ostrel::RenderBuffer>> lowMipBuffers;
    uint64_t lowMipBytes = 0;
    if (loaderCommandList) loaderCommandList->begin();
    std::vector<uint8_t> bytes;
    try {
        // The index is unsigned, so the decrement sits in the test: two sources are visited as 1,
        // then 0, and no sources skip the loop.
        for (uint32_t i = sourceCount; i-- > 0;) {
            if (readSourceFile(i, ReplacementDatabaseName, bytes, true)) {
                ReplacementDatabase database;
                bool parsed = false;
                // Caught here and not by the outer handler, so a broken database leaves its source
                // with no entries and the loop goes on to that source's low mip cache.
                try {
                    database = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, true, false)
                                   .get<ReplacementDatabase>();
                    parsed = true;
                } catch (const nlohmann::json::exception& jsonError) {
                    std::fprintf(stderr, "JSON parsing error: %s\n", jsonError.what());
                }
                // A database made with a newer hash version than this build knows is skipped, as
                // its hashes could not be reproduced. Its version stays 0 and its path map stays
                // empty.
                if (parsed && database.configuration.hashVersion <= TMEMHasher::LatestVersion) {
                    // Paths that lead out of the pack are removed before resolvePaths runs, so
                    // they reach neither the resolved map nor the preloads.
                    for (const std::string& refusal : database.removePathsLeavingThePack(*map.fileSystems[i])) {
                        std::fprintf(stderr, "Replacement database of %s: %s.\n",
                                     pathToUtf8(directories[i].dirOrZipPath).c_str(), refusal.c_str());
                    }
                    database.resolvePaths(*map.fileSystems[i], i, resolved[i], &preloads[i]);
                    versions[i] = database.configuration.hashVersion;
                    versionSet.insert(versions[i]);
                    if (singleDirectory) {
                        // Moved only after the hash version has been read from it above. Editing
                        // and saving work on this copy, which is kept for a single folder alone.
                        map.database = std::move(database);
                    }
                }
            }
            if (loaderCommandList && readSourceFile(i, ReplacementLowMipCacheName, bytes, true)) {
                if (!loadLowMipCache(copyWorker->device, loaderCommandList.get(), bytes.data(), bytes.size(),
                                     lowMipBuffers.emplace_back(), map.lowMipCache, lowMipBytes)) {
                    std::fputs("Failed to load low mip cache.\n", stderr);
                }
            }
        }
    } catch (const std::exception& failure) {
        // A folder walk that fails part-way (a folder that became unreadable).
        if (loaderCommandList) loaderCommandList->end();
        std::fprintf(stderr, "Failed to load replacement sources: %s\n", failure.what());
        std::vector<Texture*> released;
        map.clear(released);
        // The low mip textures made so far were recorded but not executed, so they can be deleted
        // at once instead of being handed to the evicted list.
        for (Texture* texture : released) delete texture; // nothing was submitted that uses them
        return refuse(nullptr);
    }
    if (loaderCommandList) {
        loaderCommandList->end();
        // With nothing cached the closed list is not submitted. The byte counters are raised only
        // once the textures have been uploaded.
        if (!map.lowMipCache.empty()) {
            executeLoader();
            map.usedBytes += lowMipBytes;
            map.cachedBytes += lowMipBytes;
        }
    }
    lowMipBuffers.clear();

    map.singleDirectory = singleDirectory;
    // The set yields each version once, in ascending order, so findReplacement computes a hash
    // once per version and not once per source. resolvedPathMaps, sourceHashVersions and
    // pendingChecks are parallel and indexed by source.
    map.hashVersions.assign(versionSet.begin(), versionSet.end());
    map.resolvedPathMaps = std::move(resolved);
    map.sourceHashVersions = std::move(versions);
    // Copied, not moved, because the preloads are still walked below to fill the stack.
    map.streamedPaths = preloads;
    map.pendingChecks.resize(sourceCount);

    bool pushed = false;
    {
        std::lock_guard lock(streamDescStackMutex);
        for (uint32_t i = 0; i < sourceCount; i++) {
            for (const std::string& path : preloads[i]) {
                streamDescStack.push_back({i, path, true});
                pushed = true;
            }
        }
    }
    if (pushed) {
        streamDescStackChanged.notify_all();
        // Every preload is decoded before loading returns: wait until the stack is drained and no
        // stream thread still works on a request.
        for (;;) {
            {
                // Both conditions are read under one lock. An empty stack alone is not enough,
                // since a thread may have popped the last request and still be decoding it.
                std::lock_guard lock(streamDescStackMutex);
                if (streamDescStack.empty() && streamDescStackActiveCount < 1) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Runs while mapLock is still held, which checkReplacements relies on. The zero hash means
    // every cached texture is checked.
    checkReplacements(true, 0);
    return true;
}

// Returns the cache to having no sources. Streaming is stopped first so that no new result arrives
// while the queues are emptied. The queue lock is released before textureMapMutex is taken,
// because checkReplacements nests the two the other way round, with the map lock outside.
void TextureCache::clearReplacements() {
    std::lock_guard batchLock(uploadBatchMutex);
    waitForStreamIdle(true);
    {
        std::lock_guard lock(streamPerformanceMutex);
        streamLoadTimeTotal = 0;
        streamLoadCount = 0;
    }
    {
        std::lock_guard lock(uploadQueueMutex);
        // These textures have not reached the replacement map yet, so the queue is their owner and
        // map.clear further down would miss them.
        for (StreamResult& result : streamResultQueue) delete result.texture;
        streamResultQueue.clear();
        // Checks name sources that are about to go.
        replacementCheckQueue.clear();
    }
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    map.streamedPaths.clear();
    map.pendingChecks.clear();
    // References are dropped before map.clear gives the textures away, so no slot keeps a pointer
    // to one of them. Only slots that had a replacement get a new version, while globalVersion is
    // raised in any case.
    for (size_t i = 0; i < textureMap.replacementTextures.size(); i++) {
        if (textureMap.replacementTextures[i] != nullptr) {
            textureMap.replacementTextures[i] = nullptr;
            textureMap.replacementShiftHalf[i] = false;
            textureMap.replacementReferenced[i] = false;
            textureMap.versions[i]++;
        }
    }
    textureMap.globalVersion++;
    // The textures go to evictedTextures and are not deleted here, unlike in the failed load,
    // where nothing had been submitted.
    map.clear(textureMap.evictedTextures);
    map.fileSystems.clear();
    map.resolvedPathMaps.clear();
    map.sourceHashVersions.clear();
    map.sources.clear();
    map.database = ReplacementDatabase();
}

// textureCache must point to a TextureCache, since the cast is unchecked; null gives false.
bool hasTextureReplacement(void* textureCache, uint64_t hash) {
    return textureCache != nullptr && static_cast<TextureCache*>(textureCache)->hasReplacement(hash);
}

// Tells whether any source lists the hash exactly as given. It does not compute hashes of older
// versions, and true does not mean that the file has been loaded.
bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(textureMapMutex);
    for (const ReplacementResolvedPathMap& resolved : textureMap.replacementMap.resolvedPathMaps) {
        if (resolved.count(hash) != 0) return true;
    }
    return false;
}

// Appends at most one check, for the last source that lists the texture. Each source is searched
// with the hash of its own version, so packs made with different versions can be loaded together.
// The caller holds the locks for the map and for the list that checks refers to.
void TextureCache::findReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                   const TileDescriptor& loadTile, const std::vector<uint8_t>& bytesTMEM,
                                   bool decodeTMEM, std::vector<ReplacementCheck>& checks, uint64_t onlyHash) {
    const ReplacementMap& map = textureMap.replacementMap;
    uint64_t hashes[TMEMHasher::LatestVersion + 1];
    // Each slot starts as the current hash, and slots of older versions are recomputed where
    // possible. If the TMEM bytes are missing or of the wrong size, an older source is searched
    // with the current hash instead.
    std::fill(std::begin(hashes), std::end(hashes), hash);
    for (uint32_t version : map.hashVersions) {
        if (version < TMEMHasher::LatestVersion && decodeTMEM && bytesTMEM.size() == TMEMBytes) {
            hashes[version] = TMEMHasher::hash(std::span<const uint8_t, TMEMBytes>(bytesTMEM.data(), TMEMBytes),
                                               loadTile, uint16_t(width), uint16_t(height), tlut, version);
        }
    }
    // Going from the last source to the first and returning on a match makes later directories
    // override earlier ones: if sources 0 and 2 both list the texture, 2 wins.
    for (size_t i = map.resolvedPathMaps.size(); i-- > 0;) {
        const uint32_t version = i < map.sourceHashVersions.size() ? map.sourceHashVersions[i] : 0;
        const uint64_t h = hashes[std::min<uint32_t>(version, TMEMHasher::LatestVersion)];
        // Compares the hash in this source's version, which is the form its database uses. Zero
        // means no filter.
        if (onlyHash != 0 && h != onlyHash) {
            continue;
        }
        const auto it = map.resolvedPathMaps[i].find(h);
        if (it != map.resolvedPathMaps[i].end()) {
            checks.push_back(it->second);
            return;
        }
    }
}

// Queues a check for each cached texture with a listed replacement and wakes the waiting threads.
// It reads textureMap without locking it, so the caller must hold textureMapMutex, as the callers
// here do. With clearQueue false, new checks are added behind those already waiting.
void TextureCache::checkReplacements(bool clearQueue, uint64_t onlyHash) {
    {
        std::lock_guard lock(uploadQueueMutex);
        if (clearQueue) {
            replacementCheckQueue.clear();
        }
        for (size_t i = 0; i < textureMap.textures.size(); i++) {
            const Texture* texture = textureMap.textures[i];
            if (texture != nullptr) {
                findReplacement(textureMap.hashes[i], texture->width, texture->height, texture->tlut, texture->loadTile,
                                texture->bytesTMEM, texture->decodeTMEM, replacementCheckQueue, onlyHash);
            }
        }
    }
    // Notified after the queue lock is released, so a woken thread can take it straight away.
    uploadQueueChanged.notify_all();
}

namespace {

// Stores an entry under its lumo hash: the listed entry is overwritten, else it is appended.
void storeEntry(ReplacementDatabase& database, uint64_t hash, const ReplacementTexture& entry) {
    const auto it = database.hashMap.find(hash);
    if (it != database.hashMap.end()) {
        database.textures[it->second] = entry;
    } else {
        // hashMap stores positions in the textures vector: with three entries present, a new hash
        // is mapped to 3. Removing or reordering textures elsewhere must update these positions
        // too.
        database.textures.push_back(entry);
        database.hashMap[hash] = uint32_t(database.textures.size() - 1);
    }
}

} // namespace

// Binds a file of the single loaded folder to a hash, decoding it at once if it is not loaded yet.
// False means that no editable folder is loaded, or that the file could not be read or decoded;
// the database is then unchanged.
bool TextureCache::addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    for (;;) {
        {
            std::lock_guard lock(streamDescStackMutex);
            if (streamDescStackActiveCount <= 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::unique_lock lock(uploadQueueMutex);
        uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty(); });
    }
    // The synchronous decode submits on the copy queue, which a batch also uses.
    std::lock_guard batchLock(uploadBatchMutex);
    // Taken after uploadBatchMutex and before uploadQueueMutex, the same order as in loading. Both
    // waits above finish before this lock is held.
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.singleDirectory) {
        return false;
    }
    const std::string path = toForwardSlashes(relativePath);
    std::vector<uint8_t> bytes;
    if (!readSourceFile(0, path, bytes, true)) {
        return false;
    }
    Texture* texture = map.getFromRelativePath(0, path);
    // A file already in use by another hash is not decoded again. The database entry and the
    // resolved path are still written for the new hash.
    const bool alreadyLoaded = texture != nullptr;
    if (!alreadyLoaded) {
        if (!loaderCommandList) return false;
        std::unique_ptr<ostrel::RenderBuffer> staging;
        std::string reason;
        loaderCommandList->begin();
        texture = decodeReplacementTexture(copyWorker->device, loaderCommandList.get(), bytes, staging, nullptr,
                                           nullptr, &reason);
        // The list is closed before the result is tested, so a failed decode does not leave it
        // open for the next user. On success, staging stays alive until executeLoader has
        // returned.
        loaderCommandList->end();
        if (texture == nullptr) {
            reportRefusedFile(0, path, reason);
            return false;
        }
        executeLoader();
    }
    ReplacementTexture entry;
    // The database stores the path without its extension, whereas the resolved path below keeps
    // it, as it names the actual file.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.lumo = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    storeEntry(map.database, hash, entry);
    const ReplacementResolvedPath resolved{0,
                                           hash,
                                           path,
                                           map.database.resolveOperation(entry.path, ReplacementOperation::Auto),
                                           ReplacementOperation::Auto,
                                           map.database.resolveShift(entry.path, shift),
                                           shift};
    // Index 0 is valid because singleDirectory implies exactly one source. From here on,
    // findReplacement finds the file for this hash.
    map.resolvedPathMaps[0][hash] = resolved;
    {
        std::lock_guard queueLock(uploadQueueMutex);
        // A loaded texture can be checked right away. A new one goes through the result queue like
        // a streamed file, with its check stored under the path in pendingChecks, and the queue
        // owns the texture from then on.
        if (alreadyLoaded) {
            replacementCheckQueue.push_back(resolved);
        } else {
            streamResultQueue.push_back({texture, 0, path, false});
            map.pendingChecks[0].insert({path, resolved});
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

// Changes the operation, the shift or both for a listed hash; a null pointer leaves that setting
// as it is. A hash without a database entry comes back with an empty lumo string and is ignored.
void TextureCache::updateReplacement(uint64_t hash, const ReplacementOperation* operation,
                                     const ReplacementShift* shift) {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.singleDirectory) {
        return;
    }
    ReplacementTexture entry = map.database.getEntry(hash);
    if (entry.hashes.lumo.empty()) {
        return;
    }
    if (operation) entry.operation = *operation;
    if (shift) entry.shift = *shift;
    storeEntry(map.database, hash, entry);
    const auto it = map.resolvedPathMaps[0].find(hash);
    if (it != map.resolvedPathMaps[0].end()) {
        // The resolved path keeps both the value set in the entry and the effective one derived
        // from it. Both are refreshed, so that a later change of the defaults starts from the new
        // entry values.
        ReplacementResolvedPath& resolved = it->second;
        resolved.entryOperation = entry.operation;
        resolved.entryShift = entry.shift;
        resolved.operation = map.database.resolveOperation(resolved.relativePath, resolved.entryOperation);
        resolved.shift = map.database.resolveShift(resolved.relativePath, resolved.entryShift);
    }
    // Only textures whose hash in the source's version equals this one are checked again.
    checkReplacements(false, hash);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    updateReplacement(hash, &operation, nullptr);
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    updateReplacement(hash, nullptr, &shift);
}

// The new default is stored first and then applied to the resolved paths. Any texture may depend
// on it, so the check that follows has no hash filter.
void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.singleDirectory) return;
    map.database.configuration.defaultOperation = operation;
    map.database.reapplyOperations(map.resolvedPathMaps[0]);
    checkReplacements(false, 0);
}

// Works like the default operation above, for the shift.
void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.singleDirectory) return;
    map.database.configuration.defaultShift = shift;
    map.database.reapplyShifts(map.resolvedPathMaps[0]);
    checkReplacements(false, 0);
}

// Does nothing unless a single folder is loaded, since no editable database is kept otherwise.
void TextureCache::removeUnusedReplacementEntries() {
    std::lock_guard lock(textureMapMutex);
    if (textureMap.replacementMap.singleDirectory) {
        textureMap.replacementMap.removeUnusedEntriesFromDatabase();
    }
}

// Writes the database to a ".new" file beside the target and then renames it over the target. The
// map lock is held throughout, so the entries cannot change while they are written. The previous
// database stays behind as ".old" after a successful save.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.singleDirectory || map.sources.empty()) {
        return false;
    }
    const fs::path target = map.sources[0].dirOrZipPath / ReplacementDatabaseName;
    fs::path temporary = target, old = target;
    temporary += ".new";
    old += ".old";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream.is_open() || !map.saveDatabase(stream)) {
            return false;
        }
        // Closed explicitly because buffered data may fail to reach the disk only at this point,
        // and the destructor would hide that error. Returning here leaves the target untouched.
        stream.close();
        if (stream.fail()) {
            return false;
        }
    }
    // The old file is copied aside and the new one renamed over it in one step, so the source
    // never lacks its database, whatever fails.
    std::error_code error;
    // On a first save there is no target yet, so there is nothing to copy aside.
    if (fs::exists(target, error)) {
        fs::copy_file(target, old, fs::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "%s\n", error.message().c_str());
            return false;
        }
    }
    fs::rename(temporary, target, error);
    if (error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        // A separate error code is used so the recovery does not disturb the reported one. The
        // copy is moved back only if the target is gone; a target that survived the failed rename
        // is left alone.
        std::error_code ignored;
        if (!fs::exists(target, ignored) && fs::exists(old, ignored)) {
            fs::rename(old, target, ignored);
        }
        return false;
    }
    return true;
}

} // namespace Lumo
