/*
 * Decides whether a texture's TMEM contents need uploading to the GPU, using a 64-bit hash as the
 * texture's identity. The first request for a hash records it and queues an upload; later ones
 * only tell the texture cache that the texture is in use, until forget drops the hash. When a dump
 * folder is set, the hashing methods also write the TMEM image, the game memory it was loaded from
 * and JSON descriptions, once per hash. Those source ranges are rebuilt from the RDP's load
 * records, so a dump must run while the records still describe the current TMEM.
 */
#include "lumo/texture_upload_tracker.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "lumo/rdp.h"
#include "lumo/color_helpers.h"
#include "lumo/state.h"
#include "lumo/texture_cache.h"
#include "lumo/tmem_hasher.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

// Indexed by the numeric value of LoadType, so the order here has to follow that enumeration.
constexpr const char* LoadTypeNames[] = {"Tile", "Block", "TLUT"};

const char* loadTypeName(LoadType type) {
    const auto index = uint32_t(type);
    return index < 3 ? LoadTypeNames[index] : LoadTypeNames[0];
}

void writeBinary(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out.is_open()) {
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& j) {
    std::ofstream out(path, std::ios::trunc);
    if (out.is_open()) {
        out << j.dump(4) << '\n';
    }
}

// Game memory [start, start + count) cut to what RDRAM holds; false when nothing of it does.
bool clampToRdram(const State& state, uint64_t start, uint64_t& count) {
    // Testing start first keeps the subtraction below from wrapping. With 0x800000 bytes of RDRAM,
    // start 0x7FFFF0 and count 0x40, the count is cut to 0x10.
    if (start >= state.rdramSize) {
        return false;
    }
    count = std::min<uint64_t>(count, state.rdramSize - start);
    return count != 0;
}

nlohmann::json loadJson(const LoadOperation& load) {
    return {{"texture", load.texture}, {"tile", load.tile}, {"type", loadTypeName(load.type)}};
}

} // namespace

// The caller supplies the hash, and the upload is queued with no TMEM bytes and a default tile.
void TextureUploadTracker::requestTexture(State&, TextureCache& textureCache, uint64_t frame, uint16_t width,
                                          uint16_t height, uint64_t hash) {
    if (requested.count(hash) != 0) {
        uint32_t index;
        textureCache.useTexture(hash, frame, index);
        return;
    }
    requested.insert(hash);
    textureCache.queueGPUUploadTMEM(hash, frame, nullptr, 0, width, height, 0, TileDescriptor{}, false);
}

uint64_t TextureUploadTracker::hashTmemRangeAndRequest(State& state, const DrawTile& request,
                                                       TextureCache& textureCache, uint64_t frame, uint16_t tmemOffset,
                                                       uint16_t byteCount, uint16_t width, uint16_t height,
                                                       uint32_t tlut) {
    const TMEMImage& tmem = state.rdp->tmem;
    // Both ends are clamped so the hash never reads beyond TMEM: with a TMEMBytes of 4096, offset
    // 0xF00 and size 0x200 leave 0x100 bytes to hash.
    const uint32_t offset = std::min<uint32_t>(tmemOffset, TMEMBytes);
    const uint32_t count = std::min<uint32_t>(byteCount, TMEMBytes - offset);
    XXH3_state_t* hasher = XXH3_createState();
    XXH3_64bits_reset(hasher);
    XXH3_64bits_update(hasher, tmem.data() + offset, count);
    // The requested offset and size, before clamping, join the hash low byte first, so equal bytes
    // taken from another place or with another length get their own identity.
    const uint8_t tail[4] = {uint8_t(tmemOffset), uint8_t(tmemOffset >> 8), uint8_t(byteCount),
                             uint8_t(byteCount >> 8)};
    XXH3_64bits_update(hasher, tail, sizeof(tail));
    const uint64_t hash = XXH3_64bits_digest(hasher);
    XXH3_freeState(hasher);

    if (requested.count(hash) != 0) {
        uint32_t index;
        textureCache.useTexture(hash, frame, index);
    } else {
        requested.insert(hash);
        // The whole TMEM image goes to the upload, although only the requested range was hashed.
        textureCache.queueGPUUploadTMEM(hash, frame, tmem.data(), TMEMBytes, width, height, 0, TileDescriptor{}, false);
    }
    if (!state.textureDumpFolder.empty() && width != 0 && height != 0 && width <= 4096 && height <= 4096) {
        dumpTexture(hash, state, request, width, height, tlut);
    }
    return hash;
}

// The tile, size and palette mode take part in the hash, so the same TMEM contents drawn through
// another tile can be a separate texture.
uint64_t TextureUploadTracker::hashTmemAndRequest(State& state, const DrawTile& request, TextureCache& textureCache,
                                                  uint64_t frame, uint16_t width, uint16_t height, uint32_t tlut) {
    const TMEMImage& tmem = state.rdp->tmem;
    const uint64_t hash = TMEMHasher::hash(tmem, request.tile, width, height, tlut, TMEMHasher::LatestVersion);
    if (requested.count(hash) != 0) {
        uint32_t index;
        textureCache.useTexture(hash, frame, index);
    } else {
        requested.insert(hash);
        textureCache.queueGPUUploadTMEM(hash, frame, tmem.data(), TMEMBytes, width, height, tlut, request.tile, true);
    }
    if (!state.textureDumpFolder.empty()) {
        dumpTexture(hash, state, request, width, height, tlut);
    }
    return hash;
}

// A forgotten hash is queued for upload again at its next request. The dumped set is left alone,
// so its files are not written twice.
void TextureUploadTracker::forget(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) requested.erase(hash);
}

void TextureUploadTracker::dumpTexture(uint64_t hash, State& state, const DrawTile& request, uint16_t width,
                                       uint16_t height, uint32_t tlut) {
    // insert reports false for a hash already present, which limits the file writing to the first
    // call.
    if (!dumped.insert(hash).second) {
        return;
    }
    char name[40];
    std::snprintf(name, sizeof(name), "%016" PRIx64 ".v%u", hash, TMEMHasher::LatestVersion);
    const std::filesystem::path base = state.textureDumpFolder / name;
    auto file = [&](const char* suffix) {
        std::filesystem::path path = base;
        path += suffix;
        return path;
    };
    const RDP& rdp = *state.rdp;
    writeBinary(file(".tmem"), rdp.tmem.data(), TMEMBytes);

    const TileDescriptor& tile = request.tile;
    // The record is looked up by the TMEM word where the tile starts; the modulo keeps that index
    // inside the table.
    const LoadOperation& load = rdp.loadRecords[tile.tmem % TMEMWords];
    const TileDescriptor& lt = load.tile;
    const TextureImage& image = load.texture;
    // Size code 0 means 4 bits per texel and each step doubles it, hence the shift up and the
    // halving: 32 texels take 16 bytes at code 0 and 64 at code 2.
    uint32_t rowBytes = (uint32_t(image.width) << image.siz) >> 1;
    uint32_t start = image.address;
    uint32_t bytes = 0;
    switch (load.type) {
    case LoadType::Tile:
        // Tile coordinates have two fraction bits. With 64-byte rows and size code 2, uls 16 and
        // ult 8 mean texel 4 of row 2, which is 8 + 128 bytes past the image address.
        start = image.address + (((uint32_t(lt.uls) >> 2) << image.siz) >> 1) + rowBytes * (uint32_t(lt.ult) >> 2);
        // The last row is included, so ult 0 and lrt 124 cover 32 rows.
        bytes = rowBytes * ((uint32_t(lt.lrt) >> 2) - (uint32_t(lt.ult) >> 2) + 1);
        break;
    case LoadType::Block:
        start = image.address + (((uint32_t(lt.uls) >> 2) << image.siz) >> 1) + rowBytes * uint32_t(lt.ult);
        // Counts whole 8-byte TMEM words, the last one included: texels 0 to 1023 at size code 2
        // give (1023 >> 2) * 8 + 8 = 2048 bytes.
        bytes = ((uint32_t(lt.lrs) - lt.uls) >> (4 - (lt.siz & 3))) * 8 + 8;
        rowBytes = std::max<uint32_t>(rowBytes, uint32_t(tile.line) * 8);
        break;
    case LoadType::TLUT: bytes = 0; break;
    }
    // Takes the larger of what was loaded and what the drawn size spans, so a texture built from
    // several loads is not cut to the last one.
    const uint32_t count =
        std::max<uint32_t>(bytes, std::max<uint32_t>(rowBytes, (uint32_t(width) << tile.siz) >> 1) * height);
    if (count != 0) {
        uint64_t clamped = count;
        if (clampToRdram(state, start, clamped)) {
            writeBinary(file(".rice.rdram"), state.rdram + start, size_t(clamped));
        }
        // Written even when the source range lies outside RDRAM, so the load stays described
        // without its bytes.
        writeJson(file(".rice.json"), loadJson(load));
    }

    if (tlut != 0) {
        // Palettes start at TMEM word 256. An 8-bit tile uses them from there, while a 4-bit tile
        // with palette 3 starts at 256 + 48 = 304.
        const uint32_t word = tile.siz != 0 ? 256 : 256 + 16 * uint32_t(tile.palette);
        const LoadOperation& pload = rdp.loadRecords[word % TMEMWords];
        const TileDescriptor& pt = pload.tile;
        const uint32_t paletteRow = (uint32_t(pload.texture.width) << pload.texture.siz) >> 1;
        const uint32_t paletteBytes = paletteRow * ((uint32_t(pt.lrt) >> 2) - (uint32_t(pt.ult) >> 2)) +
                                      ((uint32_t(pt.lrs) >> 2) - (uint32_t(pt.uls) >> 2)) * 8 + 8;
        const uint32_t paletteStart = pload.texture.address + (((uint32_t(pt.uls) >> 2) << pload.texture.siz) >> 1) +
                                      paletteRow * (uint32_t(pt.ult) >> 2);
        uint64_t clamped = paletteBytes;
        if (paletteBytes != 0 && clampToRdram(state, paletteStart, clamped)) {
            writeBinary(file(".rice.palette.rdram"), state.rdram + paletteStart, size_t(clamped));
        }
        writeJson(file(".rice.palette.json"), loadJson(pload));
    }

    const char* tlutName = tlut == 0xC000 ? "IA16" : tlut == 0x8000 ? "RGBA16" : "None";
    writeJson(file(".tile.json"), {{"height", height}, {"tile", tile}, {"tlut", tlutName}, {"width", width}});
}

} // namespace Lumo
