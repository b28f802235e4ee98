/*
 * Turns the raw bytes of DDS files and of low mip caches into layouts that say where each mip
 * starts, how long its rows are and which render format it takes, without recording any device
 * work. For a DDS, planDDSUpload has readDDSInfo decode the header, maps the format number through
 * dxgiToRenderFormat, then walks the mips, keeping one running offset for the file and another for
 * the upload buffer. parseLowMipCache walks a chain of entries in a similar way, checking sizes
 * before it reads past them. Both report failure by returning false, while readDDSInfo returns
 * true when it fails.
 */
#include "lumo/replacement_formats.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Lumo {

namespace {

// Assembles the value byte by byte, so the result is little-endian on any host and p needs no
// alignment. The casts come before the shifts because a plain uint8_t would be promoted to signed
// int, where a high byte shifted by 24 reaches the sign bit. The caller must have checked that
// four bytes are there.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Packs four characters in the order readU32 would read them from a file, so "DDS " becomes
// 0x20534444. The array length of 5 counts the terminator, and the inner uint8_t cast stops a
// signed char from spreading its sign bit.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

constexpr uint32_t DDSMagic = fourCC("DDS ");
constexpr uint32_t LowMipMagic = fourCC("LOMC");

// Translates the pixel format block of a DDS header without the DX10 extension into a DXGI format
// number, or 0 when nothing matches. The flags are tested in a fixed order and the first kind that
// is set decides alone: a block with flag 0x4 and an unlisted code gives 0 even if its masks would
// match below.
uint32_t legacyFormat(const uint8_t* pf) {
    const uint32_t flags = readU32(pf + 4);
    const uint32_t code = readU32(pf + 8);
    const uint32_t bits = readU32(pf + 12);
    const uint32_t r = readU32(pf + 16), g = readU32(pf + 20), b = readU32(pf + 24), a = readU32(pf + 28);
    auto masks = [&](uint32_t mr, uint32_t mg, uint32_t mb, uint32_t ma) {
        return r == mr && g == mg && b == mb && a == ma;
    };
    if (flags & 0x4) {
        struct Code {
            uint32_t code, format;
        };
        // The code field holds either four characters or a small plain number, so both kinds share
        // this table. DXT2 and DXT3 give the same format, as do DXT4 and DXT5, so the
        // premultiplied alpha that tells them apart in DDS is not carried on.
        static const Code codes[] = {
            {fourCC("DXT1"), 71},
            {fourCC("DXT2"), 74},
            {fourCC("DXT3"), 74},
            {fourCC("DXT4"), 77},
            {fourCC("DXT5"), 77},
            {fourCC("ATI1"), 80},
            {fourCC("BC4U"), 80},
            {fourCC("BC4S"), 81},
            {fourCC("ATI2"), 83},
            {fourCC("BC5U"), 83},
            {fourCC("BC5S"), 84},
            {fourCC("RGBG"), 68},
            {fourCC("GRGB"), 69},
            {fourCC("YUY2"), 107},
            {36, 11},
            {110, 13},
            {111, 54},
            {112, 34},
            {113, 10},
            {114, 41},
            {115, 16},
            {116, 2},
            {23, 85},
            {25, 86},
            {26, 115},
            {28, 61},
            {31, 24},
        };
        for (const Code& c : codes) {
            if (c.code == code) return c.format;
        }
        return 0;
    }
    if (flags & 0x40) {
        // The channel masks tell layouts of equal size apart: red in 0xFF gives 28, red in
        // 0xFF0000 gives 87 with an alpha mask and 88 without one.
        if (bits == 32) {
            if (masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 28;
            if (masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return 87;
            if (masks(0xFF0000, 0xFF00, 0xFF, 0)) return 88;
            if (masks(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)) return 24;
            if (masks(0xFFFF, 0xFFFF0000, 0, 0)) return 35;
            if (masks(0xFFFFFFFF, 0, 0, 0)) return 41;
        } else if (bits == 24) {
            if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return 88;
        } else if (bits == 16) {
            if (masks(0x7C00, 0x3E0, 0x1F, 0x8000)) return 86;
            if (masks(0xF800, 0x7E0, 0x1F, 0)) return 85;
            if (masks(0xF00, 0xF0, 0xF, 0xF000)) return 115;
        }
        return 0;
    }
    if (flags & 0x20000) {
        if (bits == 8) {
            if (masks(0xFF, 0, 0, 0)) return 61;
            if (masks(0xFF, 0, 0, 0xFF00)) return 49;
        } else if (bits == 16) {
            if (masks(0xFF, 0, 0, 0xFF00)) return 49;
            if (masks(0xFFFF, 0, 0, 0)) return 56;
        }
        return 0;
    }
    if (flags & 0x2) {
        return bits == 8 ? 65 : 0;
    }
    if (flags & 0x80000) {
        if (bits == 16 && masks(0xFF, 0xFF00, 0, 0)) return 51;
        if (bits == 32 && masks(0xFFFF, 0xFFFF0000, 0, 0)) return 37;
        if (bits == 32 && masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 31;
    }
    return 0;
}

uint32_t ceilDiv(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Counts the levels from the larger side down to 1, halving with rounding down: 10 goes 10, 5, 2,
// 1 and gives 4. For 32-bit sides the result is at most 32, so a level index below it is a valid
// shift.
uint32_t maxMipCount(uint32_t width, uint32_t height) {
    uint32_t side = width > height ? width : height, count = 1;
    while (side > 1) {
        side >>= 1;
        count++;
    }
    return count;
}

} // namespace

// Fills info from the header and returns true on failure, false on success. After a failure info
// may be partly filled, so its fields must not be used.
bool readDDSInfo(const uint8_t* bytes, size_t size, DDSInfo& info) {
    info = DDSInfo();
    if (size < 128 || readU32(bytes) != DDSMagic) {
        return true;
    }
    const uint8_t* header = bytes + 4;
    // Some files leave unused header fields at zero, so a zero size, depth or mip count is read as
    // one.
    auto atLeastOne = [](uint32_t v) { return v == 0 ? 1u : v; };
    info.height = atLeastOne(readU32(header + 8));
    info.width = atLeastOne(readU32(header + 12));
    info.depth = atLeastOne(readU32(header + 20));
    info.mipCount = atLeastOne(readU32(header + 24));
    const uint8_t* pf = header + 72;
    const uint32_t headerFlags = readU32(header + 4);
    const uint32_t caps2 = readU32(header + 108);
    if ((readU32(pf + 4) & 0x4) && readU32(pf + 8) == fourCC("DX10")) {
        // The extension adds 20 bytes after the first 128, so the pixel data of such a file starts
        // at 148.
        if (size < 148) {
            return true;
        }
        const uint8_t* ext = bytes + 128;
        info.format = readU32(ext);
        const uint32_t resourceDimension = readU32(ext + 4);
        const uint32_t misc = readU32(ext + 8);
        info.arraySize = readU32(ext + 12);
        // The file's numbering differs from the one kept in info.dimension: 2, 3 and 4 in the file
        // become 0, 1 and 2, and a two-dimensional texture with the cube bit set becomes 3.
        if (resourceDimension == 4) {
            info.dimension = 2;
            info.arraySize = 1;
        } else if (resourceDimension == 3) {
            info.dimension = (misc & 0x2) ? 3 : 1;
            info.depth = 1;
        } else if (resourceDimension == 2) {
            info.dimension = 0;
            info.depth = 1;
        } else {
            info.dimension = 0xFFFFFFFF; // unknown
        }
        info.dataOffset = 148;
    } else {
        info.format = legacyFormat(pf);
        if ((headerFlags & 0x800000) || (caps2 & 0x200000)) {
            info.dimension = 2;
        } else if (caps2 & 0x200) {
            // The mask covers the cube map bit and the six face bits, so a cube map that lacks a
            // face is rejected.
            if ((caps2 & 0xFE00) != 0xFE00) {
                return true;
            }
            info.dimension = 3;
            info.depth = 1;
            info.arraySize = 1;
        } else {
            info.dimension = 1;
        }
        info.dataOffset = 128;
    }
    info.bitsPerElement = ddsBitsPerElement(info.format);
    ddsBlockSize(info.format, info.blockWidth, info.blockHeight);
    return false;
}

ostrel::RenderFormat dxgiToRenderFormat(uint32_t dxgiFormat) {
    // Built once, on the first call, by inverting toDXGI for each render format. If several
    // formats share a DXGI number the last one wins, and numbers of 100 and above resolve to
    // UNKNOWN. The exclusions run after the inversion, otherwise it would fill those slots again.
    static const std::array<ostrel::RenderFormat, 100> table = [] {
        std::array<ostrel::RenderFormat, 100> t{};
        for (uint32_t f = 1; f < ostrel::RenderFormatCount; f++) {
            const auto dxgi = uint32_t(ostrel::toDXGI(ostrel::RenderFormat(f)));
            if (dxgi < t.size()) t[dxgi] = ostrel::RenderFormat(f);
        }
        // Formats the renderer does not upload, whatever the interface can name.
        for (uint32_t f : {19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 29u, 44u, 45u, 46u, 47u,
                           65u, 66u, 67u, 68u, 69u, 85u, 86u, 88u, 89u, 90u, 91u, 92u, 93u}) {
            t[f] = ostrel::RenderFormat::UNKNOWN;
        }
        return t;
    }();
    return dxgiFormat < table.size() ? table[dxgiFormat] : ostrel::RenderFormat::UNKNOWN;
}

void ddsBlockSize(uint32_t f, uint32_t& blockWidth, uint32_t& blockHeight) {
    const bool block = (f >= 70 && f <= 84) || (f >= 94 && f <= 99);
    blockWidth = blockHeight = block ? 4 : 1;
}

// For block compressed formats the element is a whole 4x4 block, so 71 gives 64 bits for 16
// texels. Otherwise it is mostly one texel, and a number outside the listed ranges falls back to
// 32.
uint32_t ddsBitsPerElement(uint32_t f) {
    if ((f >= 70 && f <= 72) || (f >= 79 && f <= 81)) return 64;
    if ((f >= 73 && f <= 78) || (f >= 82 && f <= 84) || (f >= 94 && f <= 99)) return 128;
    if (f >= 1 && f <= 4) return 128;
    if (f >= 5 && f <= 8) return 96;
    if (f >= 9 && f <= 22) return 64;
    if (f >= 23 && f <= 47) return 32;
    if (f >= 48 && f <= 59) return 16;
    if (f >= 60 && f <= 65) return 8;
    if (f == 66) return 1;
    if (f >= 67 && f <= 69) return 32;
    if (f >= 85 && f <= 86) return 16;
    if (f >= 87 && f <= 93) return 32;
    if (f >= 100 && f <= 101) return 32;
    if (f == 102) return 64;
    if (f == 103) return 12;
    if (f >= 104 && f <= 105) return 24;
    if (f == 106) return 12;
    if (f == 107) return 32;
    if (f >= 108 && f <= 109) return 64;
    if (f == 110) return 12;
    if (f >= 111 && f <= 113) return 8;
    if (f >= 114 && f <= 115) return 16;
    return 32;
}

bool isBlockCompressed(ostrel::RenderFormat format) {
    const auto dxgi = uint32_t(ostrel::toDXGI(format));
    return (dxgi >= 70 && dxgi <= 84) || (dxgi >= 94 && dxgi <= 99);
}

// Checks a DDS and computes one DDSMip per level; on false, reason says why and layout may be half
// filled. Take 10x10 in format 71, with 64-bit blocks: level 0 has 3 block columns and 3 rows, 24
// bytes per row padded to a pitch of 256, and ends at 768. Level 1 then starts at 1024 in the
// buffer, and at 128 + 72 = 200 in the file.
bool planDDSUpload(const uint8_t* bytes, size_t size, uint32_t maxDimension, DDSLayout& layout, std::string& reason) {
    layout = DDSLayout();
    DDSInfo info;
    if (readDDSInfo(bytes, size, info)) {
        reason = "not a DDS file or its header is incomplete";
        return false;
    }
    if (info.dimension != 1 || info.arraySize != 1 || info.depth != 1) {
        reason = "only single two-dimensional DDS textures are supported";
        return false;
    }
    layout.format = dxgiToRenderFormat(info.format);
    if (layout.format == ostrel::RenderFormat::UNKNOWN) {
        reason = "unsupported DDS format " + std::to_string(info.format);
        return false;
    }
    if (info.width > maxDimension || info.height > maxDimension) {
        reason = "DDS larger than the device's texture limit";
        return false;
    }
    // This also keeps the shifts by i in the loop below the width of a 32-bit integer.
    if (info.mipCount > maxMipCount(info.width, info.height)) {
        reason = "DDS declares more mip levels than its size allows";
        return false;
    }
    const uint32_t bw = info.blockWidth, bh = info.blockHeight;
    // Sides are padded to whole blocks, so 10 becomes 12 for a block compressed format and stays
    // 10 for others.
    layout.paddedWidth = ceilDiv(info.width, bw) * bw;
    layout.paddedHeight = ceilDiv(info.height, bh) * bh;
    const uint32_t elementBytes = ostrel::RenderFormatSize(layout.format);
    uint64_t end = 0;
    uint64_t sourceBits = 0;
    for (uint32_t i = 0; i < info.mipCount; i++) {
        DDSMip mip;
        const uint32_t columns = std::max(1u, ceilDiv(std::max(info.width >> i, 1u), bw));
        mip.rowBytes = uint32_t((uint64_t(info.bitsPerElement) * columns + 7) / 8);
        mip.pitch = uint32_t(roundUp(mip.rowBytes, 256));
        mip.rows = std::max(1u, ceilDiv(layout.paddedHeight >> i, bh));
        mip.bufferOffset = roundUp(end, 512);
        end = mip.bufferOffset + uint64_t(mip.rows) * mip.pitch;
        mip.width = std::max(layout.paddedWidth >> i, 1u);
        mip.height = std::max(layout.paddedHeight >> i, 1u);
        // The pitch expressed in texels: 256 bytes at 8 bytes per 4x4 block is 32 blocks, or 128
        // texels.
        mip.rowWidth = ceilDiv(mip.pitch, elementBytes) * bw;
        // The buffer's rows come from the padded height and the file's from the real one, and they
        // can differ. With height 9, level 1 has 9 >> 1 = 4 texels and one block row in the file,
        // but 12 >> 1 = 6 and two rows in the buffer. Copying must therefore stop at sourceRows.
        const uint32_t sourceRows = std::max(1u, ceilDiv(info.height >> i, bh));
        mip.sourceRows = std::min(sourceRows, mip.rows);
        mip.sourceOffset = info.dataOffset + sourceBits / 8;
        sourceBits += uint64_t(info.bitsPerElement) * columns * sourceRows;
        if (mip.sourceOffset + uint64_t(mip.sourceRows) * mip.rowBytes > size) {
            reason = "DDS shorter than its mip levels";
            return false;
        }
        layout.mips.push_back(mip);
    }
    layout.bufferSize = end;
    return true;
}

// Reads entries until the bytes run out, all or nothing: any bad entry empties the list and
// returns false, while empty input returns true with no entries. An entry is a 28-byte header,
// mipCount sizes, mipCount row pitches, the path, then the mip data.
bool parseLowMipCache(const uint8_t* bytes, uint64_t size, uint32_t maxDimension, std::vector<LowMipEntry>& entries) {
    entries.clear();
    uint64_t position = 0;
    while (position < size) {
        if (size - position < 28 || readU32(bytes + position) != LowMipMagic || readU32(bytes + position + 4) > 3) {
            entries.clear();
            return false;
        }
        const uint8_t* header = bytes + position;
        LowMipEntry entry;
        entry.width = readU32(header + 8);
        entry.height = readU32(header + 12);
        const uint32_t dxgi = readU32(header + 16);
        const uint32_t mipCount = readU32(header + 20);
        const uint32_t pathLength = readU32(header + 24);
        entry.format = dxgiToRenderFormat(dxgi);
        // Computed in 64 bits so that large counts from the file cannot wrap. With 2 mips and a
        // path of 10 characters it is 28 + 16 + 10 = 54, and it must fit in the remaining bytes
        // before the path is read.
        const uint64_t tableBytes = 28 + 8ull * mipCount + pathLength;
        if (entry.width == 0 || entry.height == 0 || entry.width > maxDimension || entry.height > maxDimension ||
            mipCount == 0 || mipCount > maxMipCount(entry.width, entry.height) ||
            entry.format == ostrel::RenderFormat::UNKNOWN || tableBytes > size - position) {
            entries.clear();
            return false;
        }
        entry.path.assign(reinterpret_cast<const char*>(header + 28 + 8ull * mipCount), pathLength);
        for (char& c : entry.path) {
            if (c == '\\') c = '/';
        }
        const bool block = isBlockCompressed(entry.format);
        const uint32_t blockSide = block ? 4 : 1;
        const uint32_t elementBytes = ostrel::RenderFormatSize(entry.format);
        position += tableBytes;
        for (uint32_t i = 0; i < mipCount; i++) {
            LowMipLevel level;
            level.size = readU32(header + 28 + 4ull * i);
            level.rowPitch = readU32(header + 28 + 4ull * (mipCount + i));
            level.width = std::max(entry.width >> i, 1u);
            level.height = std::max(entry.height >> i, 1u);
            // Each level is aligned to 512 from the start of the whole file, not of its entry. The
            // next entry's header follows the last level directly, with no padding.
            level.offset = roundUp(position, 512);
            const uint64_t rows = ceilDiv(level.height, blockSide);
            const uint64_t rowBytes = uint64_t(ceilDiv(level.width, blockSide)) * elementBytes;
            // The offset is compared with size first, since size - level.offset would wrap if
            // alignment had moved it past the end.
            if (level.offset > size || level.size > size - level.offset || level.rowPitch < rowBytes ||
                uint64_t(level.rowPitch) * rows > level.size) {
                entries.clear();
                return false;
            }
            level.rowWidth = ceilDiv(level.rowPitch, elementBytes) * blockSide;
            position = level.offset + level.size;
            entry.mips.push_back(level);
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace Lumo
