// Tile copies: the part of a framebuffer a texture load reads, copied at the render scale into a
// texture of its own, with their ids, look-up and set-up.
#include "lumo/framebuffer_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "ostrel/render_interface.h"

namespace Lumo {

namespace {

// The sum is taken in 64 bits so a value near the top of the 32-bit range cannot wrap before the
// mask is applied; 33 gives 64, while 32 and 0 stay as they are.
uint32_t roundUp32(uint32_t value) { return static_cast<uint32_t>((uint64_t(value) + 31) & ~uint64_t(31)); }

} // namespace

TileCopy::TileCopy() = default;
TileCopy::~TileCopy() = default;
TileCopy::TileCopy(TileCopy&&) noexcept = default;
TileCopy& TileCopy::operator=(TileCopy&&) noexcept = default;

// Turns the byte range of a load into a pixel rectangle of the image. `out` is written after the
// last check, so a false result leaves it untouched. A zero `lineWidth` or `rowCount` means that
// extent is worked out from the bytes.
bool FramebufferManager::computeTileRegion(const Framebuffer& fb, uint32_t loadStart, uint32_t loadEnd,
                                           uint32_t lineWidth, uint32_t rowCount, FramebufferTile& out) {
    const uint32_t rb = fb.imageRowBytes(fb.width);
    if (rb == 0) return false;
    uint64_t s = loadStart;
    // A load that starts before the image moves forward by whole rows, which keeps its column.
    // With 640-byte rows and a start 256 bytes early, s moves 640 bytes and lands 384 bytes into
    // the first row.
    if (s < fb.address) s += (uint64_t(fb.address - loadStart) + rb - 1) / rb * rb;
    if (loadEnd <= s || s >= fb.addressEnd) return false;
    const uint32_t e = std::min(loadEnd, fb.addressEnd);
    const uint32_t rowsAvail = (e - fb.address + rb - 1) / rb;
    // Bytes per pixel: 1, 1, 2 and 4 for siz 0 to 3. Being a power of two, it can be applied as a
    // shift.
    const uint32_t pb = std::max(1u, (1u << fb.siz) >> 1);
    const uint32_t pbShift = static_cast<uint32_t>(std::countr_zero(pb));
    const uint32_t off = static_cast<uint32_t>(s) - fb.address;
    // A start in the middle of a pixel has no column to map to.
    if (off % pb != 0) return false;
    // Two 4-bit pixels share a byte, so byte counts are doubled for siz 0.
    const uint32_t nibble = fb.siz == 0 ? 1 : 0;
    const uint32_t top = off / rb;
    const uint32_t rem = off % rb;
    const uint32_t left = (rem >> pbShift) << nibble;
    // Without a line width the right edge is the end of the row, whatever the starting column.
    uint64_t right =
        lineWidth != 0 ? uint64_t(left) + lineWidth : uint64_t(((rb - rem) >> pbShift) + (rem >> pbShift)) << nibble;
    uint64_t bottom;
    if (rowCount != 0) {
        bottom = uint64_t(top) + rowCount;
    } else {
        // Counts whole rows, but at least one: 1600 bytes over 640-byte rows give 2, and 100 bytes
        // give 1.
        const uint32_t r = std::max<uint32_t>(1, static_cast<uint32_t>((loadEnd - s) / rb));
        // Several rows read on from the middle of a row wrap at the row end and form no rectangle.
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
    // Keeps the requested line width even when `right` was clamped to the image, since
    // findTMEMRegion compares a tile's width with it.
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

// Hands out a copy of the same rounded size, or makes a new one. Sizes of 40x20 and 60x30 both
// round to 64x32 and can share an entry over time.
uint64_t FramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    const uint32_t w32 = roundUp32(width);
    const uint32_t h32 = roundUp32(height);
    for (auto& [id, copy] : tileCopies) {
        // A copy already handed out this frame is skipped, and so is one that a TMEM region still
        // names: reusing either would replace pixels that are still to be read.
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
    // The requested size stays at this unscaled value as the key for reuse, while setupTileCopy
    // may later raise the texture size to fit the render scale.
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

// The id counter is not reset, so an id from before the clear is not given to a new copy.
void FramebufferManager::clearTileCopies() { tileCopies.clear(); }

namespace {

uint32_t scaledExtent(uint32_t pixels, float scale) {
    const long v = std::lroundf(float(pixels) * scale);
    // At least one pixel, so a small tile at a low scale still has a texture: 1 pixel at 0.25
    // rounds to 0 and becomes 1.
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
    // Taking the larger value per axis keeps a target that needs more width from losing height.
    if (!target.resize(worker, std::max(w, target.width), std::max(h, target.height))) return false;
    target.resolutionScale = {scale.x, scale.y, 0.0f, 0.0f};
    resizedTargets.push_back(&target);
    return true;
}

} // namespace

void FramebufferManager::ensureTileCopyTexture(ostrel::RenderDevice* device, TileCopy& copy, bool usesHDR) {
    // A texture that is larger than needed is kept. The framebuffer goes first because it was
    // created from the texture.
    if (copy.textureWidth < copy.width || copy.textureHeight < copy.height) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        copy.textureWidth = roundUp32(copy.width);
        copy.textureHeight = roundUp32(copy.height);
        // With no device the sizes are still recorded, but the texture stays null and no
        // framebuffer is made.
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
    // Creates the entry if the id is unknown, so a failed set-up also leaves a copy behind, marked
    // invalid.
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
    // These flags describe this set-up alone. They must be cleared before ensureTileCopyTexture,
    // which sets `textureCreated` again if it builds a texture.
    tc.colorNeedsInit = tc.depthNeedsInit = tc.textureCreated = tc.invalid = 0;
    ensureTileCopyTexture(worker.workerDevice(), tc, renderTargets.usesHDR);

    RenderTarget& color = renderTargets.get({fb->address, fb->width, fb->siz, RenderTargetKey::Color});
    // A rebuilt target no longer holds the image's pixels, so the flag asks for them to be filled
    // in before the copy reads them.
    if (growTarget(worker, color, *fb, scale, resizedTargets)) tc.colorNeedsInit = 1;
    if (fb->growDepthTarget) {
        RenderTarget& depth = renderTargets.get({fb->address, fb->width, 2, RenderTargetKey::Depth});
        if (growTarget(worker, depth, *fb, scale, resizedTargets)) tc.depthNeedsInit = 1;
    }
}

} // namespace Lumo
