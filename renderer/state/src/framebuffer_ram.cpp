// The framebuffer records against RDRAM: the hashes that tell a write by the game from the
// renderer's own, the snapshots, and the upload of a framebuffer's RAM into a pooled texture.
#include "lumo/framebuffer_manager.h"

#include <algorithm>

#include <xxhash.h>

#include "ostrel/render_interface.h"

namespace Lumo {

namespace {

// The bytes of [address, address + size) that lie in RDRAM.
uint64_t inRdram(uint64_t address, uint64_t size, uint64_t rdramSize) {
    // The address is tested first because the unsigned subtraction would wrap. With 0x800000 bytes
    // of RDRAM, 0x200 bytes at 0x7FFF00 are cut to 0x100.
    return address >= rdramSize ? 0 : std::min(size, rdramSize - address);
}

// Covers the drawn bytes rather than the whole image, so a write below the drawn part is not
// noticed.
uint64_t hashRam(const Framebuffer& fb, const uint8_t* rdram, uint64_t rdramSize) {
    return XXH3_64bits(rdram + fb.address, inRdram(fb.address, fb.maxDrawnBytes, rdramSize));
}

} // namespace

void FramebufferManager::hashUsedFramebuffers(const uint8_t* rdram, uint64_t rdramSize) {
    for (auto& [address, fb] : framebuffers) {
        // A framebuffer without drawn rows this frame keeps its stored hash, so a RAM write since
        // then still shows up in checkRAMHashes.
        if (fb.frameMaxHeight == 0 || fb.maxDrawnBytes == 0) continue;
        rehashFramebuffer(fb, rdram, rdramSize);
    }
}

void FramebufferManager::rehashFramebuffer(Framebuffer& fb, const uint8_t* rdram, uint64_t rdramSize) {
    fb.ramHash = hashRam(fb, rdram, rdramSize);
    fb.ramHashValid = true;
}

// Collects pointers to the records whose RAM no longer matches the stored hash. With `update` the
// new hash is stored, so one write is reported once; without it the record is reported again on
// the next check. The cleared ramHashValid tells such a hash from one set by rehashFramebuffer.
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
    // Just the operations start afresh; addresses are appended to outRamOnly, which the caller has
    // to empty.
    outOps.clear();
    for (size_t i = 0; i < count; i++) {
        Framebuffer& fb = *records[i];
        const uint64_t n = framebufferBytes(fb.width, fb.height, fb.siz);
        if (n == 0 || n > UINT32_MAX) continue;
        if (fb.changes.uploadCount >= ChangeUploadLimit) fb.changes.reset();
        // The staging bytes grow and are reused by later uploads, so they may be larger than the
        // current image.
        if (fb.ramBytes.size() < n) fb.ramBytes.resize(n, 0);
        readRdramConsoleOrder(rdram, rdramSize, fb.address, fb.ramBytes.data(), n);
        const uint32_t kind = fb.lastFormat == 5 ? 2 : 1;
        TexturePool::PooledTexture* texture =
            fb.copyRamToPooledTexture(worker, pool, kind, fb.lastFormat, fb.ramBytes.data(), fb.height, library);
        if (texture == nullptr) continue;
        // A pooled texture is written whole: every pixel counts as refreshed.
        const uint64_t pixels = uint64_t(fb.width) * fb.height;
        // Bytes are pixels << siz >> 1: 320x240 at siz 2 adds 153600. The sum saturates so that
        // repeated uploads cannot wrap it to a small number.
        fb.remainingBytes = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t(fb.remainingBytes) + ((pixels << fb.siz) >> 1), UINT32_MAX));
        // Once the refreshed bytes reach a quarter of the drawn bytes, a deferring caller gets the
        // address in place of a WriteChanges operation, though the pooled texture has been filled
        // already.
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

} // namespace Lumo
