// The inspector's view of the renderer's texture cache: its replacement sources, database
// defaults and per-hash entries, and the replacement operations.
#pragma once

#include "lumo/game_editor.h"

namespace Lumo {

class TextureCache;

class TextureCacheReplacements final : public TextureReplacements {
public:
    // Binding the reference is all the constructor does; explicit keeps a TextureCache from
    // turning silently into this adapter.
    explicit TextureCacheReplacements(TextureCache& cache) : cache(cache) {}

    std::vector<std::filesystem::path> directories() const override;
    bool singleDirectory() const override;
    uint32_t databaseVersion() const override;
    int32_t defaultShift() const override;
    int32_t defaultOperation() const override;
    void setDefaultShift(int32_t shift) override;
    void setDefaultOperation(int32_t operation) override;
    void loadDirectories(const std::vector<std::filesystem::path>& paths) override;
    bool saveDatabase() override;
    void removeUnusedEntries() override;
    void clear() override;
    bool addReplacement(uint64_t hash, const std::string& relativePath, int32_t shift) override;
    std::optional<Entry> findReplacement(uint64_t hash) const override;
    void setShift(uint64_t hash, int32_t shift) override;
    void setOperation(uint64_t hash, int32_t operation) override;
    void poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) override;
    uint64_t averageStreamLoadMicroseconds() override;
    // The "Dump TMEM" button passes the tile's hash and the frame number of the workload's record;
    // an empty result leaves no dump pending.
    std::optional<std::vector<uint8_t>> tmemBytes(uint64_t hash, uint64_t frame) override;

private:
    // Borrowed, not owned: the cache must outlive this object. A reference member also means one
    // adapter cannot be assigned to another.
    TextureCache& cache;
};

} // namespace Lumo
