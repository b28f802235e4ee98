// The renderer's record of one console framebuffer in RDRAM, and the GPU work that moves its
// contents both ways. RDRAM to GPU: the image's rows are put in the console's byte order,
// uploaded, compared on the GPU with the previous upload of the same shape, and every changed
// pixel is written into change textures (a render target's or a pooled texture's) that are then
// drawn over the target; the changed-pixel count comes back. GPU to RDRAM: a compute pass turns
// render-target rows into console pixels, they are copied into a readback buffer, and after the
// GPU has run they are copied into RDRAM with the host's word order restored.
// Recorded on the command list of the worker the caller passes, from the thread that owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lumo/command_worker.h"
#include "lumo/descriptor_sets.h"
#include "lumo/fixed_rect.h"
#include "lumo/render_target.h"
#include "lumo/shader_library.h"
#include "lumo/texture_pool.h"
#include "lumo/workload.h"
#include "ostrel/render_interface.h"

namespace Lumo {

// Bytes of `rows` rows of `width` pixels of pixel size `siz`.
uint64_t framebufferBytes(uint32_t width, uint32_t rows, uint32_t siz);
// The view format of a pixel size: R8_UINT for 4 and 8 bits, R16_UINT, R32_UINT; UNKNOWN above 3.
ostrel::RenderFormat framebufferViewFormat(uint32_t siz);

// Copies `count` bytes of RDRAM from console address `address` into `out` in the console's byte
// order (RDRAM keeps 32-bit words in host order). Bytes past `rdramSize` read as 0.
void readRdramConsoleOrder(const uint8_t* rdram, size_t rdramSize, uint32_t address, uint8_t* out, size_t count);
// The reverse: stores `count` console-order bytes at console address `address`, dropping bytes
// past `rdramSize`.
void writeRdramConsoleOrder(uint8_t* rdram, size_t rdramSize, uint32_t address, const uint8_t* bytes, size_t count);

// Where the change passes write: the pixel and mask textures and the set binding them for
// writing, with the size they were made for.
struct ChangeDestination {
    ostrel::RenderTexture* texture = nullptr;
    ostrel::RenderTexture* maskTexture = nullptr;
    ostrel::RenderDescriptorSet* writeSet = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // Which image the changes are drawn into (a render target's texture generation): a compare is
    // only made against an earlier upload into the same image. 0 is never compared against.
    uint64_t key = 0;

    static ChangeDestination of(RenderTarget& target);
    static ChangeDestination of(TexturePool::PooledTexture& texture);
};

// One upload (or GPU-to-RDRAM conversion) of a frame, reused across frames.
struct ChangeBuffer {
    std::unique_ptr<ostrel::RenderBuffer> dataBuffer;
    std::unique_ptr<ostrel::RenderBuffer> uploadBuffer;
    std::unique_ptr<ostrel::RenderBufferFormattedView> compareView;  // as the new input
    std::unique_ptr<ostrel::RenderBufferFormattedView> previousView; // as the previous input
    std::unique_ptr<ostrel::RenderBufferFormattedView> writeView;    // as the GPU-to-RDRAM output
    std::unique_ptr<FramebufferChangesInputDescriptorSet> compareSet;
    uint32_t size = 0; // allocated bytes
    uint8_t compareViewSiz = 0xFF, previousViewSiz = 0xFF, writeViewSiz = 0xFF;

    // What the data buffer holds now, so that a later compare only reads an upload of the same
    // shape; `valid` is false when its contents match no one shape.
    struct Shape {
        bool valid = false;
        uint32_t bytes = 0, width = 0, siz = 0, rowStart = 0;
        uint64_t destination = 0; // the destination's key
        bool operator==(const Shape&) const = default;
    } shape;
};

// One GPU-to-RDRAM conversion: the pass writes one 32-bit word per pixel (the pixel's console
// bytes first) into its own output buffer, which is copied into the readback buffer.
struct ReadbackRecord {
    std::unique_ptr<FramebufferWriteOutputDescriptorSet> outputSet;
    std::unique_ptr<ostrel::RenderBuffer> outputBuffer;
    std::unique_ptr<ostrel::RenderBufferFormattedView> outputView;
    std::unique_ptr<ostrel::RenderBuffer> readbackBuffer;
    uint64_t size = 0;
    // The rows the conversion wrote, in bytes from the image start, and the image they came from.
    uint64_t begin = 0, end = 0;
    uint64_t sourceKey = 0;
    // Which write-back asked for the conversion (0: none, read in order); cleared once read.
    uint64_t tag = 0;
};

class FramebufferChanges {
public:
    // At the start of a frame: the latest upload becomes the first record, the previous input of
    // the next frame's first compare.
    void reset();
    // Uploads `rows` rows of console-order `bytes` (rows x row bytes) starting at image row
    // `rowStart` and writes them into `destination`: only the pixels that differ from the previous
    // upload, or every pixel when `skipCompare`, on a frame's first upload, or when the previous
    // upload had another shape. Returns the changed pixels (rows x width when every pixel was
    // written, without waiting for the GPU); 0 when nothing could be recorded.
    uint32_t upload(CommandWorker& worker, const ChangeDestination& destination, uint32_t width, uint32_t rows,
                    uint32_t rowStart, uint32_t siz, uint32_t fmt, const uint8_t* bytes, bool skipCompare,
                    const ShaderLibrary& library);
    // Records the conversion of target rows [rowStart, rowEnd) into console pixels and their copy
    // into a readback buffer. A target drawn above the console's resolution gives each pixel the
    // texel under its centre. `tag` names the write-back the conversion is for (0: none).
    void readTarget(CommandWorker& worker, RenderTarget& target, uint32_t width, uint32_t rowStart, uint32_t rowEnd,
                    uint32_t siz, uint32_t fmt, uint32_t ditherPattern, uint32_t ditherSeed,
                    const ShaderLibrary& library, uint64_t tag = 0);
    // After the worker's list has run: the conversion's rows [rowStart, rowEnd) as console bytes
    // into `out` (rows x row bytes), with the key of the target they were read from; false when no
    // such conversion is waiting. Without a tag the conversions are read in the order recorded;
    // with one, the conversion recorded with that tag.
    bool copyReadback(uint32_t width, uint32_t siz, uint32_t rowStart, uint32_t rowEnd, std::vector<uint8_t>& out,
                      uint64_t& sourceKey, uint64_t tag = 0);
    // Forgets every conversion recorded, read or not.
    void clearReadbacks() {
        readbackCount = 0;
        readbackCursor = 0;
    }
    // After console bytes were written back into RDRAM: the last upload no longer matches RDRAM,
    // and these bytes become the previous input of the next upload of their shape.
    void rememberWrittenBack(const uint8_t* bytes, size_t count, const ChangeBuffer::Shape& shape);

    std::unique_ptr<ostrel::RenderBuffer> countBuffer;
    std::unique_ptr<ostrel::RenderBuffer> countReadback;
    std::unique_ptr<FramebufferClearChangesDescriptorSet> countClearSet;
    std::vector<ChangeBuffer> uploads;
    std::vector<ReadbackRecord> readbacks;
    uint32_t uploadCount = 0;
    uint32_t readbackCount = 0;
    uint32_t readbackCursor = 0;
    std::vector<uint8_t> writtenBack;
    ChangeBuffer::Shape writtenBackShape;

private:
    // Uploads `writtenBack` as the record before the next one; false when it could not.
    bool stageWrittenBack(ostrel::RenderDevice& device, ostrel::RenderCommandList& list, uint32_t len);
    bool ensureCounter(ostrel::RenderDevice& device);
    // Grows `record` to `bytes`, with its upload buffer; false when the device failed.
    static bool ensureData(ostrel::RenderDevice& device, ChangeBuffer& record, uint32_t bytes);
};

class Framebuffer {
public:
    Framebuffer() = default;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    uint32_t imageRowBytes(uint32_t pixels) const { return (pixels << siz) / 2; }
    bool overlaps(uint64_t start, uint64_t end) const { return start < addressEnd && address < end; }
    void resetDrawRect() {
        lastUseKind = 0;
        drawRect = FixedRect{};
    }
    bool lastUsedAsOtherKind(uint32_t kind) const { return lastUseKind != 0 && lastUseKind != kind; }
    void clearChangeFlags() { changeFlags[0] = changeFlags[1] = changeFlags[2] = false; }
    void addDitherCounts(const int32_t counts[4]);
    // Index of the largest dither count, the first on ties.
    uint32_t dominantDitherMode() const;
    // A GPU draw covering `bytes` of the image: the hashed extent grows to it, and the bytes
    // refreshed from RDRAM shrink by it (not below 0).
    void noteGpuDraw(uint64_t bytes) {
        maxDrawnBytes = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(maxDrawnBytes, bytes), UINT32_MAX));
        remainingBytes = bytes >= remainingBytes ? 0 : remainingBytes - static_cast<uint32_t>(bytes);
    }

    // RDRAM rows [rowStart, rowStart + rows) into the target's change textures, then drawn over
    // the target. Returns the changed pixels.
    uint32_t copyRamToTarget(CommandWorker& worker, RenderTarget& target, const uint8_t* rdram, size_t rdramSize,
                             uint32_t rowStart, uint32_t rows, uint32_t fmt, bool skipCompare,
                             const ShaderLibrary& library);
    // Console-order `bytes` of `rows` rows written whole into a pooled texture (depth kind when
    // `kind` is 2); null when nothing was written.
    TexturePool::PooledTexture* copyRamToPooledTexture(CommandWorker& worker, TexturePool& pool, uint32_t kind,
                                                       uint32_t fmt, const uint8_t* bytes, uint32_t rows,
                                                       const ShaderLibrary& library);
    // The same from the snapshot of the row start's address taken at or before pair `pairIndex`;
    // null when there is none or it is too short.
    TexturePool::PooledTexture* copySnapshotToPooledTexture(CommandWorker& worker, const RamSnapshots& snapshots,
                                                            TexturePool& pool, uint32_t kind, uint32_t fmt,
                                                            uint32_t pairIndex, uint32_t rowStart, uint32_t rowCount,
                                                            const ShaderLibrary& library);
    // Records the conversion of target rows [rowStart, rowEnd) back into console pixels.
    void readTargetToBuffer(CommandWorker& worker, RenderTarget& target, uint32_t targetWidth, uint32_t rowStart,
                            uint32_t rowEnd, uint32_t fmt, uint32_t ditherSeed, const ShaderLibrary& library,
                            uint64_t tag = 0);
    // Copies the next finished conversion's rows into RDRAM at the image's address.
    void writeRowsToRam(uint8_t* rdram, size_t rdramSize, uint32_t targetWidth, uint32_t rowStart, uint32_t rowEnd);

    // The dither pattern a copy of the image is read back with: its dominant dither mode.
    uint32_t ditherPattern() const { return dominantDitherMode(); }
    // The change flags the framebuffer manager sets when it registers or tracks the image.
    enum ChangeFlag : uint32_t { WidthChanged = 0, SizChanged = 1, Overwritten = 2 };
    bool widthChanged() const { return changeFlags[WidthChanged]; }
    bool sizChanged() const { return changeFlags[SizChanged]; }
    bool overwritten() const { return changeFlags[Overwritten]; }

    uint32_t address = 0;
    uint32_t addressEnd = 0; // address + imageRowBytes(width) * height, again at each registration
    uint32_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0; // the height of the current extent: the frame's largest
    // The largest height registered since the frame's use marks were reset; 0: not drawn this frame.
    uint32_t frameMaxHeight = 0;
    // The largest height registered since the width or pixel size last changed.
    uint32_t maxHeight = 0;
    uint32_t ramRowsLoaded = 0; // 0 forces a full reload; a width or pixel-size change sets it
    FramebufferChanges changes;
    std::vector<uint8_t> ramBytes; // console-order staging copy
    FixedRect drawRect;
    uint32_t lastFormat = 0; // 5 for a depth image
    uint32_t lastUseKind = 0;
    // The manager's write counter when the RDP last drew into the image.
    uint64_t lastUseTime = 0;
    // Bytes refreshed from RDRAM; each GPU draw of the image takes its byte extent off, down to 0.
    uint32_t remainingBytes = 0;
    // The largest byte extent ever drawn: the length hashed in RDRAM.
    uint32_t maxDrawnBytes = 0;
    // XXH3-64 of RDRAM [address, address + maxDrawnBytes), and whether it was taken after the last
    // GPU write.
    uint64_t ramHash = 0;
    bool ramHashValid = false;
    // The present thread's mark on its own records: the image was presented as the latest
    // workload's drawing. Cleared with the frame's use.
    bool presented = false;
    int32_t ditherCounts[4] = {};
    // Tile-copy ids by the hash of the tile they copy; valid only for the manager's frame counter
    // and the write time stored beside them.
    std::unordered_map<uint64_t, uint64_t> tileCopyIds;
    uint64_t tileCopyIdsFrame = 0;
    uint64_t tileCopyIdsTimestamp = 0;
    // Set by `get` (width, pixel size) and when another image's drawing covered part of this one.
    bool changeFlags[3] = {};
    // A tile copy of this image also grows the depth target of the same address.
    bool growDepthTarget = false;

private:
    // Fills `ramBytes` with `rows` rows from `rowStart` in console order; their byte count.
    size_t loadRows(const uint8_t* rdram, size_t rdramSize, uint32_t rowStart, uint32_t rows);
};

} // namespace Lumo
