// The framebuffer records by address: creation and growth, the displayed address and size, the
// overlaps between records, and the per-frame resets.
#include "lumo/framebuffer_manager.h"

#include <algorithm>
#include <cmath>

#include "ostrel/render_interface.h"

namespace Lumo {

// Keeps one record per start address and answers queries on the whole set. A request through get
// creates a record or updates it, and the end address it stores there bounds the memory the record
// covers. The display size is looked up through the display address, so both describe the same
// record. Two separate resets run between frames: one retires pooled textures and old tile copies,
// the other restarts the per-frame heights that get accumulates.
FramebufferManager::FramebufferManager() = default;
FramebufferManager::~FramebufferManager() = default;

// A new width or siz restarts all heights from the request; otherwise they grow. Requests for 240
// and then 180 rows in one frame leave height at 240. After resetFrameUse, a request for 180 gives
// height 180 while maxHeight stays 240.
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
    // Summed in 64 bits so that a record near the top of the address range ends at UINT32_MAX
    // instead of wrapping to a small address.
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
    // ORIGIN is tried only when the computed address has no record, and accepted only if width and
    // pixel size both match.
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
        // On equal use times the record visited later wins; null means nothing overlaps.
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

void FramebufferManager::resetFrame() {
    texturePool.releaseAll();
    ++frameCounter;
    for (auto it = tileCopies.begin(); it != tileCopies.end();) {
        // A copy that regionHoldsId still reports is kept however long it has been idle.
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

} // namespace Lumo
