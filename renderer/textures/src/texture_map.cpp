// The texture map (slots, versions, the access list and age eviction) and the replacement map's
// pool of loaded replacement textures.
#include <algorithm>
#include <cstring>
#include <ostream>

#include <xxhash.h>

#include "lumo/texture_cache.h"

namespace Lumo {

// Keeps cached textures in numbered slots found by hash, beside a pool of replacement textures
// that slots can show instead. Per-slot data lives in parallel vectors sharing one index, which
// stays valid until evict() puts it in freeIndices for add() to reuse. use() moves a slot to the
// front of accessList, and evict() walks that list from the back. replace() takes and releases
// pool references through replacementMap; a pooled texture with none waits in unusedTextures,
// where evictToLimit() may drop it. None of this code locks, so callers must serialise access.
TextureMap::~TextureMap() {
    for (Texture* texture : textures) delete texture;
    for (Texture* texture : evictedTextures) delete texture;
}

// The hash must not be in the map yet, or the old slot would be left in accessList with no way to
// find it. The map owns the texture from here on.
void TextureMap::add(uint64_t hash, uint64_t creationFrame, Texture* texture) {
    uint32_t index;
    // One index has to fit all the per-slot vectors, so they grow together.
    if (freeIndices.empty()) {
        index = uint32_t(textures.size());
        textures.push_back(nullptr);
        cachedTextureDimensions.push_back({});
        replacementTextures.push_back(nullptr);
        replacementTextureDimensions.push_back({});
        replacementShiftHalf.push_back(false);
        replacementReferenced.push_back(false);
        textureScales.push_back({1.0f, 1.0f});
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessIterators.push_back(accessList.end());
    } else {
        index = freeIndices.back();
        freeIndices.pop_back();
    }
    hashMap[hash] = index;
    textures[index] = texture;
    cachedTextureDimensions[index] = {float(texture->width), float(texture->height), 1.0f};
    replacementTextures[index] = nullptr;
    replacementShiftHalf[index] = false;
    replacementReferenced[index] = false;
    textureScales[index] = {1.0f, 1.0f};
    hashes[index] = hash;
    // The count carries on when a slot is reused, so a remembered index and version cannot match a
    // later texture: add, replace, evict and add again give 1, 2, 2, 3.
    versions[index]++;
    creationFrames[index] = creationFrame;
    globalVersion++;
    accessList.push_front({index, creationFrame});
    accessIterators[index] = accessList.begin();
}

void TextureMap::replace(uint64_t hash, Texture* replacement, bool shiftHalf, bool referenced) {
    const auto it = hashMap.find(hash);
    if (it == hashMap.end()) {
        return;
    }
    const uint32_t index = it->second;
    // Setting the same texture again must not take a second reference, because the slot releases
    // only one.
    if (replacementTextures[index] == replacement) {
        replacementShiftHalf[index] = shiftHalf;
        return;
    }
    if (replacementTextures[index] != nullptr && replacementReferenced[index]) {
        replacementMap.releaseReference(replacementTextures[index]);
    }
    replacementTextures[index] = replacement;
    replacementShiftHalf[index] = shiftHalf;
    replacementReferenced[index] = referenced;
    const Texture* cached = textures[index];
    // The scale is replacement size over cached size: 128x64 standing in for 32x32 gives {4, 2}.
    textureScales[index] = {float(replacement->width) / float(cached->width),
                            float(replacement->height) / float(cached->height)};
    replacementTextureDimensions[index] = {float(replacement->width), float(replacement->height),
                                           float(replacement->mipmaps)};
    versions[index]++;
    globalVersion++;
    if (referenced) {
        replacementMap.addReference(replacement);
    }
}

// On a miss dimensions keeps the caller's value and index becomes 0, which is also a real slot
// number, so the return value has to be checked.
bool TextureMap::use(uint64_t hash, uint64_t frame, uint32_t& index, float2& scale, float3& dimensions,
                     bool& hasReplacement, bool& hasMipmaps, bool& shiftHalf) {
    scale = {1.0f, 1.0f};
    hasMipmaps = false;
    shiftHalf = false;
    hasReplacement = false;
    const auto it = hashMap.find(hash);
    if (it == hashMap.end()) {
        index = 0;
        return false;
    }
    index = it->second;
    if (replacementMapEnabled && replacementTextures[index] != nullptr) {
        hasReplacement = true;
        scale = textureScales[index];
        dimensions = replacementTextureDimensions[index];
        hasMipmaps = replacementTextures[index]->mipmaps >= 2;
        shiftHalf = replacementShiftHalf[index];
    } else {
        dimensions = cachedTextureDimensions[index];
    }
    uint64_t lastUse = frame;
    if (accessIterators[index] != accessList.end()) {
        // A use reported for an older frame must not move the stamp back: with 120 stored, frame
        // 118 leaves 120. The stamp thus never falls below the creation frame, which the age
        // subtraction in evict() relies on.
        lastUse = std::max(lastUse, accessIterators[index]->lastUseFrame);
        accessList.erase(accessIterators[index]);
    }
    accessList.push_front({index, lastUse});
    accessIterators[index] = accessList.begin();
    return true;
}

bool TextureMap::evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    auto it = accessList.end();
    while (it != accessList.begin()) {
        --it;
        const uint32_t index = it->index;
        const uint64_t lastUse = it->lastUseFrame;
        const uint64_t age = lastUse - creationFrames[index];
        // The longer a texture was in use, the longer it may sit idle, within 8 to 128 frames.
        // Created at 100 and last used at 150, it goes at frame 200; last used at 103, it goes at
        // 111.
        const uint64_t threshold = std::clamp<uint64_t>(age, 8, 128);
        if (currentFrame - lastUse >= threshold) {
            evictedTextures.push_back(textures[index]);
            textures[index] = nullptr;
            textureScales[index] = {1.0f, 1.0f};
            const uint64_t hash = hashes[index];
            hashes[index] = 0;
            creationFrames[index] = 0;
            freeIndices.push_back(index);
            accessIterators[index] = accessList.end();
            hashMap.erase(hash);
            evictedHashes.push_back(hash);
            // erase() returns the neighbour towards the back, which was already visited, so the
            // decrement at the top of the loop moves on to the next newer entry.
            it = accessList.erase(it);
            if (replacementTextures[index] != nullptr && replacementReferenced[index]) {
                replacementMap.releaseReference(replacementTextures[index]);
            }
            replacementTextures[index] = nullptr;
            replacementShiftHalf[index] = false;
            replacementReferenced[index] = false;
        } else if (lastUse == currentFrame) {
            break;
        }
    }
    return !evictedHashes.empty();
}

ReplacementMap::~ReplacementMap() {
    for (auto& [key, entry] : loadedTextures) delete entry.texture;
    for (auto& [path, entry] : lowMipCache) delete entry.texture;
}

// The source index precedes the path as four bytes, lowest first (258 gives 2, 1, 0, 0), so the
// same path in two sources gets two keys.
uint64_t ReplacementMap::pathKey(uint32_t sourceIndex, const std::string& relativePath) {
    std::vector<uint8_t> bytes(4 + relativePath.size());
    for (int i = 0; i < 4; i++) bytes[i] = uint8_t(sourceIndex >> (8 * i));
    std::memcpy(bytes.data() + 4, relativePath.data(), relativePath.size());
    return XXH3_64bits(bytes.data(), bytes.size());
}

// A pooled texture starts unreferenced and counts towards cachedBytes at once. One that is not
// pooled gets no textureToEntry record, so reference calls ignore it and evictToLimit() never
// meets it.
void ReplacementMap::addLoadedTexture(Texture* texture, uint32_t sourceIndex, const std::string& relativePath,
                                      bool pooled) {
    const uint64_t key = pathKey(sourceIndex, relativePath);
    LoadedReplacement& entry = loadedTextures[key];
    entry.sourceIndex = sourceIndex;
    entry.relativePath = relativePath;
    entry.texture = texture;
    entry.references = 0;
    entry.inUnused = false;
    if (pooled) {
        unusedTextures.push_front(texture);
        entry.unusedPosition = unusedTextures.begin();
        entry.inUnused = true;
        textureToEntry[texture] = key;
        cachedBytes += texture->memorySize;
    }
}

Texture* ReplacementMap::getFromRelativePath(uint32_t sourceIndex, const std::string& relativePath) const {
    const auto it = loadedTextures.find(pathKey(sourceIndex, relativePath));
    return it == loadedTextures.end() ? nullptr : it->second.texture;
}

void ReplacementMap::addReference(Texture* texture) {
    const auto it = textureToEntry.find(texture);
    if (it == textureToEntry.end()) {
        return; // preloaded and low-mip textures are not pooled
    }
    LoadedReplacement& entry = loadedTextures.at(it->second);
    // Only the first reference changes usedBytes; cachedBytes counts a pooled texture whether it
    // is shown or not.
    if (entry.references == 0) {
        if (entry.inUnused) {
            unusedTextures.erase(entry.unusedPosition);
            entry.inUnused = false;
        }
        usedBytes += texture->memorySize;
    }
    entry.references++;
}

void ReplacementMap::releaseReference(Texture* texture) {
    const auto it = textureToEntry.find(texture);
    if (it == textureToEntry.end()) {
        return;
    }
    LoadedReplacement& entry = loadedTextures.at(it->second);
    if (entry.references == 0) {
        return;
    }
    entry.references--;
    if (entry.references == 0) {
        // Going in at the front makes the texture released last the last one to be dropped.
        unusedTextures.push_front(texture);
        entry.unusedPosition = unusedTextures.begin();
        entry.inUnused = true;
        usedBytes -= texture->memorySize;
    }
}

// Drops the longest unused textures first. With a limit of 100, 130 cached and several unused
// textures of 20, two go and 90 remain. Referenced textures stay, so the total can remain above
// the limit. The caller takes over the pointers appended to released.
void ReplacementMap::evictToLimit(std::vector<Texture*>& released) {
    while (cachedBytes > poolLimit && !unusedTextures.empty()) {
        Texture* texture = unusedTextures.back();
        unusedTextures.pop_back();
        released.push_back(texture);
        const auto it = textureToEntry.find(texture);
        if (it != textureToEntry.end()) {
            const auto entry = loadedTextures.find(it->second);
            if (entry != loadedTextures.end()) {
                // Forgetting the path lets the upload thread insert it into streamedPaths again,
                // which is what triggers a new stream request.
                if (entry->second.sourceIndex < streamedPaths.size()) {
                    streamedPaths[entry->second.sourceIndex].erase(entry->second.relativePath);
                }
                loadedTextures.erase(entry);
            }
            textureToEntry.erase(it);
        }
        cachedBytes -= std::min(cachedBytes, texture->memorySize);
    }
}

bool ReplacementMap::saveDatabase(std::ostream& stream) const { return writeReplacementDatabase(stream, database); }

// An entry without a path of its own survives only if the first source's resolved paths hold one
// for its hash.
void ReplacementMap::removeUnusedEntriesFromDatabase() {
    std::vector<ReplacementTexture> kept;
    for (const ReplacementTexture& texture : database.textures) {
        bool keep = !texture.path.empty();
        if (!keep && !resolvedPathMaps.empty()) {
            const auto it = resolvedPathMaps[0].find(ReplacementDatabase::stringToHash(texture.hashes.lumo));
            keep = it != resolvedPathMaps[0].end() && !it->second.relativePath.empty();
        }
        if (keep) kept.push_back(texture);
    }
    database.textures = std::move(kept);
    database.buildHashMap();
}

// Ownership passes to the caller through releaseList; emptying the maps keeps the destructor from
// deleting the same textures again.
void ReplacementMap::clear(std::vector<Texture*>& releaseList) {
    for (auto& [key, entry] : loadedTextures) releaseList.push_back(entry.texture);
    for (auto& [path, entry] : lowMipCache) releaseList.push_back(entry.texture);
    loadedTextures.clear();
    lowMipCache.clear();
    textureToEntry.clear();
    unusedTextures.clear();
    hashVersions.clear();
    usedBytes = 0;
    cachedBytes = 0;
    singleDirectory = false;
}

} // namespace Lumo
