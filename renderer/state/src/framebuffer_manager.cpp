#include "lumo/framebuffer_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <xxhash.h>

#include "ostrel/render_interface.h"

namespace Lumo {

namespace {

constexpr uint32_t UpperHalf = 256;

uint32_t roundUp32(uint32_t value) { return static_cast<uint32_t>((uint64_t(value) + 31) & ~uint64_t(31)); }

bool overlaps(const TMEMRegion& r, uint32_t a, uint32_t b) { return r.start < b && a < r.end; }

bool sameFormat16(uint8_t a, uint8_t b) {
    const auto norm = [](uint8_t f) { return f == 5 ? uint8_t(0) : f; };
    return norm(a) == norm(b);
}

} // namespace

TileCopy::TileCopy() = default;
TileCopy::~TileCopy() = default;
TileCopy::TileCopy(TileCopy&&) noexcept = default;
TileCopy& TileCopy::operator=(TileCopy&&) noexcept = default;

FramebufferManager::FramebufferManager() = default;
FramebufferManager::~FramebufferManager() = default;

Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    const auto [it, created] = framebuffers.try_emplace(address);
    Framebuffer& fb = it->second;
    const bool widthChanged = !created && fb.width != width;
    const bool sizChanged = !created && fb.siz != siz;
    fb.changeFlags[Framebuffer::WidthChanged] = widthChanged;
    fb.changeFlags[Framebuffer::SizChanged] = sizChanged;
    if (created || widthChanged || sizChanged) {
        fb.frameMaxHeight = fb.maxHeight = fb.height = height;
        fb.ramRowsLoaded = 0;
    } else {
        fb.frameMaxHeight = std::max(fb.frameMaxHeight, height);
        fb.maxHeight = std::max(fb.maxHeight, height);
        fb.height = fb.frameMaxHeight;
    }
    fb.siz = siz;
    fb.width = width;
    fb.address = address;
    fb.addressEnd = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(address) + uint64_t(fb.imageRowBytes(width)) * fb.height, UINT32_MAX));
    return fb;
}

Framebuffer* FramebufferManager::find(uint32_t address) {
    const auto it = framebuffers.find(address);
    return it != framebuffers.end() ? &it->second : nullptr;
}

uint32_t FramebufferManager::findDisplayAddress(const VIRegisters& vi) const {
    const uint32_t a = vi.framebufferAddress();
    if (a == vi.ORIGIN || framebuffers.count(a) != 0) return a;
    const auto origin = framebuffers.find(vi.ORIGIN);
    if (origin != framebuffers.end() && origin->second.width == vi.framebufferSize().width &&
        origin->second.siz == vi.framebufferPixelSize()) {
        return vi.ORIGIN;
    }
    return a;
}

VISize FramebufferManager::findDisplaySize(const VIRegisters& vi) const {
    VIRegisters unlimited = vi;
    unlimited.heightLimit = 0;
    VISize out = unlimited.framebufferSize();
    if (out.height == 0) return out;
    const auto it = framebuffers.find(findDisplayAddress(vi));
    if (it == framebuffers.end()) return out;
    const Framebuffer& fb = it->second;
    if (fb.width != out.width || fb.siz != vi.framebufferPixelSize() || fb.maxHeight == 0 ||
        out.height < fb.maxHeight) {
        return out;
    }
    // The shown lines in framebuffer rows; a mode that shows none leaves the height as it is.
    const float vStart = float((vi.V_START >> 16) & 0x3FF);
    const float vEnd = float(vi.V_START & 0x3FF);
    const float rowScale = vi.WIDTH != 0 ? (float(out.width) / float(vi.WIDTH)) * 2.0f * vi.verticalScale() : 0.0f;
    uint32_t shown = out.height;
    if (rowScale > 0.0f && vEnd > vStart) {
        const float rows = std::ceil((vEnd - vStart) / rowScale);
        if (rows < float(shown)) shown = static_cast<uint32_t>(rows);
    }
    out.height = std::max(fb.maxHeight, shown);
    return out;
}

Framebuffer* FramebufferManager::findMostRecentOverlap(uint64_t start, uint64_t end) {
    Framebuffer* best = nullptr;
    for (auto& [address, fb] : framebuffers) {
        if (fb.overlaps(start, end) && (best == nullptr || fb.lastUseTime >= best->lastUseTime)) best = &fb;
    }
    return best;
}

void FramebufferManager::markOverlapsModified(const Framebuffer& fb, uint64_t start, uint64_t end) {
    for (auto& [address, other] : framebuffers) {
        if (&other != &fb && other.overlaps(start, end)) other.changeFlags[Framebuffer::Overwritten] = true;
    }
}

void FramebufferManager::discard(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) framebuffers.erase(address);
}

namespace {

// The bytes of [address, address + size) that lie in RDRAM.
uint64_t inRdram(uint64_t address, uint64_t size, uint64_t rdramSize) {
    return address >= rdramSize ? 0 : std::min(size, rdramSize - address);
}

uint64_t hashRam(const Framebuffer& fb, const uint8_t* rdram, uint64_t rdramSize) {
    return XXH3_64bits(rdram + fb.address, inRdram(fb.address, fb.maxDrawnBytes, rdramSize));
}

} // namespace

void FramebufferManager::hashUsedFramebuffers(const uint8_t* rdram, uint64_t rdramSize) {
    for (auto& [address, fb] : framebuffers) {
        if (fb.frameMaxHeight == 0 || fb.maxDrawnBytes == 0) continue;
        rehashFramebuffer(fb, rdram, rdramSize);
    }
}

void FramebufferManager::rehashFramebuffer(Framebuffer& fb, const uint8_t* rdram, uint64_t rdramSize) {
    fb.ramHash = hashRam(fb, rdram, rdramSize);
    fb.ramHashValid = true;
}

void FramebufferManager::checkRAMHashes(const uint8_t* rdram, uint64_t rdramSize, std::vector<Framebuffer*>& out,
                                        bool update) {
    out.clear();
    for (auto& [address, fb] : framebuffers) {
        const uint64_t hash = hashRam(fb, rdram, rdramSize);
        if (hash == fb.ramHash) continue;
        out.push_back(&fb);
        if (update) {
            fb.ramHash = hash;
            fb.ramHashValid = false;
        }
    }
}

void FramebufferManager::storeRAMSnapshots(RamSnapshots& snapshots, uint32_t tag, const uint8_t* rdram,
                                           uint64_t rdramSize) {
    for (auto& [address, fb] : framebuffers) {
        const uint64_t n = inRdram(fb.address, fb.maxDrawnBytes, rdramSize);
        if (n > 0) snapshots.add(tag, fb.address, rdram + fb.address, static_cast<uint32_t>(n));
    }
}

void FramebufferManager::uploadRAM(CommandWorker& worker, Framebuffer* const* records, size_t count, TexturePool& pool,
                                   const uint8_t* rdram, uint64_t rdramSize, bool deferRamOnly,
                                   std::vector<FramebufferOperation>& outOps, std::vector<uint32_t>& outRamOnly,
                                   const ShaderLibrary& library) {
    outOps.clear();
    for (size_t i = 0; i < count; i++) {
        Framebuffer& fb = *records[i];
        const uint64_t n = framebufferBytes(fb.width, fb.height, fb.siz);
        if (n == 0 || n > UINT32_MAX) continue;
        if (fb.changes.uploadCount >= ChangeUploadLimit) fb.changes.reset();
        if (fb.ramBytes.size() < n) fb.ramBytes.resize(n, 0);
        readRdramConsoleOrder(rdram, rdramSize, fb.address, fb.ramBytes.data(), n);
        const uint32_t kind = fb.lastFormat == 5 ? 2 : 1;
        TexturePool::PooledTexture* texture =
            fb.copyRamToPooledTexture(worker, pool, kind, fb.lastFormat, fb.ramBytes.data(), fb.height, library);
        if (texture == nullptr) continue;
        // A pooled texture is written whole: every pixel counts as refreshed.
        const uint64_t pixels = uint64_t(fb.width) * fb.height;
        fb.remainingBytes = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t(fb.remainingBytes) + ((pixels << fb.siz) >> 1), UINT32_MAX));
        if (deferRamOnly && fb.remainingBytes >= fb.maxDrawnBytes / 4) {
            outRamOnly.push_back(fb.address);
            continue;
        }
        FramebufferOperation& op = outOps.emplace_back();
        op.type = FramebufferOperation::WriteChanges;
        op.address = fb.address;
        op.id = texture->id;
        // The pixels the texture holds: the image may grow before the operation is recorded.
        op.tile = {fb.address, uint8_t(fb.siz), uint8_t(fb.lastFormat), 0, 0, fb.width, fb.height, fb.width, 0};
    }
}

bool FramebufferManager::computeTileRegion(const Framebuffer& fb, uint32_t loadStart, uint32_t loadEnd,
                                           uint32_t lineWidth, uint32_t rowCount, FramebufferTile& out) {
    const uint32_t rb = fb.imageRowBytes(fb.width);
    if (rb == 0) return false;
    uint64_t s = loadStart;
    if (s < fb.address) s += (uint64_t(fb.address - loadStart) + rb - 1) / rb * rb;
    if (loadEnd <= s || s >= fb.addressEnd) return false;
    const uint32_t e = std::min(loadEnd, fb.addressEnd);
    const uint32_t rowsAvail = (e - fb.address + rb - 1) / rb;
    const uint32_t pb = std::max(1u, (1u << fb.siz) >> 1);
    const uint32_t pbShift = static_cast<uint32_t>(std::countr_zero(pb));
    const uint32_t off = static_cast<uint32_t>(s) - fb.address;
    if (off % pb != 0) return false;
    const uint32_t nibble = fb.siz == 0 ? 1 : 0;
    const uint32_t top = off / rb;
    const uint32_t rem = off % rb;
    const uint32_t left = (rem >> pbShift) << nibble;
    uint64_t right =
        lineWidth != 0 ? uint64_t(left) + lineWidth : uint64_t(((rb - rem) >> pbShift) + (rem >> pbShift)) << nibble;
    uint64_t bottom;
    if (rowCount != 0) {
        bottom = uint64_t(top) + rowCount;
    } else {
        const uint32_t r = std::max<uint32_t>(1, static_cast<uint32_t>((loadEnd - s) / rb));
        if (rem != 0 && r > 1) return false;
        bottom = uint64_t(top) + r;
    }
    right = std::min<uint64_t>(right, fb.width);
    bottom = std::min<uint64_t>({bottom, fb.height, rowsAvail});
    if (!(top < bottom && left < right)) return false;
    out.address = fb.address;
    out.siz = static_cast<uint8_t>(fb.siz);
    out.fmt = static_cast<uint8_t>(fb.lastFormat);
    out.left = left;
    out.top = top;
    out.right = static_cast<uint32_t>(right);
    out.bottom = static_cast<uint32_t>(bottom);
    out.lineWidth = lineWidth != 0 ? lineWidth : out.right - left;
    out.ditherPattern = fb.ditherPattern();
    return true;
}

void FramebufferManager::makeTileCopyOperation(FramebufferOperation& out, uint64_t id, const FramebufferTile& tile) {
    out = FramebufferOperation();
    out.type = FramebufferOperation::CreateTileCopy;
    out.address = tile.address;
    out.id = id;
    out.tile = tile;
}

void FramebufferManager::makeReinterpretTileOperation(FramebufferOperation& out, uint64_t srcId, uint8_t srcSiz,
                                                      uint8_t srcFmt, uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt,
                                                      uint8_t ulScaleS, uint8_t ulScaleT, const uint32_t texelShift[2],
                                                      const uint32_t texelMask[2], uint64_t tlutHash,
                                                      uint32_t tlutFormat) {
    out = FramebufferOperation();
    out.type = FramebufferOperation::ReinterpretTile;
    out.id = srcId;
    out.srcSiz = srcSiz;
    out.srcFmt = srcFmt;
    out.dstId = dstId;
    out.dstSiz = dstSiz;
    out.dstFmt = dstFmt;
    out.ulScaleS = ulScaleS;
    out.ulScaleT = ulScaleT;
    std::copy(texelShift, texelShift + 2, out.texelShift);
    std::copy(texelMask, texelMask + 2, out.texelMask);
    out.tlutHash = tlutHash;
    out.tlutFormat = tlutFormat;
}

void FramebufferManager::insertTMEMRegions(uint32_t fbAddress, uint32_t tmemAddress, uint32_t size, uint32_t mask,
                                           bool upperHalfToo, uint8_t flag, std::vector<TMEMRegion*>& outNew) {
    outNew.clear();
    const uint64_t top = uint64_t(mask) + 1;
    const uint64_t start = tmemAddress & mask;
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
    for (uint32_t o : {0u, UpperHalf}) {
        if (o != 0 && !upperHalfToo) break;
        if (start + n <= top) {
            append(start, start + n, o);
        } else {
            // A load past the end of the half wraps round to its start.
            append(0, start + n - top, o);
            append(start, top, o);
        }
    }
}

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
                if (width != tile.lineWidth << (tile.siz - siz)) return false;
                w <<= tile.siz - siz;
            } else if (tile.siz < siz && width < tile.lineWidth) {
                if (tile.lineWidth != width << (siz - tile.siz)) return false;
                w >>= siz - tile.siz;
                width = tile.lineWidth >> (siz - tile.siz);
            } else {
                return false;
            }
            reinterpret = true;
        }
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
    if (checkFlagged && out.flaggedOverlap == 0) {
        bool flagged;
        if (rgba32) {
            flagged = flaggedIn(a + UpperHalf, b + UpperHalf);
        } else if (siz != 0) {
            flagged = flaggedIn(UpperHalf, 2 * UpperHalf);
        } else {
            flagged = flaggedIn(UpperHalf + 16 * palette, UpperHalf + 16 + 16 * palette);
        }
        out.flaggedOverlap = flagged ? 1 : 0;
    }
    return false;
}

uint64_t FramebufferManager::hashTMEMRegion(uint64_t tileCopyId, uint32_t address) const {
    const auto hash = [](const TMEMRegion& r, uint32_t offset) {
        const FramebufferTile& t = r.tile;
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

uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    const uint32_t w32 = roundUp32(width);
    const uint32_t h32 = roundUp32(height);
    for (auto& [id, copy] : tileCopies) {
        if (copy.lastFrame == frameCounter || copy.requestedWidth != w32 || copy.requestedHeight != h32) continue;
        if (regionHoldsId(id)) continue;
        copy.width = width;
        copy.height = height;
        copy.lastFrame = frameCounter;
        return id;
    }
    const uint64_t id = ++lastTileCopyId;
    TileCopy& copy = tileCopies[id];
    copy.id = id;
    copy.textureWidth = copy.requestedWidth = w32;
    copy.textureHeight = copy.requestedHeight = h32;
    copy.width = width;
    copy.height = height;
    copy.lastFrame = frameCounter;
    return id;
}

TileCopy* FramebufferManager::findTileCopy(uint64_t id) {
    const auto it = tileCopies.find(id);
    return it != tileCopies.end() ? &it->second : nullptr;
}

void FramebufferManager::clearTileCopies() { tileCopies.clear(); }

void FramebufferManager::resetFrame() {
    texturePool.releaseAll();
    ++frameCounter;
    for (auto it = tileCopies.begin(); it != tileCopies.end();) {
        if (frameCounter - it->second.lastFrame > TileCopyRetireFrames && !regionHoldsId(it->first)) {
            it = tileCopies.erase(it);
        } else {
            ++it;
        }
    }
}

void FramebufferManager::resetFrameUse() {
    for (auto& [address, fb] : framebuffers) {
        fb.frameMaxHeight = 0;
        fb.presented = false;
    }
}

// Operations.

namespace {

uint32_t scaledExtent(uint32_t pixels, float scale) {
    const long v = std::lroundf(float(pixels) * scale);
    return static_cast<uint32_t>(std::clamp<long>(v, 1, DefaultMaxTextureSize));
}

uint32_t scaledOffset(uint32_t pixels, float scale) {
    const long v = std::lroundf(float(pixels) * scale);
    return static_cast<uint32_t>(std::clamp<long>(v, 0, DefaultMaxTextureSize));
}

// Grows `target` to the scaled size of `fb` (never below its own); true when it was rebuilt.
bool growTarget(CommandWorker& worker, RenderTarget& target, const Framebuffer& fb, const float2& scale,
                std::vector<RenderTarget*>& resizedTargets) {
    uint32_t w = 0, h = 0, misalignment = 0;
    computeScaledSize(fb.width, fb.height, scale, w, h, misalignment);
    if (!target.resize(worker, std::max(w, target.width), std::max(h, target.height))) return false;
    target.resolutionScale = {scale.x, scale.y, 0.0f, 0.0f};
    resizedTargets.push_back(&target);
    return true;
}

} // namespace

void copyDrawArea(CommandWorker& worker, RenderTarget& destination, RenderTarget& source, const FixedRect& area,
                  const ShaderLibrary& library) {
    if (area.isNull() || area.isEmpty()) return;
    const float sx = destination.resolutionScale.x, sy = destination.resolutionScale.y;
    const auto edge = [](int32_t pixels, float scale) {
        const float v = std::floor(float(std::max(0, pixels)) * scale);
        return static_cast<uint32_t>(std::clamp(v, 0.0f, float(DefaultMaxTextureSize)));
    };
    const uint32_t left = edge(area.left(false), sx), top = edge(area.top(false), sy);
    const uint32_t right = edge(area.right(true), sx), bottom = edge(area.bottom(true), sy);
    if (left < right && top < bottom) {
        destination.copyFromTarget(worker, source, left, top, right - left, bottom - top, library);
    }
}

void FramebufferManager::ensureTileCopyTexture(ostrel::RenderDevice* device, TileCopy& copy, bool usesHDR) {
    if (copy.textureWidth < copy.width || copy.textureHeight < copy.height) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.textureWidth = roundUp32(copy.width);
        copy.textureHeight = roundUp32(copy.height);
        if (device != nullptr) {
            ostrel::RenderTextureDesc desc;
            desc.dimension = ostrel::RenderTextureDimension::TEXTURE_2D;
            desc.width = copy.textureWidth;
            desc.height = copy.textureHeight;
            desc.depth = 1;
            desc.mipLevels = 1;
            desc.arraySize = 1;
            desc.format = RenderTarget::colorBufferFormat(usesHDR);
            desc.flags = ostrel::RenderTextureFlag::RENDER_TARGET | ostrel::RenderTextureFlag::STORAGE |
                         ostrel::RenderTextureFlag::UNORDERED_ACCESS;
            copy.texture = device->createTexture(desc);
        }
        copy.textureCreated = copy.texture != nullptr ? 1 : 0;
    }
    if (copy.framebuffer == nullptr && copy.texture != nullptr && device != nullptr) {
        const ostrel::RenderTexture* colors[] = {copy.texture.get()};
        ostrel::RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = device->createFramebuffer(desc);
    }
}

void FramebufferManager::setupTileCopy(CommandWorker& worker, const FramebufferOperation& op, const float2& scale,
                                       RenderTargetManager& renderTargets, std::vector<RenderTarget*>& resizedTargets) {
    TileCopy& tc = tileCopies[op.id];
    tc.id = op.id;
    const Framebuffer* fb = find(op.address);
    if (fb == nullptr) {
        tc.invalid = 1;
        return;
    }
    const FramebufferTile& t = op.tile;
    tc.address = op.address;
    tc.width = scaledExtent(t.right > t.left ? t.right - t.left : 0, scale.x);
    tc.height = scaledExtent(t.bottom > t.top ? t.bottom - t.top : 0, scale.y);
    tc.left = scaledOffset(t.left, scale.x);
    tc.top = scaledOffset(t.top, scale.y);
    tc.origin[0] = tc.left;
    tc.origin[1] = tc.top;
    tc.ulScale = 1;
    tc.texelShift[0] = tc.texelShift[1] = 0;
    tc.texelMask[0] = tc.texelMask[1] = 0xFFFFFFFFu;
    tc.ditherPattern = t.ditherPattern;
    tc.sampleScale = 1.0f;
    tc.colorNeedsInit = tc.depthNeedsInit = tc.textureCreated = tc.invalid = 0;
    ensureTileCopyTexture(worker.workerDevice(), tc, renderTargets.usesHDR);

    RenderTarget& color = renderTargets.get({fb->address, fb->width, fb->siz, RenderTargetKey::Color});
    if (growTarget(worker, color, *fb, scale, resizedTargets)) tc.colorNeedsInit = 1;
    if (fb->growDepthTarget) {
        RenderTarget& depth = renderTargets.get({fb->address, fb->width, 2, RenderTargetKey::Depth});
        if (growTarget(worker, depth, *fb, scale, resizedTargets)) tc.depthNeedsInit = 1;
    }
}

void FramebufferManager::setupReinterpretTile(CommandWorker& worker, const FramebufferOperation& op, bool usesHDR) {
    TileCopy* src = findTileCopy(op.id);
    if (src == nullptr) return;
    if (src->texture == nullptr) {
        src->invalid = 1;
        return;
    }
    uint32_t w = src->width;
    float sampleScale = 1.0f;
    if (op.dstSiz > op.srcSiz) {
        const uint32_t d = std::min<uint32_t>(op.dstSiz - op.srcSiz, 31);
        w >>= d;
        sampleScale = float(1u << d);
    } else if (op.srcSiz > op.dstSiz) {
        const uint32_t d = std::min<uint32_t>(op.srcSiz - op.dstSiz, 31);
        w = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(w) << d, DefaultMaxTextureSize));
        sampleScale = 1.0f / float(1u << d);
    }
    const uint32_t width = std::clamp<uint32_t>(w, 1, DefaultMaxTextureSize);
    const uint32_t height = std::clamp<uint32_t>(src->height, 1, DefaultMaxTextureSize);
    const uint32_t origin[2] = {src->origin[0], src->origin[1]};
    const uint32_t ditherPattern = src->ditherPattern;
    src->invalid = 0;

    TileCopy& dst = tileCopies[op.dstId]; // `src` may move no more: map nodes are stable
    dst.id = op.dstId;
    dst.ulScale = op.ulScaleS;
    std::copy(op.texelShift, op.texelShift + 2, dst.texelShift);
    std::copy(op.texelMask, op.texelMask + 2, dst.texelMask);
    dst.width = width;
    dst.height = height;
    dst.sampleScale = sampleScale;
    dst.origin[0] = origin[0];
    dst.origin[1] = origin[1];
    dst.ditherPattern = ditherPattern;
    dst.invalid = 0;
    ensureTileCopyTexture(worker.workerDevice(), dst, usesHDR);
}

void FramebufferManager::setupOperations(CommandWorker& worker, const std::vector<FramebufferOperation>& ops,
                                         const float2& resolutionScale, RenderTargetManager& renderTargets,
                                         std::vector<RenderTarget*>& resizedTargets) {
    for (const FramebufferOperation& op : ops) {
        if (op.type == FramebufferOperation::ReinterpretTile) {
            setupReinterpretTile(worker, op, renderTargets.usesHDR);
        } else if (op.type == FramebufferOperation::CreateTileCopy) {
            setupTileCopy(worker, op, resolutionScale, renderTargets, resizedTargets);
        }
    }
}

ostrel::RenderTexture* FramebufferManager::ensureDummyTLUT(CommandWorker& worker) {
    ostrel::RenderDevice* device = worker.workerDevice();
    ostrel::RenderCommandList* list = worker.workerCommandList();
    if (dummyTLUT == nullptr && device != nullptr && list != nullptr) {
        ostrel::RenderTextureDesc desc;
        desc.dimension = ostrel::RenderTextureDimension::TEXTURE_1D;
        desc.width = 4;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = ostrel::RenderFormat::R8_UINT;
        dummyTLUT = device->createTexture(desc);
        if (dummyTLUT != nullptr) {
            const ostrel::RenderTextureBarrier toRead{dummyTLUT.get(), ostrel::RenderTextureLayout::SHADER_READ};
            list->barriers(ostrel::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        }
    }
    return dummyTLUT.get();
}

namespace {

struct CopyEntry {
    ostrel::RenderTexture* destination = nullptr;
    const ostrel::RenderFramebuffer* framebuffer = nullptr;
    ostrel::RenderDescriptorSet* set = nullptr;
    float rect[4] = {}; // left, top, width, height in target pixels
    float sourceSize[2] = {};
};

struct DispatchEntry {
    ostrel::RenderTexture* destination = nullptr;
    ostrel::RenderDescriptorSet* set = nullptr;
    FbReinterpretCB constants{};
    uint32_t width = 0, height = 0;
};

// Reused between calls on each thread.
struct RecordingScratch {
    std::vector<CopyEntry> copies;
    std::vector<DispatchEntry> dispatches;
    std::vector<ostrel::RenderTexture*> discards;
    std::vector<RenderTarget*> sources;
    std::vector<ostrel::RenderTextureBarrier> barriers;

    void clear() {
        copies.clear();
        dispatches.clear();
        discards.clear();
        sources.clear();
        barriers.clear();
    }
};

} // namespace

void FramebufferManager::recordOperations(const FramebufferOperationContext& context,
                                          const std::vector<FramebufferOperation>& ops) {
    if (context.worker == nullptr || context.shaderLibrary == nullptr || context.renderTargets == nullptr) return;
    CommandWorker& worker = *context.worker;
    const ShaderLibrary& library = *context.shaderLibrary;
    RenderTargetManager& targets = *context.renderTargets;
    ostrel::RenderDevice* device = worker.workerDevice();
    ostrel::RenderCommandList* list = worker.workerCommandList();
    if (device == nullptr || list == nullptr || ops.empty()) return;
    thread_local RecordingScratch scratch;
    scratch.clear();

    // The framebuffer's RDRAM contents, when it has been uploaded into the pool this frame.
    const auto writeRam = [&](Framebuffer& fb, RenderTarget& target) {
        const uint64_t n = framebufferBytes(fb.width, fb.height, fb.siz);
        if (context.rdram == nullptr || n == 0 || n > UINT32_MAX) return;
        if (fb.ramBytes.size() < n) fb.ramBytes.resize(n, 0);
        readRdramConsoleOrder(context.rdram, context.rdramSize, fb.address, fb.ramBytes.data(), n);
        TexturePool::PooledTexture* pooled =
            fb.copyRamToPooledTexture(worker, texturePool, target.kind == RenderTargetKey::Depth ? 2 : 1, fb.lastFormat,
                                      fb.ramBytes.data(), fb.height, library);
        if (pooled != nullptr && pooled->readSet != nullptr) {
            target.copyFromChanges(worker, pooled->texture.get(), pooled->maskTexture.get(), pooled->readSet->get(),
                                   fb.width, fb.height, 0, library);
        }
    };

    for (const FramebufferOperation& op : ops) {
        switch (op.type) {
        case FramebufferOperation::WriteChanges: {
            Framebuffer* fb = find(op.address);
            TexturePool::PooledTexture* pooled =
                context.texturePool != nullptr ? context.texturePool->find(op.id) : nullptr;
            if (fb == nullptr || pooled == nullptr || pooled->readSet == nullptr) break;
            // A record whose last use the workload side did not note goes to the target of the
            // uploaded texture's kind.
            const uint32_t kind = fb->lastUseKind != 0                 ? fb->lastUseKind
                                  : pooled->kind == TexturePool::Depth ? uint32_t(RenderTargetKey::Depth)
                                                                       : uint32_t(RenderTargetKey::Color);
            const uint32_t siz = kind == RenderTargetKey::Depth ? 2 : fb->siz;
            RenderTarget& target = targets.get({fb->address, fb->width, siz, kind});
            if (target.isEmpty()) break;
            // Only the pixels uploaded: rows the image grew by since hold nothing of RDRAM's.
            const bool sized = op.tile.isValid();
            const uint32_t width = sized ? std::min(op.tile.right, fb->width) : fb->width;
            const uint32_t rows = sized ? std::min(op.tile.bottom, fb->height) : fb->height;
            target.copyFromChanges(worker, pooled->texture.get(), pooled->maskTexture.get(), pooled->readSet->get(),
                                   width, rows, 0, library);
            break;
        }
        case FramebufferOperation::CreateTileCopy: {
            TileCopy* tc = findTileCopy(op.id);
            Framebuffer* fb = find(op.address);
            if (tc == nullptr || tc->invalid || fb == nullptr || tc->texture == nullptr || tc->framebuffer == nullptr) {
                break;
            }
            RenderTarget& color = targets.get({fb->address, fb->width, fb->siz, RenderTargetKey::Color});
            if (color.isEmpty()) break;
            if (tc->colorNeedsInit) {
                color.clearColor(worker);
                writeRam(*fb, color);
            }
            if (fb->lastUseKind == RenderTargetKey::Depth) {
                RenderTarget& depth = targets.get({fb->address, fb->width, 2, RenderTargetKey::Depth});
                if (!depth.isEmpty()) {
                    if (tc->depthNeedsInit) {
                        depth.clearDepth(worker);
                        writeRam(*fb, depth);
                    }
                    copyDrawArea(worker, color, depth, fb->drawRect, library);
                }
                fb->lastUseKind = 0;
                fb->drawRect = FixedRect{};
            }
            color.resolveTarget(worker);
            if (std::find(scratch.sources.begin(), scratch.sources.end(), &color) == scratch.sources.end()) {
                scratch.sources.push_back(&color);
            }
            if (color.copyDescriptorSet == nullptr) {
                color.copyDescriptorSet = std::make_unique<TextureCopyDescriptorSet>(device);
                if (ostrel::RenderDescriptorSet* set = color.copyDescriptorSet->get()) {
                    set->setTexture(color.copyDescriptorSet->gInput, color.getShaderTexture(),
                                    ostrel::RenderTextureLayout::SHADER_READ, color.getShaderTextureView());
                }
            }
            ostrel::RenderDescriptorSet* set = color.copyDescriptorSet->get();
            if (set == nullptr) break;
            CopyEntry& entry = scratch.copies.emplace_back();
            entry.destination = tc->texture.get();
            entry.framebuffer = tc->framebuffer.get();
            entry.set = set;
            const uint32_t right = std::min(color.width, tc->left + tc->width);
            const uint32_t bottom = std::min(color.height, tc->top + tc->height);
            entry.rect[0] = float(tc->left);
            entry.rect[1] = float(tc->top);
            entry.rect[2] = float(right > tc->left ? right - tc->left : 0);
            entry.rect[3] = float(bottom > tc->top ? bottom - tc->top : 0);
            entry.sourceSize[0] = float(color.width);
            entry.sourceSize[1] = float(color.height);
            if (tc->textureCreated) {
                scratch.discards.push_back(tc->texture.get());
                tc->textureCreated = 0;
            }
            break;
        }
        case FramebufferOperation::ReinterpretTile: {
            TileCopy* src = findTileCopy(op.id);
            TileCopy* dst = findTileCopy(op.dstId);
            if (src == nullptr || dst == nullptr || src->invalid || dst->invalid || src->texture == nullptr ||
                dst->texture == nullptr) {
                break;
            }
            if (descriptorCursor >= reinterpretDescriptorSets.size()) {
                reinterpretDescriptorSets.push_back(std::make_unique<FramebufferReinterpretDescriptorSet>(device));
            }
            FramebufferReinterpretDescriptorSet& definition = *reinterpretDescriptorSets[descriptorCursor++];
            ostrel::RenderDescriptorSet* set = definition.get();
            if (set == nullptr) break;
            ostrel::RenderTexture* palette = nullptr;
            if (op.tlutHash != 0 && context.tlutTexture != nullptr) {
                palette = context.tlutTexture(context.textureCache, op.tlutHash);
            } else if (op.tlutHash == 0) {
                palette = ensureDummyTLUT(worker);
            }
            set->setTexture(definition.gInputColor, src->texture.get(), ostrel::RenderTextureLayout::SHADER_READ,
                            nullptr);
            set->setTexture(definition.gOutput, dst->texture.get(), ostrel::RenderTextureLayout::GENERAL, nullptr);
            // A palette the cache does not hold leaves the binding as it was.
            if (palette != nullptr) {
                set->setTexture(definition.gInputTLUT, palette, ostrel::RenderTextureLayout::SHADER_READ, nullptr);
            }
            DispatchEntry& entry = scratch.dispatches.emplace_back();
            entry.destination = dst->texture.get();
            entry.set = set;
            entry.width = dst->width;
            entry.height = dst->height;
            FbReinterpretCB& cb = entry.constants;
            cb.resolution[0] = dst->width;
            cb.resolution[1] = dst->height;
            cb.sampleScale = dst->sampleScale;
            cb.srcSiz = op.srcSiz;
            cb.srcFmt = op.srcFmt;
            cb.dstSiz = op.dstSiz;
            cb.dstFmt = op.dstFmt;
            cb.tlutFormat = op.tlutHash != 0 ? op.tlutFormat + 1 : 0;
            cb.ditherPattern = dst->ditherPattern;
            cb.ditherRandomSeed = static_cast<uint32_t>(op.dstId) + static_cast<uint32_t>(writeCounter);
            cb.ditherOffset[0] = dst->origin[0];
            cb.ditherOffset[1] = dst->origin[1];
            cb.usesHDR = library.usesHDR ? 1 : 0;
            if (dst->textureCreated) {
                scratch.discards.push_back(dst->texture.get());
                dst->textureCreated = 0;
            }
            break;
        }
        default: break;
        }
    }

    auto& barriers = scratch.barriers;
    if (!scratch.discards.empty()) {
        barriers.clear();
        for (ostrel::RenderTexture* t : scratch.discards)
            barriers.push_back({t, ostrel::RenderTextureLayout::COLOR_WRITE});
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        for (ostrel::RenderTexture* t : scratch.discards) list->discardTexture(t);
    }

    if (!scratch.copies.empty() && library.textureCopy.pipeline != nullptr) {
        barriers.clear();
        for (const CopyEntry& c : scratch.copies)
            barriers.push_back({c.destination, ostrel::RenderTextureLayout::COLOR_WRITE});
        for (RenderTarget* t : scratch.sources)
            barriers.push_back({t->getShaderTexture(), ostrel::RenderTextureLayout::SHADER_READ});
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(library.textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(library.textureCopy.pipelineLayout.get());
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        ostrel::RenderDescriptorSet* boundSet = nullptr;
        for (const CopyEntry& c : scratch.copies) {
            const float w = c.rect[2], h = c.rect[3];
            if (!(w > 0.0f && h > 0.0f)) continue;
            list->setFramebuffer(c.framebuffer);
            const ostrel::RenderViewport viewport{0.0f, 0.0f, w, h, 0.0f, 1.0f};
            list->setViewports(&viewport, 1);
            const ostrel::RenderRect scissor{0, 0, int32_t(std::lroundf(w)), int32_t(std::lroundf(h))};
            list->setScissors(&scissor, 1);
            if (c.set != boundSet) {
                list->setGraphicsDescriptorSet(c.set, 0);
                boundSet = c.set;
            }
            const TextureCopyCB cb{{c.rect[0] / c.sourceSize[0], c.rect[1] / c.sourceSize[1]},
                                   {w / c.sourceSize[0], h / c.sourceSize[1]}};
            list->setGraphicsPushConstants(0, &cb, 0, sizeof(cb));
            list->drawInstanced(3, 1, 0, 0);
        }
        list->setFramebuffer(nullptr);
        barriers.clear();
        for (const CopyEntry& c : scratch.copies)
            barriers.push_back({c.destination, ostrel::RenderTextureLayout::SHADER_READ});
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS | ostrel::RenderBarrierStage::COMPUTE, nullptr, 0,
                       barriers.data(), uint32_t(barriers.size()));
    }

    if (!scratch.dispatches.empty() && library.fbReinterpret.pipeline != nullptr) {
        barriers.clear();
        for (const DispatchEntry& d : scratch.dispatches)
            barriers.push_back({d.destination, ostrel::RenderTextureLayout::GENERAL});
        list->barriers(ostrel::RenderBarrierStage::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(library.fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(library.fbReinterpret.pipelineLayout.get());
        for (const DispatchEntry& d : scratch.dispatches) {
            list->setComputeDescriptorSet(d.set, 0);
            list->setComputePushConstants(0, &d.constants, 0, sizeof(d.constants));
            list->dispatch((d.width + 7) / 8, (d.height + 7) / 8, 1);
        }
        barriers.clear();
        for (const DispatchEntry& d : scratch.dispatches)
            barriers.push_back({d.destination, ostrel::RenderTextureLayout::SHADER_READ});
        list->barriers(ostrel::RenderBarrierStage::GRAPHICS | ostrel::RenderBarrierStage::COMPUTE, nullptr, 0,
                       barriers.data(), uint32_t(barriers.size()));
    }
}

void FramebufferManager::performOperations(const FramebufferOperationContext& context,
                                           const std::vector<FramebufferOperation>& ops,
                                           std::vector<RenderTarget*>& resizedTargets) {
    descriptorCursor = 0;
    if (context.worker == nullptr || context.renderTargets == nullptr) return;
    setupOperations(*context.worker, ops, context.resolutionScale, *context.renderTargets, resizedTargets);
    recordOperations(context, ops);
}

} // namespace Lumo
