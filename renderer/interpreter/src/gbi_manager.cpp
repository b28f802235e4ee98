/*
 * Identifies the graphics microcode a game has loaded by hashing its text and data segments in
 * RDRAM, and returns the command table that interprets it. Each segment is looked up in the
 * database, and a description listed by both matches decides the family. That family's table is
 * built on first request and kept in the manager's records, while flags and point lighting are
 * refreshed on every successful lookup. When the segments are not recognised, the name embedded in
 * the data is printed as a hint.
 */
#include "lumo/gbi_manager.h"

#include <xxhash.h>

#include "hash_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Lumo {

namespace {

// The bytes of the data segment that name detection reads.
constexpr uint32_t NameSearchBytes = 2048;

// Reads as the console sees them: RDRAM holds host-order words, so the byte at console address a
// lies at a ^ 3 and the half word at a ^ 2.
uint32_t consoleWord(const uint8_t* segment, uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, segment + offset, 4);
    return w;
}
// Example: the half word at console offset 0x414 is read from host offset 0x416. Aligned whole
// words need no such change.
uint16_t consoleHalf(const uint8_t* segment, uint32_t offset) {
    uint16_t h;
    std::memcpy(&h, segment + (offset ^ 2), 2);
    return h;
}

} // namespace

GBIManager::GBIManager() : database_(&builtInGBIDatabase()) {}

GBIManager::GBIManager(GBIDatabase database) : ownDatabase_(std::move(database)), database_(&ownDatabase_) {
    // matchSegment walks a table once with a growing prefix, so the entries have to be put in
    // order before any lookup.
    ownDatabase_.sort();
}

int GBIManager::matchSegment(const std::vector<GBIDatabaseEntry>& table, const uint8_t* segment) {
    XXH3_state_t* stream = streamingHashState();
    XXH3_64bits_reset(stream);
    uint32_t hashed = 0;
    uint64_t digest = XXH3_64bits_digest(stream);
    int match = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        const GBIDatabaseEntry& entry = table[i];
        // Only the bytes beyond the hashed prefix are added: sizes 0x800 and 0x1000 cost 0x1000
        // bytes in total, and equal sizes reuse the digest. A smaller entry after a larger one
        // would be compared with the wrong prefix.
        if (entry.size > hashed) {
            XXH3_64bits_update(stream, segment + hashed, entry.size - hashed);
            hashed = entry.size;
            digest = XXH3_64bits_digest(stream);
        }
        if (entry.hash == digest) {
            // The scan goes on after a hit, so the last matching entry wins.
            match = static_cast<int>(i);
        }
        if (entry.hash == GBIProbeHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), hashed);
        }
    }
    return match;
}

void GBIManager::detectName(const uint8_t* rdram, uint32_t dataAddress) {
    const uint8_t* segment = rdram + dataAddress;
    char bytes[NameSearchBytes];
    for (uint32_t i = 0; i < NameSearchBytes; ++i) {
        bytes[i] = static_cast<char>(segment[i ^ 3]);
    }
    const std::string_view data(bytes, NameSearchBytes);
    const size_t start = data.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t stop = start;
    // The name ends at the first byte of 10 or less, which covers newline and NUL. The unsigned
    // cast keeps bytes from 0x80 up from counting as negative and ending it early.
    while (stop < data.size() && static_cast<uint8_t>(data[stop]) > 10) {
        ++stop;
    }
    const std::string_view name = data.substr(start, stop - start);
    if (name.empty()) {
        return;
    }
    std::fprintf(stderr, "Detected name in data: %.*s\n", static_cast<int>(name.size()), name.data());
    if (name.size() <= 4) {
        return;
    }
    const bool version2 = name.find("2.") != std::string_view::npos;
    if (version2 && name.find("F3DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     consoleWord(segment, 0x410) + consoleHalf(segment, 0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", consoleHalf(segment, 0x380));
    }
    if (version2 && name.find("S2DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     consoleWord(segment, 0x31C) + consoleHalf(segment, 0x320) + 1);
    }
}

GBI* GBIManager::getGBIForRDRAM(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress) {
    const int text = matchSegment(database_->text, rdram + textAddress);
    int data = matchSegment(database_->data, rdram + dataAddress);
    const GBIDatabaseEntry* dataEntry = data >= 0 ? &database_->data[static_cast<size_t>(data)] : nullptr;
    const int extra = matchSegment(database_->extra, rdram + dataAddress);
    // The extra table is matched against the same data segment, and a hit there takes precedence
    // over the data table's.
    if (extra >= 0) {
        dataEntry = &database_->extra[static_cast<size_t>(extra)];
    }
    if (text < 0 || dataEntry == nullptr) {
        std::fprintf(stderr,
                     "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        detectName(rdram, dataAddress);
        return nullptr;
    }

    const GBIDatabaseEntry& textEntry = database_->text[static_cast<size_t>(text)];
    const GBIDescription* chosen = nullptr;
    for (const GBIDescription* description : textEntry.descriptions) {
        // Descriptions are compared by address, so text and data entries must point to the same
        // object, not to equal copies. With several in common, the last in the text entry's order
        // is chosen.
        if (description != nullptr && std::find(dataEntry->descriptions.begin(), dataEntry->descriptions.end(),
                                                description) != dataEntry->descriptions.end()) {
            chosen = description;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                             "database configured incorrectly?\n");
        return nullptr;
    }

    GBI& gbi = record(chosen->family);
    // Family 0 marks a record that has not been built yet.
    if (gbi.family == 0) {
        buildGBI(gbi, chosen->family);
    }
    // One record serves all descriptions of a family, so these are set even when the table already
    // exists; a pointer returned earlier for that family sees the new values.
    gbi.flags = chosen->flags;
    gbi.pointLighting = chosen->pointLighting;
    return &gbi;
}

// Needs no segment lookup, since raw RDP commands do not depend on a microcode.
GBI* GBIManager::getRDPGBI() {
    GBI& gbi = records_[GBIFamilyRDP];
    if (gbi.family == 0) {
        buildGBI(gbi, GBIFamilyRDP);
    }
    return &gbi;
}

} // namespace Lumo
