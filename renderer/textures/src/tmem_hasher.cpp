#include "lumo/tmem_hasher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace Lumo {

namespace {

// Where the hash input goes: staged in a fixed buffer and fed to a streaming XXH3 state only when
// it overflows (a short input is hashed in one call), both on the caller's stack.
class StagingSink {
public:
    void append(const uint8_t* data, size_t count) {
        while (count > 0) {
            if (used == sizeof(staging)) {
                flush();
            }
            const size_t run = std::min(count, sizeof(staging) - used);
            std::memcpy(staging + used, data, run);
            used += run;
            data += run;
            count -= run;
        }
    }

    uint64_t digest() {
        if (!streaming) {
            return XXH3_64bits(staging, used);
        }
        XXH3_64bits_update(&state, staging, used);
        return XXH3_64bits_digest(&state);
    }

private:
    void flush() {
        if (!streaming) {
            XXH3_INITSTATE(&state);
            XXH3_64bits_reset(&state);
            streaming = true;
        }
        XXH3_64bits_update(&state, staging, used);
        used = 0;
    }

    size_t used = 0;
    bool streaming = false;
    XXH3_state_t state;
    uint8_t staging[8192];
};

// The whole input in a caller's vector.
class VectorSink {
public:
    explicit VectorSink(std::vector<uint8_t>& out) : out(out) {}
    void append(const uint8_t* data, size_t count) { out.insert(out.end(), data, data + count); }

private:
    std::vector<uint8_t>& out;
};

// TMEM bytes and parameters appended to a sink, marking the byte values for the palette step.
template <typename Sink>
class HashInput {
public:
    HashInput(std::span<const uint8_t, TMEMBytes> tmem, bool markPalette, Sink& sink)
        : tmem(tmem), markPalette(markPalette), sink(sink) {}

    // `count` TMEM bytes from `address`. An address past the end of TMEM wraps to its start, so
    // nothing outside the 4096 bytes is ever read.
    void appendTmem(uint32_t address, uint32_t count) {
        while (count > 0) {
            address &= TMEMBytes - 1;
            const uint32_t run = std::min(count, TMEMBytes - address);
            sink.append(tmem.data() + address, run);
            if (markPalette) {
                for (uint32_t i = 0; i < run; i++) used[tmem[address + i]] = 1;
            }
            address += run;
            count -= run;
        }
    }

    template <typename T>
    void appendLittleEndian(T value) {
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        sink.append(bytes, sizeof(T));
    }

    bool valueUsed(uint32_t value) const { return used[value] != 0; }

private:
    std::span<const uint8_t, TMEMBytes> tmem;
    const bool markPalette;
    Sink& sink;
    uint8_t used[256] = {};
};

struct SpanRules {
    uint32_t halfSize;
    uint32_t version;
};

template <typename Input>
void appendRowBytes(Input& input, const SpanRules& rules, uint32_t s, uint32_t length, uint32_t base, bool odd) {
    if (!odd || rules.version < 4) {
        input.appendTmem(base + s, length);
        return;
    }
    // Odd rows hold the two words of every 64-bit word swapped: the tail of a row that does not
    // fill a whole word is taken from where it lies.
    const uint32_t whole = length & ~7u;
    const uint32_t rest = length & 7u;
    input.appendTmem(base + s, whole);
    const uint32_t g = s + whole;
    if (rest > 4) {
        input.appendTmem(base + g, rest - 4);
        input.appendTmem(base + g + 4, 4);
    } else if (rest >= 1) {
        input.appendTmem(base + g + 4, rest);
    }
}

template <typename Input>
void appendSpan(Input& input, const SpanRules& rules, uint32_t s, uint32_t length, uint32_t base, bool odd) {
    // Lengths are 32-bit modulo 2^32, so the wrap test is written so that it cannot overflow: a
    // span longer than the rest of the region wraps to its start, taking at most s more bytes.
    if (length > rules.halfSize - s) {
        const uint32_t n = rules.halfSize - s;
        input.appendTmem(base + s, n);
        length = std::min(length - n, s);
        s = 0;
    }
    appendRowBytes(input, rules, s, length, base, odd);
}

template <typename Sink>
void buildInput(std::span<const uint8_t, TMEMBytes> tmem, const TileDescriptor& tile, uint16_t width, uint16_t height,
                uint32_t tlut, uint32_t version, Sink& sink) {
    version = std::clamp(version, 1u, TMEMHasher::LatestVersion);
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const bool usesTlut = tlut != 0;
    const uint32_t halfSize = (rgba32 || (usesTlut && version >= 3)) ? TMEMHalfBytes : TMEMBytes;
    const uint32_t mask = halfSize - 1;
    // Every pixel size below 32 shifts as written (the RDP's own are 0 to 3); larger ones take the
    // low five bits, as an x86 shift instruction does.
    const uint32_t shift = rgba32 ? 2 : (tile.siz & 31u);
    const uint32_t rowBytes = std::max((static_cast<uint32_t>(width) << shift) >> 1, 1u);
    const uint32_t stride = static_cast<uint32_t>(tile.line) * 8;
    const uint32_t start = (static_cast<uint32_t>(tile.tmem) * 8) & mask;
    const SpanRules rules{halfSize, version};

    HashInput<Sink> input(tmem, version >= 5 && usesTlut, sink);

    if (version < 2 || stride <= rowBytes) {
        const uint32_t length = stride * (static_cast<uint32_t>(height) - 1) + rowBytes;
        appendSpan(input, rules, start, length, 0, false);
        if (rgba32) {
            appendSpan(input, rules, start, length, TMEMHalfBytes, false);
        }
    } else {
        for (uint32_t pass = 0; pass < (rgba32 ? 2u : 1u); pass++) {
            const uint32_t base = pass * TMEMHalfBytes;
            for (uint32_t i = 0; i < height; i++) {
                appendSpan(input, rules, (start + i * stride) & mask, rowBytes, base, (i & 1) != 0);
            }
        }
    }

    if (usesTlut) {
        const bool fourBit = tile.siz == 0;
        // The palette field is four bits wide on the RDP.
        const uint32_t paletteBase = TMEMHalfBytes + (fourBit ? (tile.palette & 15u) * 128 : 0);
        if (version < 5) {
            input.appendTmem(paletteBase, fourBit ? 128 : TMEMHalfBytes);
        } else if (fourBit) {
            uint32_t entries = 0;
            for (uint32_t value = 0; value < 256; value++) {
                if (input.valueUsed(value)) entries |= (1u << (value >> 4)) | (1u << (value & 15));
            }
            for (uint32_t k = 0; k < 16; k++) {
                if (entries & (1u << k)) input.appendTmem(paletteBase + 8 * k, 8);
            }
        } else {
            uint64_t entries[4] = {};
            for (uint32_t value = 0; value < 256; value++) {
                if (input.valueUsed(value)) entries[value >> 6] |= uint64_t(1) << (value & 63);
            }
            for (uint32_t k = 0; k < 256; k++) {
                if (entries[k >> 6] & (uint64_t(1) << (k & 63))) input.appendTmem(paletteBase + 8 * k, 8);
            }
        }
    }

    input.template appendLittleEndian<uint16_t>(width);
    input.template appendLittleEndian<uint16_t>(height);
    input.template appendLittleEndian<uint32_t>(tlut);
    input.template appendLittleEndian<uint16_t>(tile.line);
    input.template appendLittleEndian<uint8_t>(tile.siz);
    input.template appendLittleEndian<uint8_t>(tile.fmt);
}

} // namespace

uint64_t TMEMHasher::hash(std::span<const uint8_t, TMEMBytes> tmem, const TileDescriptor& tile, uint16_t width,
                          uint16_t height, uint32_t tlut, uint32_t version) {
    StagingSink sink;
    buildInput(tmem, tile, width, height, tlut, version, sink);
    return sink.digest();
}

void TMEMHasher::hashInput(std::span<const uint8_t, TMEMBytes> tmem, const TileDescriptor& tile, uint16_t width,
                           uint16_t height, uint32_t tlut, uint32_t version, std::vector<uint8_t>& out) {
    VectorSink sink(out);
    buildInput(tmem, tile, width, height, tlut, version, sink);
}

} // namespace Lumo
