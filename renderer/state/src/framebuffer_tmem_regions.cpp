// The texture-memory regions loaded from framebuffers: where each load from a framebuffer landed in
// TMEM, their invalidation by later loads, and the search for the region a tile reads.
#include "lumo/framebuffer_manager.h"

#include <algorithm>

#include <xxhash.h>

#include "ostrel/render_interface.h"

namespace Lumo {

namespace {

// Regions are measured in units of which each half of TMEM holds 256.
constexpr uint32_t UpperHalf = 256;

// Ranges are half-open, so [0, 64) and [64, 128) do not overlap.
bool overlaps(const TMEMRegion& r, uint32_t a, uint32_t b) { return r.start < b && a < r.end; }

bool sameFormat16(uint8_t a, uint8_t b) {
    // renderPair records format 5 for depth images; folding it into 0 lets a 16-bit depth image
    // match a read in format 0.
    const auto norm = [](uint8_t f) { return f == 5 ? uint8_t(0) : f; };
    return norm(a) == norm(b);
}

} // namespace

// Adds the regions of one load, setting their range, address and flag. The copy id and the rest of
// the tile keep their defaults, to be filled in through `outNew`, whose pointers refer to the
// elements of `tmemRegions` itself. Older regions under the range are not removed here.
void FramebufferManager::insertTMEMRegions(uint32_t fbAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask,
                                           bool upperHalfToo, uint8_t flag, std::vector<TMEMRegion*>& outNew) {
    outNew.clear();
    const uint64_t top = uint64_t(mask) + 1;
    const uint64_t start = tmemAddress & mask;
    // A load longer than the window covers it once; without the limit the wrapped part would
    // overlap the first.
    const uint64_t n = std::min<uint64_t>(size, top);
    if (n == 0) return;
    const auto append = [&](uint64_t from, uint64_t to, uint32_t o) {
        TMEMRegion region;
        region.start = static_cast<uint32_t>(from + o);
        region.end = static_cast<uint32_t>(to + o);
        region.tile.address = fbAddress;
        region.flag = flag;
        tmemRegions.push_back(region);
        outNew.push_back(&tmemRegions.back());
    };
    // The second pass repeats the same ranges 256 higher. findTMEMRegion relies on that exact
    // distance when it looks for the twin of a 32-bit region.
    for (uint32_t o : {0u, UpperHalf}) {
        if (o != 0 && !upperHalfToo) break;
        // With a mask of 255, a start of 240 and a size of 32, the sum of 272 passes 256 and gives
        // [0, 16) and [240, 256).
        if (start + n <= top) {
            append(start, start + n, o);
        } else {
            // A load past the end of the half wraps round to its start.
            append(0, start + n - top, o);
            append(start, top, o);
        }
    }
}

// Cuts [a, e) out of the regions. Whatever is left of a region loses its tile, whose rectangle
// described the whole load, but keeps its copy id, so regionHoldsId still finds it.
void FramebufferManager::invalidateRange(uint32_t a, uint32_t e) {
    for (auto it = tmemRegions.begin(); it != tmemRegions.end();) {
        TMEMRegion& r = *it;
        if (!overlaps(r, a, e)) {
            ++it;
            continue;
        }
        if (r.start >= a && r.end <= e) {
            it = tmemRegions.erase(it);
            continue;
        }
        // A hole in the middle leaves two pieces: [0, 100) cut by [40, 60) becomes [0, 40) and
        // [60, 100). The iterator then steps past the new piece, which starts at e and needs no
        // check.
        if (r.start < a && r.end > e) {
            TMEMRegion rest;
            rest.start = e;
            rest.end = r.end;
            rest.tileCopyId = r.tileCopyId;
            rest.flag = r.flag;
            std::copy(r.words, r.words + 2, rest.words);
            r.tile = FramebufferTile();
            r.end = a;
            it = std::next(tmemRegions.insert(std::next(it), rest));
            continue;
        }
        r.tile = FramebufferTile();
        if (r.start < a) {
            r.end = a;
        } else {
            r.start = e;
        }
        it = r.start >= r.end ? tmemRegions.erase(it) : std::next(it);
    }
}

// Applies a write that may run past the window. With a mask of 511, address 500 and size 20, it
// clears [500, 512) and then [0, 8).
void FramebufferManager::invalidateTMEMRange(uint32_t address, uint32_t size, uint32_t mask) {
    const uint64_t top = uint64_t(mask) + 1;
    const uint32_t a = address & mask;
    const uint64_t e = uint64_t(a) + size;
    if (e <= top) {
        invalidateRange(a, static_cast<uint32_t>(e));
        return;
    }
    invalidateRange(a, static_cast<uint32_t>(top));
    const uint64_t wrapped = e - top;
    if (wrapped > a) {
        invalidateRange(0, static_cast<uint32_t>(top)); // the write covered all of it
    } else {
        invalidateRange(0, static_cast<uint32_t>(wrapped));
    }
}

void FramebufferManager::clearTMEMRegionFlags() {
    for (TMEMRegion& r : tmemRegions) r.flag = 0;
}

// Looks for a region that holds all of [a, b) and whose tile fits the width and size of the read.
// The first valid region that holds the range decides: if it does not fit, the search ends with
// false. `flaggedOverlap` may be set in `out` even then.
bool FramebufferManager::findTMEMRegion(TMEMRegionMatch& out, uint32_t a, uint32_t b, uint32_t width, uint8_t siz,
                                        uint8_t fmt, bool checkFlagged, uint32_t palette) const {
    out = TMEMRegionMatch();
    const bool rgba32 = fmt == 0 && siz == 3;
    const auto flaggedIn = [this](uint32_t x, uint32_t y) {
        for (const TMEMRegion& r : tmemRegions)
            if (r.flag == 1 && overlaps(r, x, y)) return true;
        return false;
    };
    for (const TMEMRegion& r : tmemRegions) {
        if (r.flag == 1 && overlaps(r, a, b)) out.flaggedOverlap = 1;
        if (!r.tile.isValid() || !(r.start <= a && b <= r.end)) continue;
        const FramebufferTile& tile = r.tile;
        uint32_t w = tile.right - tile.left;
        bool reinterpret =
            (siz == 2 && tile.siz == 2) ? !sameFormat16(fmt, tile.fmt) : (tile.siz == 1 || fmt != tile.fmt);
        if (width != tile.lineWidth || siz != tile.siz) {
            if (tile.lineWidth < width && siz < tile.siz) {
                // A narrower read must cover the same bytes per line: a 16-bit tile with a line of
                // 32 fits an 8-bit read of width 64, and its texel width doubles.
                if (width != tile.lineWidth << (tile.siz - siz)) return false;
                w <<= tile.siz - siz;
            } else if (tile.siz < siz && width < tile.lineWidth) {
                // The reverse case: an 8-bit tile with a line of 64 fits a 16-bit read of width
                // 32, and its texel width is halved.
                if (tile.lineWidth != width << (siz - tile.siz)) return false;
                w >>= siz - tile.siz;
                width = tile.lineWidth >> (siz - tile.siz);
            } else {
                return false;
            }
            reinterpret = true;
        }
        // A 32-bit RGBA texel is split between the two halves of TMEM, so the same copy must also
        // be present 256 higher.
        if (rgba32) {
            const bool twin = std::any_of(tmemRegions.begin(), tmemRegions.end(), [&](const TMEMRegion& other) {
                return &other != &r && other.tileCopyId == r.tileCopyId && other.start == r.start + UpperHalf &&
                       other.end == r.end + UpperHalf;
            });
            if (!twin) return false;
        }
        out.tileCopyId = r.tileCopyId;
        out.texelWidth = w;
        out.rows = tile.bottom - tile.top;
        out.lineWidth = width;
        out.siz = tile.siz;
        out.fmt = tile.fmt;
        out.reinterpret = reinterpret ? 1 : 0;
        return true;
    }
    // With no match and no flagged region under the texels, the upper half is checked too: the
    // other half of 32-bit texels, or the palettes.
    if (checkFlagged && out.flaggedOverlap == 0) {
        bool flagged;
        if (rgba32) {
            flagged = flaggedIn(a + UpperHalf, b + UpperHalf);
        } else if (siz != 0) {
            flagged = flaggedIn(UpperHalf, 2 * UpperHalf);
        } else {
            // A 4-bit read uses a single palette of 16 units, so palette 3 checks [304, 320).
            flagged = flaggedIn(UpperHalf + 16 * palette, UpperHalf + 16 + 16 * palette);
        }
        out.flaggedOverlap = flagged ? 1 : 0;
    }
    return false;
}

// Hashes where the copy lies in TMEM and which part of the image it came from, not its pixels. A
// region that contains the address is preferred; otherwise the first with this id is used at
// offset 0, and the result is 0 if there is none.
uint64_t FramebufferManager::hashTMEMRegion(uint64_t tileCopyId, uint32_t address) const {
    const auto hash = [](const TMEMRegion& r, uint32_t offset) {
        const FramebufferTile& t = r.tile;
        // All fields are 32-bit words, so no padding bytes reach the hash.
        const uint32_t words[] = {r.start,     r.end,           t.address, uint32_t(t.siz) | uint32_t(t.fmt) << 8,
                                  t.left,      t.top,           t.right,   t.bottom,
                                  t.lineWidth, t.ditherPattern, offset};
        return XXH3_64bits(words, sizeof(words));
    };
    const TMEMRegion* first = nullptr;
    for (const TMEMRegion& r : tmemRegions) {
        if (r.tileCopyId != tileCopyId) continue;
        if (r.start <= address && address < r.end) return hash(r, address - r.start);
        if (first == nullptr) first = &r;
    }
    return first != nullptr ? hash(*first, 0) : 0;
}

bool FramebufferManager::regionHoldsId(uint64_t id) const {
    return std::any_of(tmemRegions.begin(), tmemRegions.end(),
                       [id](const TMEMRegion& r) { return r.tileCopyId == id; });
}

} // namespace Lumo
