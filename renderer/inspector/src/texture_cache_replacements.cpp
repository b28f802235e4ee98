/*
 * Adapts the texture cache to the integer-based replacement interface used by the inspector's
 * widgets. Queries mostly read the cache's replacement map directly, while changes go through the
 * cache's own methods. Incoming option numbers are clamped before they are cast, so the cache
 * receives no enum value beyond the accepted range.
 */
#include "lumo/texture_cache_replacements.h"

#include <algorithm>

#include "lumo/texture_cache.h"

namespace Lumo {

// Keeps the order of the sources; the replacement dialog resolves its file against the first one.
std::vector<std::filesystem::path> TextureCacheReplacements::directories() const {
    std::vector<std::filesystem::path> paths;
    for (const ReplacementDirectory& source : cache.textureMap.replacementMap.sources)
        paths.push_back(source.dirOrZipPath);
    return paths;
}

bool TextureCacheReplacements::singleDirectory() const { return cache.textureMap.replacementMap.singleDirectory; }

uint32_t TextureCacheReplacements::databaseVersion() const {
    return cache.textureMap.replacementMap.database.configuration.configurationVersion;
}

int32_t TextureCacheReplacements::defaultShift() const {
    return static_cast<int32_t>(cache.textureMap.replacementMap.database.configuration.defaultShift);
}

int32_t TextureCacheReplacements::defaultOperation() const {
    return static_cast<int32_t>(cache.textureMap.replacementMap.database.configuration.defaultOperation);
}

// Accepts one value fewer than setShift: 2, which the widget's combo lists as Auto, becomes 1 as a
// default.
void TextureCacheReplacements::setDefaultShift(int32_t shift) {
    cache.setReplacementDefaultShift(static_cast<ReplacementShift>(std::clamp(shift, 0, 1)));
}

// Likewise stops at 2, so the combo's Auto, 3, can be set for one texture but not as the default.
void TextureCacheReplacements::setDefaultOperation(int32_t operation) {
    cache.setReplacementDefaultOperation(static_cast<ReplacementOperation>(std::clamp(operation, 0, 2)));
}

// One path takes the cache's single-directory call and several take the list call. An empty list
// does nothing, so it doesn't unload what is there; clear() is the call for that.
void TextureCacheReplacements::loadDirectories(const std::vector<std::filesystem::path>& paths) {
    std::vector<ReplacementDirectory> directories;
    for (const std::filesystem::path& path : paths) directories.push_back({path, {}});
    if (directories.size() == 1) {
        cache.loadReplacementDirectory(directories.front());
    } else if (!directories.empty()) {
        cache.loadReplacementDirectories(directories);
    }
}

bool TextureCacheReplacements::saveDatabase() { return cache.saveReplacementDatabase(); }
void TextureCacheReplacements::removeUnusedEntries() { cache.removeUnusedReplacementEntries(); }
void TextureCacheReplacements::clear() { cache.clearReplacements(); }

// An out-of-range shift is clamped and not refused: -1 becomes 0 and 5 becomes 2.
bool TextureCacheReplacements::addReplacement(uint64_t hash, const std::string& relativePath, int32_t shift) {
    return cache.addReplacement(hash, relativePath, static_cast<ReplacementShift>(std::clamp(shift, 0, 2)));
}

std::optional<TextureReplacements::Entry> TextureCacheReplacements::findReplacement(uint64_t hash) const {
    const std::vector<ReplacementResolvedPathMap>& maps = cache.textureMap.replacementMap.resolvedPathMaps;
    // Searched from the last map to the first, so a later map overrides an earlier one: with the
    // hash in maps 0 and 2, the entry of map 2 is returned.
    for (auto map = maps.rbegin(); map != maps.rend(); ++map) {
        const auto found = map->find(hash);
        if (found == map->end()) continue;
        Entry entry;
        // Taken from the stored entry and not from the lookup key; the widget hides its property
        // editors when this is 0.
        entry.recordedHash = found->second.hash;
        entry.path = found->second.relativePath;
        entry.operationSet = static_cast<int32_t>(found->second.entryOperation);
        entry.shiftSet = static_cast<int32_t>(found->second.entryShift);
        return entry;
    }
    return std::nullopt;
}

void TextureCacheReplacements::setShift(uint64_t hash, int32_t shift) {
    cache.setReplacementShift(hash, static_cast<ReplacementShift>(std::clamp(shift, 0, 2)));
}

void TextureCacheReplacements::setOperation(uint64_t hash, int32_t operation) {
    cache.setReplacementOperation(hash, static_cast<ReplacementOperation>(std::clamp(operation, 0, 3)));
}

void TextureCacheReplacements::poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    cache.getReplacementPoolStats(used, cached, limit);
}

uint64_t TextureCacheReplacements::averageStreamLoadMicroseconds() { return cache.getAverageStreamLoadTime(); }

// Gives the caller its own copy of the bytes. No value means the hash couldn't be resolved to a
// texture at that frame; a texture whose byte list is empty still returns a value, an empty
// vector.
std::optional<std::vector<uint8_t>> TextureCacheReplacements::tmemBytes(uint64_t hash, uint64_t frame) {
    uint32_t index = 0;
    if (!cache.useTexture(hash, frame, index)) return std::nullopt;
    const Texture* texture = cache.getTexture(index);
    if (texture == nullptr) return std::nullopt;
    return texture->bytesTMEM;
}

} // namespace Lumo
