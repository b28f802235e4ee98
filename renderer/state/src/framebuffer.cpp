/*
 * Moves framebuffer images between emulated RDRAM and GPU textures in both directions. On the way
 * in, rows are put into console byte order, uploaded and, where possible, compared on the GPU with
 * the previous upload, so that pixels the CPU did not touch keep their rendered contents. On the
 * way out, a compute pass converts a render target into one word per pixel, and the rows are
 * packed and stored in RDRAM after the command list has run. Rows written back are remembered as
 * the next comparison's baseline. Upload and readback records are reused across resets, and their
 * order links recording calls to later reads.
 */
#include "lumo/framebuffer.h"

#include <algorithm>
#include <cstring>

namespace Lumo {

using namespace ostrel;

// Shifting by siz and halving gives 4, 8, 16 or 32 bits per pixel: 320 by 240 at siz 2 is 240 rows
// of 640 bytes, 153600 in total. At siz 0 an odd width loses its last half byte.
uint64_t framebufferBytes(uint32_t width, uint32_t rows, uint32_t siz) {
    return uint64_t(rows) * ((uint64_t(width) << std::min(siz, 3u)) / 2);
}

RenderFormat framebufferViewFormat(uint32_t siz) {
    switch (siz) {
    case 0:
    // 4-bit pixels are viewed as bytes, two pixels to an element.
    case 1: return RenderFormat::R8_UINT;
    case 2: return RenderFormat::R16_UINT;
    case 3: return RenderFormat::R32_UINT;
    default: return RenderFormat::UNKNOWN;
    }
}

// Fills out with count bytes as the console would see them; addresses past the end of RDRAM read
// as zero. Reversing a host-order word gives the same bytes as reading each address XOR 3, so the
// fast and slow paths agree.
void readRdramConsoleOrder(const uint8_t* rdram, size_t rdramSize, uint32_t address, uint8_t* out, size_t count) {
    size_t i = 0;
    if ((address & 3) == 0) {
        // Whole words in blocks of 32 bytes, then word by word: each host-order word reversed.
        const size_t words = address < rdramSize ? std::min(count, rdramSize - address) / 4 : 0;
        const uint8_t* source = rdram + address;
        size_t w = 0;
        for (; w + 8 <= words; w += 8) {
            for (size_t k = 0; k < 8; k++) {
                uint32_t word;
                std::memcpy(&word, source + (w + k) * 4, 4);
                word = __builtin_bswap32(word);
                std::memcpy(out + (w + k) * 4, &word, 4);
            }
        }
        for (; w < words; w++) {
            uint32_t word;
            std::memcpy(&word, source + w * 4, 4);
            word = __builtin_bswap32(word);
            std::memcpy(out + w * 4, &word, 4);
        }
        i = words * 4;
    }
    // Takes the tail, or the entire range if the start is unaligned. From address 2, three bytes
    // come from indices 1, 0 and 7.
    for (; i < count; i++) {
        const uint64_t at = uint64_t(address) + i;
        out[i] = at < rdramSize ? rdram[at ^ 3] : 0;
    }
}

// The inverse of readRdramConsoleOrder, with bytes that fall past the end of RDRAM dropped.
void writeRdramConsoleOrder(uint8_t* rdram, size_t rdramSize, uint32_t address, const uint8_t* bytes, size_t count) {
    size_t i = 0;
    if ((address & 3) == 0) {
        const size_t words = address < rdramSize ? std::min(count, rdramSize - address) / 4 : 0;
        uint8_t* target = rdram + address;
        for (size_t w = 0; w < words; w++) {
            uint32_t word;
            std::memcpy(&word, bytes + w * 4, 4);
            word = __builtin_bswap32(word);
            std::memcpy(target + w * 4, &word, 4);
        }
        i = words * 4;
    }
    // What is left (fewer than 4 bytes, or an unaligned start) byte by byte at address XOR 3.
    for (; i < count; i++) {
        const uint64_t at = uint64_t(address) + i;
        if (at < rdramSize) rdram[at ^ 3] = bytes[i];
    }
}

namespace {

// The upload buffer's first `len` bytes into the data buffer, ready for the compute passes.
void recordDataCopy(RenderCommandList& list, ChangeBuffer& record, uint32_t len) {
    // The GPU reads the upload buffer when the list runs, not when the copy is recorded, so
    // uploads sharing a list need separate records.
    RenderBufferBarrier toCopy{record.dataBuffer.get(), RenderBufferAccess::WRITE};
    list.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    list.copyBufferRegion({record.dataBuffer.get(), 0}, {record.uploadBuffer.get(), 0}, len);
    RenderBufferBarrier toRead{record.dataBuffer.get(), RenderBufferAccess::READ};
    list.barriers(RenderBarrierStage::COMPUTE, &toRead, 1, nullptr, 0);
}

} // namespace

// The texture generation serves as the image's identity in comparisons. An empty target gets 0,
// which upload treats as an image that cannot be compared.
ChangeDestination ChangeDestination::of(RenderTarget& target) {
    return {target.changesTexture.get(),
            target.changesMaskTexture.get(),
            target.changesWriteSet != nullptr ? target.changesWriteSet->get() : nullptr,
            target.changesWidth,
            target.changesHeight,
            target.isEmpty() ? 0 : target.textureGeneration};
}

ChangeDestination ChangeDestination::of(TexturePool::PooledTexture& texture) {
    return {texture.texture.get(),
            texture.maskTexture.get(),
            texture.writeSet != nullptr ? texture.writeSet->get() : nullptr,
            texture.width,
            texture.height,
            0};
}

// Keeps the newest upload as the baseline for the next comparison by moving it to slot 0: after
// three uploads, the third is kept and the next one takes slot 1. The other records keep their
// buffers for reuse, so the GPU must have finished with the lists that used them.
void FramebufferChanges::reset() {
    if (uploadCount > 1) {
        std::swap(uploads.front(), uploads[uploadCount - 1]);
        uploadCount = 1;
    }
    readbackCount = 0;
    readbackCursor = 0;
}

// Creates whatever is still absent, so a failed creation is tried again on the next call. The
// counter lives in GPU memory and needs a separate readback buffer for the CPU to see it.
bool FramebufferChanges::ensureCounter(RenderDevice& device) {
    if (countBuffer == nullptr) {
        countBuffer = device.createBuffer(
            {4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS, false});
    }
    if (countReadback == nullptr) {
        countReadback = device.createBuffer({4, RenderHeapType::READBACK, RenderBufferFlag::NONE, false});
    }
    if (countClearSet == nullptr && countBuffer != nullptr) {
        countClearSet = std::make_unique<FramebufferClearChangesDescriptorSet>(&device);
        if (RenderDescriptorSet* set = countClearSet->get()) {
            set->setBuffer(countClearSet->gOutputCount, countBuffer.get(), 4, nullptr, nullptr);
        } else {
            countClearSet.reset();
        }
    }
    return countBuffer != nullptr && countReadback != nullptr && countClearSet != nullptr;
}

// Makes the record hold at least the given number of bytes; buffers grow and never shrink here.
// False means the record cannot be used for this upload.
bool FramebufferChanges::ensureData(RenderDevice& device, ChangeBuffer& record, uint32_t bytes) {
    if (record.size < bytes || record.dataBuffer == nullptr) {
        // The set and views refer to the old data buffer, so they go before it is replaced. The
        // size code 0xFF matches no real siz and forces new views, and the cleared shape stops
        // later comparisons with contents that are gone.
        record.compareSet.reset();
        record.compareView.reset();
        record.previousView.reset();
        record.writeView.reset();
        record.uploadBuffer.reset();
        record.compareViewSiz = record.previousViewSiz = record.writeViewSiz = 0xFF;
        record.shape = {};
        record.size = std::max(bytes, record.size);
        record.dataBuffer = device.createBuffer(
            {record.size, RenderHeapType::DEFAULT,
             RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::UNORDERED_ACCESS, false});
        if (record.dataBuffer == nullptr) {
            record.size = 0;
            return false;
        }
    }
    if (record.uploadBuffer == nullptr) {
        record.uploadBuffer = device.createBuffer({record.size, RenderHeapType::UPLOAD, RenderBufferFlag::NONE, false});
    }
    return record.uploadBuffer != nullptr;
}

// Returns how many pixels were written to the change texture, or 0 when nothing changed or the
// upload could not be made. A full write is just recorded, while a comparison submits the list and
// waits for the count. The bytes must cover framebufferBytes(width, rows, siz), as that much is
// copied.
uint32_t FramebufferChanges::upload(CommandWorker& worker, const ChangeDestination& destination, uint32_t width,
                                    uint32_t rows, uint32_t rowStart, uint32_t siz, uint32_t fmt, const uint8_t* bytes,
                                    bool skipCompare, const ShaderLibrary& library) {
    RenderDevice* device = worker.workerDevice();
    RenderCommandList* list = worker.workerCommandList();
    const uint64_t wanted = framebufferBytes(width, rows, siz);
    const RenderFormat viewFormat = framebufferViewFormat(siz);
    // The change passes write pixel (x, y) of the destination: it must hold the whole upload.
    if (device == nullptr || list == nullptr || wanted == 0 || wanted > UINT32_MAX || bytes == nullptr ||
        viewFormat == RenderFormat::UNKNOWN || destination.writeSet == nullptr || destination.texture == nullptr ||
        destination.maskTexture == nullptr || width > destination.width || rows > destination.height ||
        library.fbChangesDecode.pipeline == nullptr || !ensureCounter(*device)) {
        return 0;
    }
    const uint32_t len = uint32_t(wanted);
    const ChangeBuffer::Shape shape{true, len, width, siz, rowStart, destination.key};
    // The rows last written back stand in for the previous upload. They must be staged before this
    // upload takes its slot, so that they land directly in front of it. They serve one upload at
    // most, since the shape is cleared whether or not it matched.
    if (writtenBackShape.valid) {
        if (!skipCompare && writtenBackShape == shape && shape.destination != 0) {
            stageWrittenBack(*device, *list, len);
        }
        writtenBackShape = {};
    }
    // With no earlier record there is nothing to compare against; a successful staging above has
    // already raised the count.
    if (uploadCount == 0) {
        skipCompare = true;
    }
    // Resizing may move the records, so references and pointers into the vector are taken after
    // it.
    if (uploads.size() <= uploadCount) {
        uploads.resize(uploadCount + 1);
    }
    const uint32_t index = uploadCount++;
    ChangeBuffer& record = uploads[index];
    if (!ensureData(*device, record, len)) {
        return 0;
    }
    // A record reused for another pixel size needs a view of the new format, and the set that
    // names the old view goes with it.
    if (record.compareView == nullptr || record.compareViewSiz != siz) {
        record.compareSet.reset();
        record.compareView = record.dataBuffer->createBufferFormattedView(viewFormat);
        record.compareViewSiz = uint8_t(siz);
    }

    // The previous upload is compared only when it holds the same rows of the same image shape,
    // drawn into the same image: a compare against another shape would read past its buffer or
    // compare other rows, and against another image would keep pixels this one never received.
    ChangeBuffer* previous = index > 0 ? &uploads[index - 1] : nullptr;
    // Shape equality covers byte count, width, pixel size, first row and destination, so the same
    // rows drawn into a recreated texture are written in full.
    if (previous == nullptr || previous->dataBuffer == nullptr || !(previous->shape == shape) ||
        shape.destination == 0 || library.fbChangesDetect.pipeline == nullptr ||
        library.fbChangesClear.pipeline == nullptr) {
        skipCompare = true;
    }
    if (record.compareSet == nullptr) {
        record.compareSet = std::make_unique<FramebufferChangesInputDescriptorSet>(device);
    }
    RenderDescriptorSet* compareSet = record.compareSet->get();
    if (compareSet == nullptr || record.compareView == nullptr) {
        record.compareSet.reset();
        record.shape = {};
        return 0;
    }
    compareSet->setBuffer(record.compareSet->gNewInput, record.dataBuffer.get(), len, nullptr,
                          record.compareView.get());
    compareSet->setBuffer(record.compareSet->gOutputCount, countBuffer.get(), 4, nullptr, nullptr);
    if (!skipCompare) {
        const RenderBufferFormattedView* previousView = nullptr;
        // The previous record normally has a view in this format from its own upload. One filled
        // by stageWrittenBack may have none, so a separate view is made for it and cached.
        if (previous->compareViewSiz == siz && previous->compareView != nullptr) {
            previousView = previous->compareView.get();
        } else {
            if (previous->previousView == nullptr || previous->previousViewSiz != siz) {
                previous->previousView = previous->dataBuffer->createBufferFormattedView(viewFormat);
                previous->previousViewSiz = uint8_t(siz);
            }
            previousView = previous->previousView.get();
        }
        if (previousView != nullptr) {
            compareSet->setBuffer(record.compareSet->gCurInput, previous->dataBuffer.get(), len, nullptr, previousView);
        } else {
            skipCompare = true;
        }
    }
    if (skipCompare) {
        // The binding must still name a buffer of this format; the write-all pass never reads it.
        compareSet->setBuffer(record.compareSet->gCurInput, record.dataBuffer.get(), len, nullptr,
                              record.compareView.get());
    }

    // If mapping fails, clearing the shape prevents the next upload from comparing with whatever
    // the record held before.
    void* mapped = record.uploadBuffer->map();
    if (mapped == nullptr) {
        record.shape = {};
        return 0;
    }
    std::memcpy(mapped, bytes, len);
    record.uploadBuffer->unmap();

    // The detect pass adds to the counter, so it is zeroed on the GPU first. The second barrier
    // makes that zero visible before counting starts.
    if (!skipCompare) {
        RenderBufferBarrier counter{countBuffer.get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, &counter, 1, nullptr, 0);
        list->setPipeline(library.fbChangesClear.pipeline.get());
        list->setComputePipelineLayout(library.fbChangesClear.pipelineLayout.get());
        list->setComputeDescriptorSet(countClearSet->get(), 0);
        list->dispatch(1, 1, 1);
        list->barriers(RenderBarrierStage::COMPUTE, &counter, 1, nullptr, 0);
    }
    recordDataCopy(*list, record, len);
    // From here the record describes real contents and can act as the baseline for the following
    // upload.
    record.shape = shape;

    const FbCommonCB cb{{0, 0}, {width, rows}, fmt, siz, 0, 0, library.usesHDR ? 1u : 0u};
    RenderBufferBarrier counter{countBuffer.get(), RenderBufferAccess::WRITE};
    RenderTextureBarrier toWrite[] = {{destination.texture, RenderTextureLayout::GENERAL},
                                      {destination.maskTexture, RenderTextureLayout::GENERAL}};
    // Storage writes need the general layout; after the dispatch both textures return to the
    // shader-read layout for their later use.
    list->barriers(RenderBarrierStage::COMPUTE, &counter, 1, toWrite, 2);
    // The decode pass writes every pixel, while the detect pass writes and counts those that
    // differ from the previous upload.
    const ShaderRecord& pass = skipCompare ? library.fbChangesDecode : library.fbChangesDetect;
    list->setPipeline(pass.pipeline.get());
    list->setComputePipelineLayout(pass.pipelineLayout.get());
    list->setComputePushConstants(0, &cb, 0, sizeof(cb));
    list->setComputeDescriptorSet(compareSet, 0);
    list->setComputeDescriptorSet(destination.writeSet, 1);
    // Groups cover 8 by 8 pixels, rounded up: 320 by 240 takes 40 by 30 groups, and a width of 321
    // takes 41 across.
    list->dispatch((width + 7) / 8, (rows + 7) / 8, 1);
    RenderBufferBarrier counterToRead{countBuffer.get(), RenderBufferAccess::READ};
    RenderTextureBarrier toUse[] = {{destination.texture, RenderTextureLayout::SHADER_READ},
                                    {destination.maskTexture, RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY,
                   &counterToRead, 1, toUse, 2);

    // A full write has a known count, so the list stays open and no wait is needed.
    if (skipCompare) {
        return uint32_t(std::min<uint64_t>(uint64_t(rows) * width, UINT32_MAX));
    }
    list->copyBufferRegion({countReadback.get(), 0}, {countBuffer.get(), 0}, 4);
    // The count exists on the CPU side only after the copy has run. This also submits everything
    // recorded in the list before this call.
    worker.executeAndWait();
    uint32_t changed = 0;
    if (const void* count = countReadback->map()) {
        std::memcpy(&changed, count, 4);
        countReadback->unmap();
    }
    return changed;
}

// The last upload no longer describes RDRAM once these rows are stored, so its shape is cleared.
// If the next upload has a different shape, it is then written in full rather than compared with
// outdated bytes.
void FramebufferChanges::rememberWrittenBack(const uint8_t* bytes, size_t count, const ChangeBuffer::Shape& shape) {
    if (uploadCount > 0) {
        uploads[uploadCount - 1].shape = {};
    }
    writtenBack.assign(bytes, bytes + count);
    // The byte count in the shape is 32 bits wide, so a larger size would not match and the rows
    // are then not used as a baseline.
    writtenBackShape = shape.bytes == count ? shape : ChangeBuffer::Shape{};
}

// Fills the next record with the remembered rows as though they had been uploaded, but without
// writing any texture. The record counts only after every step has succeeded, so a failure leaves
// the sequence of uploads unchanged.
bool FramebufferChanges::stageWrittenBack(RenderDevice& device, RenderCommandList& list, uint32_t len) {
    if (writtenBack.size() < len) {
        return false;
    }
    if (uploads.size() <= uploadCount) {
        uploads.resize(uploadCount + 1);
    }
    ChangeBuffer& record = uploads[uploadCount];
    if (!ensureData(device, record, len)) {
        return false;
    }
    void* mapped = record.uploadBuffer->map();
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(mapped, writtenBack.data(), len);
    record.uploadBuffer->unmap();
    recordDataCopy(list, record, len);
    // Carrying over the written-back shape lets upload's ordinary comparison accept this record as
    // its previous one.
    record.shape = writtenBackShape;
    uploadCount++;
    return true;
}

// Records the conversion of rows rowStart up to, but not including, rowEnd and a copy to
// CPU-readable memory. The result can be read with copyReadback once the worker's list has been
// executed. Calls that fail the first checks take no record.
void FramebufferChanges::readTarget(CommandWorker& worker, RenderTarget& target, uint32_t width, uint32_t rowStart,
                                    uint32_t rowEnd, uint32_t siz, uint32_t fmt, uint32_t ditherPattern,
                                    uint32_t ditherSeed, const ShaderLibrary& library, uint64_t tag) {
    RenderDevice* device = worker.workerDevice();
    RenderCommandList* list = worker.workerCommandList();
    const bool depth = fmt == 5;
    // Depth with several samples and no resolved texture needs the pass that reads a multisampled
    // source.
    const ShaderRecord& pass =
        depth ? (target.multisampling.sampleCount >= 2 && target.resolvedTexture == nullptr ? library.fbWriteDepthMS
                                                                                            : library.fbWriteDepth)
              : library.fbWriteColor;
    // The pass writes one 32-bit word per pixel, indexed from the image's first row.
    const uint64_t words = uint64_t(width) * rowEnd;
    if (device == nullptr || list == nullptr || target.isEmpty() || rowEnd <= rowStart || width == 0 ||
        words * 4 > UINT32_MAX || siz > 3 || pass.pipeline == nullptr) {
        return;
    }
    const uint32_t len = uint32_t(words * 4);
    if (readbacks.size() <= readbackCount) {
        readbacks.resize(readbackCount + 1);
    }
    ReadbackRecord& record = readbacks[readbackCount];
    // The record is claimed with an empty byte range before the steps that can fail. Such a
    // failure still uses up its place in the order, and no pixels can be read from it.
    record.begin = record.end = 0;
    record.tag = tag;
    readbackCount++;

    // Resolving comes before the texture is bound, so that the pass reads current contents.
    target.resolveTarget(worker);
    // The set is built once and kept on the target with the texture it had then, so whoever
    // replaces that texture must also drop the set.
    if (target.writeBackSet == nullptr) {
        target.writeBackSet = std::make_unique<FramebufferWriteInputDescriptorSet>(device);
        if (RenderDescriptorSet* set = target.writeBackSet->get()) {
            set->setTexture(target.writeBackSet->gInput, target.getShaderTexture(), RenderTextureLayout::SHADER_READ,
                            nullptr);
        }
    }
    if (target.writeBackSet->get() == nullptr) {
        return;
    }

    // Each conversion has its own output and readback buffers, grown as needed.
    if (record.size < len || record.readbackBuffer == nullptr || record.outputBuffer == nullptr) {
        // The output set and view name the old buffer and are released before it is replaced.
        record.outputSet.reset();
        record.outputView.reset();
        record.size = std::max<uint64_t>(len, record.size);
        record.outputBuffer = device->createBuffer(
            {record.size, RenderHeapType::DEFAULT,
             RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::UNORDERED_ACCESS, false});
        record.readbackBuffer =
            device->createBuffer({record.size, RenderHeapType::READBACK, RenderBufferFlag::NONE, false});
        if (record.outputBuffer == nullptr || record.readbackBuffer == nullptr) {
            record.size = 0;
            return;
        }
        record.outputView = record.outputBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
    }
    // A set that could not be allocated is dropped below, which lets a later call try again.
    if (record.outputSet == nullptr) {
        record.outputSet = std::make_unique<FramebufferWriteOutputDescriptorSet>(device);
        if (RenderDescriptorSet* set = record.outputSet->get()) {
            set->setBuffer(record.outputSet->gOutput, record.outputBuffer.get(), record.size, nullptr,
                           record.outputView.get());
        }
    }
    if (record.outputSet->get() == nullptr || record.outputView == nullptr) {
        record.outputSet.reset();
        return;
    }

    // The offset and size limit the pass to the requested rows, though its output is still indexed
    // from row 0.
    FbCommonCB cb{{0, rowStart}, {width, rowEnd - rowStart}, fmt, siz, ditherPattern,
                  ditherSeed,    library.usesHDR ? 1u : 0u};
    // A target drawn at another scale is read texel by texel under the console's pixels.
    const float sx = target.resolutionScale.x, sy = target.resolutionScale.y;
    if (sx > 0.0f && sy > 0.0f && (sx != 1.0f || sy != 1.0f)) {
        cb.sourceScale[0] = sx;
        cb.sourceScale[1] = sy;
    }
    RenderBufferBarrier toWrite{record.outputBuffer.get(), RenderBufferAccess::WRITE};
    RenderTextureBarrier toRead{target.getShaderTexture(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, &toRead, 1);
    list->setPipeline(pass.pipeline.get());
    list->setComputePipelineLayout(pass.pipelineLayout.get());
    list->setComputePushConstants(0, &cb, 0, sizeof(cb));
    list->setComputeDescriptorSet(record.outputSet->get(), 0);
    list->setComputeDescriptorSet(target.writeBackSet->get(), 1);
    list->dispatch((width + 7) / 8, (rowEnd - rowStart + 7) / 8, 1);
    RenderBufferBarrier toCopy{record.outputBuffer.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    // Offsets are the same in both buffers. For width 320 and rows 10 to 20, begin is 12800 and
    // len is 25600, so 12800 bytes are copied and the unused front part is skipped.
    const uint64_t begin = uint64_t(width) * rowStart * 4;
    list->copyBufferRegion({record.readbackBuffer.get(), begin}, {record.outputBuffer.get(), begin}, len - begin);
    record.begin = begin;
    record.end = len;
    // Stored now because the target may have a new texture by the time the rows are read.
    record.sourceKey = target.textureGeneration;
}

// A nonzero tag selects the first record carrying it, without moving the cursor; tag 0 takes the
// next record in recording order. The width must be the one given to readTarget, because it is not
// stored and the byte offsets depend on it. The list holding the conversion must have finished.
bool FramebufferChanges::copyReadback(uint32_t width, uint32_t siz, uint32_t rowStart, uint32_t rowEnd,
                                      std::vector<uint8_t>& out, uint64_t& sourceKey, uint64_t tag) {
    const uint32_t recorded = std::min<uint32_t>(readbackCount, uint32_t(readbacks.size()));
    ReadbackRecord* found = nullptr;
    if (tag != 0) {
        for (uint32_t i = 0; i < recorded && found == nullptr; i++) {
            if (readbacks[i].tag == tag) found = &readbacks[i];
        }
    } else if (readbackCursor < recorded) {
        found = &readbacks[readbackCursor++];
    }
    if (found == nullptr) {
        return false;
    }
    ReadbackRecord& record = *found;
    // Clearing the tag makes a tagged result readable once, even if the checks below refuse it.
    record.tag = 0;
    const uint64_t begin = uint64_t(width) * rowStart * 4, end = uint64_t(width) * rowEnd * 4;
    // Only rows this conversion wrote; 4-bit images are not written back.
    if (record.readbackBuffer == nullptr || rowEnd <= rowStart || begin < record.begin || end > record.end ||
        siz == 0 || siz > 3) {
        return false;
    }
    const auto* mapped = static_cast<const uint8_t*>(record.readbackBuffer->map());
    if (mapped == nullptr) {
        return false;
    }
    // Each word holds one pixel in the console's byte order in its first bytes.
    const uint32_t pixelBytes = 1u << (siz - 1);
    const uint64_t pixels = uint64_t(width) * (rowEnd - rowStart);
    out.resize(pixels * pixelBytes);
    for (uint64_t i = 0; i < pixels; i++) {
        // Packs the pixels tightly: at siz 2, the first two bytes of each four-byte word are kept.
        std::memcpy(out.data() + i * pixelBytes, mapped + begin + i * 4, pixelBytes);
    }
    record.readbackBuffer->unmap();
    sourceKey = record.sourceKey;
    return true;
}

void Framebuffer::addDitherCounts(const int32_t counts[4]) {
    for (int i = 0; i < 4; i++) ditherCounts[i] += counts[i];
}

// Ties go to the lower mode, so counts of 3, 7, 7 and 1 give mode 1, and counts that are all zero
// give mode 0.
uint32_t Framebuffer::dominantDitherMode() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; i++) {
        if (ditherCounts[i] > ditherCounts[best]) best = i;
    }
    return best;
}

// Returns the number of bytes loaded, or 0 for an empty or unaddressable range. Callers need this
// count because ramBytes never shrinks here and may be longer than the current rows.
size_t Framebuffer::loadRows(const uint8_t* rdram, size_t rdramSize, uint32_t rowStart, uint32_t rows) {
    const uint64_t n = framebufferBytes(width, rows, siz);
    const uint64_t start = uint64_t(address) + uint64_t(rowStart) * imageRowBytes(width);
    if (n == 0 || n > UINT32_MAX || start > UINT32_MAX) {
        return 0;
    }
    if (ramBytes.size() < n) {
        ramBytes.resize(n, 0);
    }
    readRdramConsoleOrder(rdram, rdramSize, uint32_t(start), ramBytes.data(), n);
    return n;
}

// Returns the number of pixels that changed, and leaves the target untouched when there are none
// or a step fails.
uint32_t Framebuffer::copyRamToTarget(CommandWorker& worker, RenderTarget& target, const uint8_t* rdram,
                                      size_t rdramSize, uint32_t rowStart, uint32_t rows, uint32_t fmt,
                                      bool skipCompare, const ShaderLibrary& library) {
    RenderDevice* device = worker.workerDevice();
    // The change textures must exist at this size before ChangeDestination::of takes raw pointers
    // to them below.
    if (device == nullptr || target.isEmpty() || loadRows(rdram, rdramSize, rowStart, rows) == 0 ||
        !target.ensureChangeTextures(*device, width, rows)) {
        return 0;
    }
    const uint32_t changed = changes.upload(worker, ChangeDestination::of(target), width, rows, rowStart, siz, fmt,
                                            ramBytes.data(), skipCompare, library);
    // The upload writes to the change textures, not to the target itself; this second step brings
    // the marked pixels into the target.
    if (changed > 0) {
        target.copyFromOwnChanges(worker, width, rows, rowStart, library);
    }
    return changed;
}

// Kind 2 asks for a depth texture and other kinds for a colour one. The bytes must already be in
// console order and cover all the rows at this framebuffer's width and pixel size.
TexturePool::PooledTexture* Framebuffer::copyRamToPooledTexture(CommandWorker& worker, TexturePool& pool, uint32_t kind,
                                                                uint32_t fmt, const uint8_t* bytes, uint32_t rows,
                                                                const ShaderLibrary& library) {
    if (rows == 0 || width == 0 || bytes == nullptr) {
        return nullptr;
    }
    TexturePool::PooledTexture* texture = pool.acquire(
        worker.workerDevice(), kind == 2 ? TexturePool::Depth : TexturePool::Color, width, rows, library.usesHDR);
    if (texture == nullptr) {
        return nullptr;
    }
    // A pooled texture is written whole, never compared.
    changes.upload(worker, ChangeDestination::of(*texture), width, rows, 0, siz, fmt, bytes, true, library);
    return texture;
}

// Works like copyRamToPooledTexture, but takes the rows from the snapshot stored for this pair at
// exactly the first row's address. It returns null when no snapshot matches or it is too short.
TexturePool::PooledTexture* Framebuffer::copySnapshotToPooledTexture(CommandWorker& worker,
                                                                     const RamSnapshots& snapshots, TexturePool& pool,
                                                                     uint32_t kind, uint32_t fmt, uint32_t pairIndex,
                                                                     uint32_t rowStart, uint32_t rowCount,
                                                                     const ShaderLibrary& library) {
    const uint64_t start = uint64_t(address) + uint64_t(rowStart) * imageRowBytes(width);
    if (start > UINT32_MAX) {
        return nullptr;
    }
    const RamSnapshots::Entry* entry = snapshots.find(pairIndex, uint32_t(start));
    const uint64_t n = framebufferBytes(width, rowCount, siz);
    // A snapshot shorter than the rows asked for would be read past its end.
    if (entry == nullptr || n == 0 || entry->size < n) {
        return nullptr;
    }
    if (ramBytes.size() < n) {
        ramBytes.resize(n, 0);
    }
    // Snapshots hold RDRAM as it is, host-order words from a word-aligned start.
    readRdramConsoleOrder(snapshots.data(*entry) - (start & 3), entry->size + (start & 3), uint32_t(start & 3),
                          ramBytes.data(), n);
    return copyRamToPooledTexture(worker, pool, kind, fmt, ramBytes.data(), rowCount, library);
}

// Only records the work, using the dither mode seen most often so far; writeRowsToRam delivers the
// rows after the list has run.
void Framebuffer::readTargetToBuffer(CommandWorker& worker, RenderTarget& target, uint32_t targetWidth,
                                     uint32_t rowStart, uint32_t rowEnd, uint32_t fmt, uint32_t ditherSeed,
                                     const ShaderLibrary& library, uint64_t tag) {
    changes.readTarget(worker, target, targetWidth, rowStart, rowEnd, siz, fmt, dominantDitherMode(), ditherSeed,
                       library, tag);
}

// Stores converted rows in RDRAM, which stays untouched if the readback is unavailable. The width
// and row range should match those given to readTargetToBuffer, since they set both the readback
// offsets and the RDRAM address.
void Framebuffer::writeRowsToRam(uint8_t* rdram, size_t rdramSize, uint32_t targetWidth, uint32_t rowStart,
                                 uint32_t rowEnd) {
    std::vector<uint8_t> rowsBytes;
    uint64_t sourceKey = 0;
    if (!changes.copyReadback(targetWidth, siz, rowStart, rowEnd, rowsBytes, sourceKey)) {
        return;
    }
    const uint64_t start = uint64_t(address) + uint64_t(rowStart) * imageRowBytes(targetWidth);
    if (start > UINT32_MAX) {
        return;
    }
    writeRdramConsoleOrder(rdram, rdramSize, uint32_t(start), rowsBytes.data(), rowsBytes.size());
    // The GPU's rows are what RDRAM holds now: a later compare must not take them for CPU writes.
    changes.rememberWrittenBack(rowsBytes.data(), rowsBytes.size(),
                                {true, uint32_t(rowsBytes.size()), targetWidth, siz, rowStart, sourceKey});
}

} // namespace Lumo
