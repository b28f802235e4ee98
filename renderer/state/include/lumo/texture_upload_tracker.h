// The frame state's texture upload tracker: each sampled texture's hash is queued to the texture
// cache once, known hashes are reported as used again, evicted hashes are forgotten, and while a
// dump folder is set every texture's raw material is written once into it ("%016llx.v5" followed
// by ".tmem", ".rice.rdram", ".rice.json", ".rice.palette.rdram", ".rice.palette.json",
// ".tile.json"). Used only from the frame state's thread. The State holds it; its code reads the
// RDP's TMEM and asks the texture cache, so it is defined in lumo_interpreter with the frame's end.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace Lumo {

class State;
class TextureCache;
struct DrawTile;

struct TextureUploadTracker {
    std::set<uint64_t> requested;
    std::set<uint64_t> dumped;

    void requestTexture(State& state, TextureCache& textureCache, uint64_t frame, uint16_t width, uint16_t height,
                        uint64_t hash);
    uint64_t hashTmemRangeAndRequest(State& state, const DrawTile& request, TextureCache& textureCache, uint64_t frame,
                                     uint16_t tmemOffset, uint16_t byteCount, uint16_t width, uint16_t height,
                                     uint32_t tlut);
    uint64_t hashTmemAndRequest(State& state, const DrawTile& request, TextureCache& textureCache, uint64_t frame,
                                uint16_t width, uint16_t height, uint32_t tlut);
    void forget(const std::vector<uint64_t>& hashes);
    void dumpTexture(uint64_t hash, State& state, const DrawTile& request, uint16_t width, uint16_t height,
                     uint32_t tlut);
};

} // namespace Lumo
