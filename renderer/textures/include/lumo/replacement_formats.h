// The file formats of replacement images, read as pure logic before anything touches the GPU: the
// DDS container and the low-mip cache ("lumo-low-mip-cache.bin"). Both come from downloaded packs,
// so every stored size, count, pitch and format is checked against the file before a byte of it is
// read or a buffer is sized from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/render_formats.h"

namespace Lumo {

// The largest file a replacement source may hand over, and the largest texture side accepted.
inline constexpr uint64_t MaxReplacementFileBytes = 256ull << 20;
inline constexpr uint32_t MaxReplacementDimension = 16384;

struct DDSInfo {
    uint32_t format = 0;    // DXGI number
    uint32_t dimension = 1; // 0 one-dimensional, 1 two-dimensional, 2 volume, 3 cube
    uint32_t width = 1, height = 1, depth = 1, mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t bitsPerElement = 32;
    uint32_t blockWidth = 1, blockHeight = 1;
    uint32_t dataOffset = 128;
};

// True when the header is REJECTED (not a DDS, too short for its header, an incomplete cube map).
bool readDDSInfo(const uint8_t* bytes, size_t size, DDSInfo& info);

ostrel::RenderFormat dxgiToRenderFormat(uint32_t dxgiFormat);
void ddsBlockSize(uint32_t dxgiFormat, uint32_t& blockWidth, uint32_t& blockHeight);
uint32_t ddsBitsPerElement(uint32_t dxgiFormat);
bool isBlockCompressed(ostrel::RenderFormat format);

// Where one mip level of a DDS lies in the file and in the upload buffer.
struct DDSMip {
    uint32_t width = 0, height = 0; // copy footprint, texels
    uint32_t rowBytes = 0, pitch = 0, rows = 0;
    uint32_t rowWidth = 0; // footprint row width, texels
    uint64_t bufferOffset = 0;
    uint64_t sourceOffset = 0;
    uint32_t sourceRows = 0; // rows present in the file (at most `rows`)
};

struct DDSLayout {
    ostrel::RenderFormat format = ostrel::RenderFormat::UNKNOWN;
    uint32_t paddedWidth = 0, paddedHeight = 0;
    std::vector<DDSMip> mips;
    uint64_t bufferSize = 0;
};

// The upload layout of a two-dimensional DDS: each mip at a 512-aligned offset, rows at a pitch
// rounded up to 256. False, with a one-line reason, for a file the renderer cannot sample or that
// is shorter than its mips: unknown formats, volumes, cubes, arrays, 1D, too many mips, sides above
// `maxDimension`.
bool planDDSUpload(const uint8_t* bytes, size_t size, uint32_t maxDimension, DDSLayout& layout, std::string& reason);

// The padded row pitch of a plain RGBA8 upload.
inline uint32_t paddedRowPitch(uint32_t rowPitch) { return (rowPitch + 255u) & ~255u; }

struct LowMipLevel {
    uint64_t offset = 0; // in the file, 512-aligned
    uint32_t size = 0;
    uint32_t rowPitch = 0;
    uint32_t width = 0, height = 0;
    uint32_t rowWidth = 0; // footprint row width, texels
};

struct LowMipEntry {
    std::string path; // normalised: slashes
    uint32_t width = 0, height = 0;
    ostrel::RenderFormat format = ostrel::RenderFormat::UNKNOWN;
    std::vector<LowMipLevel> mips;
};

// Every entry of a low-mip cache file, in file order; false (and no entries) when any entry is bad:
// wrong magic, version above 3, a count, path or mip that runs past the file, a pitch that does not
// cover its rows, an unknown format or a side above `maxDimension`.
bool parseLowMipCache(const uint8_t* bytes, uint64_t size, uint32_t maxDimension, std::vector<LowMipEntry>& entries);

} // namespace Lumo
