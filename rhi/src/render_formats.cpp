/*
 * Maps each RenderFormat to its size in bytes and its DXGI format through one constant table. The
 * enum value is used directly as the row number, so the rows must stay in the order of the enum: a
 * row inserted or dropped in the middle would shift the answers for the formats after it. Both
 * lookups check the index first and have a fallback for values past the table.
 */
#include "ostrel/render_formats.h"

namespace ostrel {

namespace {

struct FormatRow {
    // Bytes per texel, or per block of 4x4 texels for the BC formats. A 256x256 BC1 image has
    // 64x64 blocks of 8 bytes, which makes 32768 bytes.
    uint32_t size;
    DxgiFormat dxgi;
};

using D = DxgiFormat;

// Indexed by RenderFormat.
constexpr FormatRow formatTable[RenderFormatCount] = {
    {1, D::UNKNOWN},
    {16, D::R32G32B32A32_TYPELESS},
    {16, D::R32G32B32A32_FLOAT},
    {16, D::R32G32B32A32_UINT},
    {16, D::R32G32B32A32_SINT},
    {12, D::R32G32B32_TYPELESS},
    {12, D::R32G32B32_FLOAT},
    {12, D::R32G32B32_UINT},
    {12, D::R32G32B32_SINT},
    {8, D::R16G16B16A16_TYPELESS},
    {8, D::R16G16B16A16_FLOAT},
    {8, D::R16G16B16A16_UNORM},
    {8, D::R16G16B16A16_UINT},
    {8, D::R16G16B16A16_SNORM},
    {8, D::R16G16B16A16_SINT},
    {8, D::R32G32_TYPELESS},
    {8, D::R32G32_FLOAT},
    {8, D::R32G32_UINT},
    {8, D::R32G32_SINT},
    {4, D::R8G8B8A8_TYPELESS},
    {4, D::R8G8B8A8_UNORM},
    {4, D::R8G8B8A8_UINT},
    {4, D::R8G8B8A8_SNORM},
    {4, D::R8G8B8A8_SINT},
    {4, D::B8G8R8A8_UNORM},
    {4, D::R16G16_TYPELESS},
    {4, D::R16G16_FLOAT},
    {4, D::R16G16_UNORM},
    {4, D::R16G16_UINT},
    {4, D::R16G16_SNORM},
    {4, D::R16G16_SINT},
    {4, D::R32_TYPELESS},
    {4, D::D32_FLOAT},
    // A typeless resource on Direct3D 12; its depth views use D32_FLOAT_S8X24_UINT.
    {8, D::R32G8X24_TYPELESS},
    {4, D::R32_FLOAT},
    {4, D::R32_UINT},
    {4, D::R32_SINT},
    {2, D::R8G8_TYPELESS},
    {2, D::R8G8_UNORM},
    {2, D::R8G8_UINT},
    {2, D::R8G8_SNORM},
    {2, D::R8G8_SINT},
    {2, D::R16_TYPELESS},
    {2, D::R16_FLOAT},
    {2, D::D16_UNORM},
    {2, D::R16_UNORM},
    {2, D::R16_UINT},
    {2, D::R16_SNORM},
    {2, D::R16_SINT},
    {1, D::R8_TYPELESS},
    {1, D::R8_UNORM},
    {1, D::R8_UINT},
    {1, D::R8_SNORM},
    {1, D::R8_SINT},
    {8, D::BC1_TYPELESS},
    {8, D::BC1_UNORM},
    {8, D::BC1_UNORM_SRGB},
    {16, D::BC2_TYPELESS},
    {16, D::BC2_UNORM},
    {16, D::BC2_UNORM_SRGB},
    {16, D::BC3_TYPELESS},
    {16, D::BC3_UNORM},
    {16, D::BC3_UNORM_SRGB},
    {8, D::BC4_TYPELESS},
    {8, D::BC4_UNORM},
    {8, D::BC4_SNORM},
    {16, D::BC5_TYPELESS},
    {16, D::BC5_UNORM},
    {16, D::BC5_SNORM},
    {16, D::BC6H_TYPELESS},
    {16, D::BC6H_UF16},
    {16, D::BC6H_SF16},
    {16, D::BC7_TYPELESS},
    {16, D::BC7_UNORM},
    {16, D::BC7_UNORM_SRGB},
};

} // namespace

// An out-of-range value gives 1, the same as the UNKNOWN row, so the size alone cannot tell the
// two apart.
uint32_t RenderFormatSize(RenderFormat format) {
    const auto index = static_cast<uint32_t>(format);
    return index < RenderFormatCount ? formatTable[index].size : 1;
}

// An out-of-range value gives INVALID, while the first row gives UNKNOWN, so here a caller can
// tell a bad enum value from an unknown format.
DxgiFormat toDXGI(RenderFormat format) {
    const auto index = static_cast<uint32_t>(format);
    return index < RenderFormatCount ? formatTable[index].dxgi : DxgiFormat::INVALID;
}

} // namespace ostrel
