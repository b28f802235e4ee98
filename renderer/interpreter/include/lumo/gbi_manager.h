// Recognising a graphics task's microcode: the XXH3 digests of prefixes of its text and data
// segments are matched against a database of known builds, and the build both segments agree on
// picks a family record whose command table is built on first use.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lumo/gbi.h"

namespace Lumo {

struct GBIDescription {
    const char* name = "";
    uint32_t family = 0;
    uint32_t flags = 0; // GBIFlag bytes
    uint8_t pointLighting = 0;
};

// A prefix of `size` bytes whose XXH3-64 (seed 0, bytes as they lie in RDRAM) is `hash`, shared by
// the listed builds. A hash of all ones is a probe: matching prints the digest of that prefix.
struct GBIDatabaseEntry {
    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<const GBIDescription*> descriptions;
};

constexpr uint64_t GBIProbeHash = ~0ull;

struct GBIDatabase {
    std::vector<GBIDatabaseEntry> text;
    std::vector<GBIDatabaseEntry> data;
    std::vector<GBIDatabaseEntry> extra; // searched after the data table, with a fresh stream
    // Orders each table by ascending size, as the incremental hashing needs.
    void sort();
};

// Every build the renderer knows by name, and the built-in tables (sorted once, on first use).
const std::vector<GBIDescription>& gbiDescriptions();
const GBIDescription* findGBIDescription(const char* name);
const GBIDatabase& builtInGBIDatabase();

class GBIManager {
public:
    // Matches against the built-in database.
    GBIManager();
    // Matches against the given tables instead (sorted here); for tests and database work.
    explicit GBIManager(GBIDatabase database);
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // Both addresses already masked with 0xFFFFF8. Null, with a message, when nothing matches.
    GBI* getGBIForRDRAM(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress);
    // Record 1, with the raw RDP numbering, built on first use.
    GBI* getRDPGBI();
    GBI& record(uint32_t family) { return records_[family % GBIFamilyCount]; }

private:
    // The number of the last entry whose prefix digest matches, or -1.
    static int matchSegment(const std::vector<GBIDatabaseEntry>& table, const uint8_t* segment);
    static void detectName(const uint8_t* rdram, uint32_t dataAddress);

    std::array<GBI, GBIFamilyCount> records_{};
    GBIDatabase ownDatabase_;
    const GBIDatabase* database_ = nullptr;
};

} // namespace Lumo
