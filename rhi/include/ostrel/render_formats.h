// The vocabulary of the render interface: pixel formats and every enumeration and bit set that
// descriptions and operations carry. Values are fixed: back ends translate them by table, and a
// value outside the listed range gets the API's neutral value.
#pragma once

#include <cstdint>

namespace ostrel {

// Only the first enumerator is given a value, so the numbers run without gaps from 0 to
// BC7_UNORM_SRGB = 74. Inserting a format in the middle shifts every later one and breaks tables
// indexed by the value; appending at the end keeps the old numbers and needs a larger
// RenderFormatCount. The numbers agree with DxgiFormat only up to R32G32_SINT = 18.
enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32A32_SINT,
    R32G32B32_TYPELESS,
    R32G32B32_FLOAT,
    R32G32B32_UINT,
    R32G32B32_SINT,
    R16G16B16A16_TYPELESS,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_UINT,
    R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS,
    R32G32_FLOAT,
    R32G32_UINT,
    R32G32_SINT,
    R8G8B8A8_TYPELESS,
    R8G8B8A8_UNORM,
    R8G8B8A8_UINT,
    R8G8B8A8_SNORM,
    R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_UINT,
    R16G16_SNORM,
    R16G16_SINT,
    R32_TYPELESS,
    D32_FLOAT,
    D32_FLOAT_S8_UINT,
    R32_FLOAT,
    R32_UINT,
    R32_SINT,
    R8G8_TYPELESS,
    R8G8_UNORM,
    R8G8_UINT,
    R8G8_SNORM,
    R8G8_SINT,
    R16_TYPELESS,
    R16_FLOAT,
    D16_UNORM,
    R16_UNORM,
    R16_UINT,
    R16_SNORM,
    R16_SINT,
    R8_TYPELESS,
    R8_UNORM,
    R8_UINT,
    R8_SNORM,
    R8_SINT,
    BC1_TYPELESS,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_TYPELESS,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_TYPELESS,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_TYPELESS,
    BC4_UNORM,
    BC4_SNORM,
    BC5_TYPELESS,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_TYPELESS,
    BC6H_UF16,
    BC6H_SF16,
    BC7_TYPELESS,
    BC7_UNORM,
    BC7_UNORM_SRGB,
};

// One past BC7_UNORM_SRGB = 74. Nothing ties it to the enumeration, so the two must be changed
// together.
constexpr uint32_t RenderFormatCount = 75;

// Bytes per texel, or per 4x4 block for the block-compressed formats; 1 for UNKNOWN and for any
// value past the list, so size arithmetic on a bad format never yields 0.
uint32_t RenderFormatSize(RenderFormat format);

// DXGI_FORMAT numbers as the Direct3D 12 back end passes them; named here so the interface
// library does not need the DXGI headers.
enum class DxgiFormat : uint32_t {
    // The values are written out because this numbering has gaps and another order: B8G8R8A8_UNORM
    // is 24 as a RenderFormat but 87 here, and 20 is R8G8B8A8_UNORM there but D32_FLOAT_S8X24_UINT
    // here. A cast between the two enumerations would compile and pick a different format, so
    // conversion has to go through toDXGI.
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS = 1,
    R32G32B32A32_FLOAT = 2,
    R32G32B32A32_UINT = 3,
    R32G32B32A32_SINT = 4,
    R32G32B32_TYPELESS = 5,
    R32G32B32_FLOAT = 6,
    R32G32B32_UINT = 7,
    R32G32B32_SINT = 8,
    R16G16B16A16_TYPELESS = 9,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_UINT = 12,
    R16G16B16A16_SNORM = 13,
    R16G16B16A16_SINT = 14,
    R32G32_TYPELESS = 15,
    R32G32_FLOAT = 16,
    R32G32_UINT = 17,
    R32G32_SINT = 18,
    R32G8X24_TYPELESS = 19,
    D32_FLOAT_S8X24_UINT = 20,
    R8G8B8A8_TYPELESS = 27,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_UINT = 30,
    R8G8B8A8_SNORM = 31,
    R8G8B8A8_SINT = 32,
    R16G16_TYPELESS = 33,
    R16G16_FLOAT = 34,
    R16G16_UNORM = 35,
    R16G16_UINT = 36,
    R16G16_SNORM = 37,
    R16G16_SINT = 38,
    R32_TYPELESS = 39,
    D32_FLOAT = 40,
    R32_FLOAT = 41,
    R32_UINT = 42,
    R32_SINT = 43,
    R8G8_TYPELESS = 48,
    R8G8_UNORM = 49,
    R8G8_UINT = 50,
    R8G8_SNORM = 51,
    R8G8_SINT = 52,
    R16_TYPELESS = 53,
    R16_FLOAT = 54,
    D16_UNORM = 55,
    R16_UNORM = 56,
    R16_UINT = 57,
    R16_SNORM = 58,
    R16_SINT = 59,
    R8_TYPELESS = 60,
    R8_UNORM = 61,
    R8_UINT = 62,
    R8_SNORM = 63,
    R8_SINT = 64,
    BC1_TYPELESS = 70,
    BC1_UNORM = 71,
    BC1_UNORM_SRGB = 72,
    BC2_TYPELESS = 73,
    BC2_UNORM = 74,
    BC2_UNORM_SRGB = 75,
    BC3_TYPELESS = 76,
    BC3_UNORM = 77,
    BC3_UNORM_SRGB = 78,
    BC4_TYPELESS = 79,
    BC4_UNORM = 80,
    BC4_SNORM = 81,
    BC5_TYPELESS = 82,
    BC5_UNORM = 83,
    BC5_SNORM = 84,
    B8G8R8A8_UNORM = 87,
    BC6H_TYPELESS = 94,
    BC6H_UF16 = 95,
    BC6H_SF16 = 96,
    BC7_TYPELESS = 97,
    BC7_UNORM = 98,
    BC7_UNORM_SRGB = 99,
    // No listed format has this number, so a failed lookup can be told apart from UNKNOWN, which
    // is a valid entry with the value 0.
    INVALID = 0xFFFFFFFF,
};

// The DXGI format of a render format; INVALID past the list.
DxgiFormat toDXGI(RenderFormat format);

// Goes by the three D formats alone: R32_TYPELESS and R16_TYPELESS give false, although either may
// back a depth texture. A new depth format has to be added here by hand.
constexpr bool isDepthFormat(RenderFormat f) {
    return f == RenderFormat::D32_FLOAT || f == RenderFormat::D32_FLOAT_S8_UINT || f == RenderFormat::D16_UNORM;
}

enum class RenderHeapType : uint32_t { UNKNOWN = 0, DEFAULT, UPLOAD, READBACK, GPU_UPLOAD };

// Bit sets are plain u32 fields; the named bits live in a scope of their own.
using RenderBufferFlags = uint32_t;
// The struct only gives the names a scope. The enumeration inside is unscoped, so its bits combine
// into a plain integer without casts: VERTEX | INDEX is 0x3. The price is that the compiler does
// not notice a bit taken from another set.
struct RenderBufferFlag {
    enum : uint32_t {
        NONE = 0,
        VERTEX = 0x1,
        INDEX = 0x2,
        STORAGE = 0x4,
        CONSTANT = 0x8,
        FORMATTED = 0x10,
        ACCELERATION_STRUCTURE = 0x20,
        ACCELERATION_STRUCTURE_INPUT = 0x40,
        ACCELERATION_STRUCTURE_SCRATCH = 0x80,
        SHADER_BINDING_TABLE = 0x100,
        UNORDERED_ACCESS = 0x200,
    };
};

using RenderTextureFlags = uint32_t;
// Numbered apart from the buffer bits: UNORDERED_ACCESS is 0x8 here but 0x200 for buffers, where
// 0x8 means CONSTANT.
struct RenderTextureFlag {
    enum : uint32_t {
        NONE = 0,
        RENDER_TARGET = 0x1,
        DEPTH_TARGET = 0x2,
        STORAGE = 0x4,
        UNORDERED_ACCESS = 0x8,
        CUBE = 0x10,
    };
};

enum class RenderTextureDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D };
// Cube exists only as a way of viewing: RenderTextureDimension has no such value, and the texture
// itself carries RenderTextureFlag::CUBE instead.
enum class RenderTextureViewDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D, TEXTURE_CUBE };
enum class RenderTextureArrangement : uint32_t { UNKNOWN = 0, ROW_MAJOR };

// IDENTITY keeps a component in its own place, so a mapping left at its defaults changes nothing,
// while R in the b field feeds red into blue.
enum class RenderSwizzle : uint8_t { IDENTITY = 0, ZERO, ONE, R, G, B, A };
struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL,
    SHADER_READ,
    COLOR_WRITE,
    DEPTH_WRITE,
    DEPTH_READ,
    COPY_SOURCE,
    COPY_DEST,
    RESOLVE_SOURCE,
    RESOLVE_DEST,
    PRESENT,
};

using RenderBarrierStages = uint32_t;
struct RenderBarrierStage {
    // ALL is the OR of the three stages, 0x1 | 0x2 | 0x4 = 0x7; a further stage has to be added to
    // it as well.
    enum : uint32_t { NONE = 0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4, ALL = 0x7 };
};

using RenderBufferAccessBits = uint32_t;
struct RenderBufferAccess {
    enum : uint32_t { NONE = 0, READ = 0x1, WRITE = 0x2 };
};

enum class RenderCommandListType : uint32_t { UNKNOWN = 0, DIRECT, COMPUTE, COPY };
enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, DXIL, SPIRV };

using RenderShaderStageFlags = uint32_t;
struct RenderShaderStageFlag {
    // These are not Vulkan's bit values, where geometry is 0x8 and compute 0x20, so they must be
    // translated bit by bit rather than passed on. The bit 0x100 has no name in this set.
    enum : uint32_t {
        NONE = 0,
        VERTEX = 0x1,
        GEOMETRY = 0x2,
        PIXEL = 0x4,
        COMPUTE = 0x8,
        RAYGEN = 0x10,
        ANY_HIT = 0x20,
        CLOSEST_HIT = 0x40,
        MISS = 0x80,
        CALLABLE = 0x200,
    };
};

// Consecutive numbers, not bits: 2 | 3 is 3, which is just GEOMETRY again. Visibility to more than
// one stage can be expressed only as ALL.
enum class RenderShaderVisibility : uint32_t { ALL = 1, VERTEX = 2, GEOMETRY = 3, PIXEL = 4 };

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN = 0,
    CONSTANT_BUFFER,
    FORMATTED_BUFFER,
    READ_WRITE_FORMATTED_BUFFER,
    TEXTURE,
    READ_WRITE_TEXTURE,
    SAMPLER,
    STRUCTURED_BUFFER,
    READ_WRITE_STRUCTURED_BUFFER,
    BYTE_ADDRESS_BUFFER,
    READ_WRITE_BYTE_ADDRESS_BUFFER,
    ACCELERATION_STRUCTURE,
};

enum class RenderRootDescriptorType : uint32_t { CONSTANT_BUFFER = 1, SHADER_RESOURCE, UNORDERED_ACCESS };

// Enumerations that begin at 1, like this one, have no UNKNOWN, and 0 is not a listed value.
// Record fields of these types therefore need an explicit default, because zero-filled memory
// names no valid choice.
enum class RenderFilter : uint32_t { NEAREST = 1, LINEAR };
enum class RenderMipmapMode : uint32_t { NEAREST = 1, LINEAR };
enum class RenderTextureAddressMode : uint32_t { WRAP = 1, MIRROR, CLAMP, BORDER, MIRROR_ONCE };
enum class RenderBorderColor : uint32_t { TRANSPARENT_BLACK = 1, OPAQUE_BLACK, OPAQUE_WHITE };
enum class RenderComparisonFunction : uint32_t {
    NEVER = 1,
    LESS,
    EQUAL,
    LESS_EQUAL,
    GREATER,
    NOT_EQUAL,
    GREATER_EQUAL,
    ALWAYS
};

enum class RenderPrimitiveTopology : uint32_t {
    POINT_LIST = 1,
    LINE_LIST,
    LINE_STRIP,
    TRIANGLE_LIST,
    TRIANGLE_STRIP,
    TRIANGLE_FAN
};
enum class RenderCullMode : uint32_t { NONE = 1, FRONT, BACK };
enum class RenderFrontFace : uint32_t { CLOCKWISE = 1, COUNTER_CLOCKWISE };
// The SATURATE pair stops at the ends of the range while the plain pair wraps: from an 8-bit
// stencil value of 255, INCREMENT_SATURATE leaves 255 and INCREMENT gives 0.
enum class RenderStencilOp : uint32_t {
    KEEP = 1,
    ZERO,
    REPLACE,
    INCREMENT_SATURATE,
    DECREMENT_SATURATE,
    INVERT,
    INCREMENT,
    DECREMENT
};
// Matches Direct3D 12's numbers only up to SRC_ALPHA_SAT = 11. BLEND_FACTOR is 12 here and 14
// there, while 14 here is SRC1_COLOR, so a cast would work for the common factors and go wrong for
// the rest.
enum class RenderBlend : uint32_t {
    ZERO = 1,
    ONE,
    SRC_COLOR,
    INV_SRC_COLOR,
    SRC_ALPHA,
    INV_SRC_ALPHA,
    DEST_ALPHA,
    INV_DEST_ALPHA,
    DEST_COLOR,
    INV_DEST_COLOR,
    SRC_ALPHA_SAT,
    BLEND_FACTOR,
    INV_BLEND_FACTOR,
    SRC1_COLOR,
    INV_SRC1_COLOR,
    SRC1_ALPHA,
    INV_SRC1_ALPHA,
};
enum class RenderBlendOperation : uint32_t { ADD = 1, SUBTRACT, REV_SUBTRACT, MIN, MAX };

using RenderColorWriteEnables = uint8_t;
struct RenderColorWriteEnable {
    enum : uint8_t { RED = 0x1, GREEN = 0x2, BLUE = 0x4, ALPHA = 0x8, ALL = 0xF };
};

// One above the Direct3D 12 number throughout, as that list starts at 0: NOOP is 5 here and 4
// there.
enum class RenderLogicOperation : uint32_t {
    CLEAR = 1,
    SET,
    COPY,
    COPY_INVERTED,
    NOOP,
    INVERT,
    AND,
    NAND,
    OR,
    NOR,
    XOR,
    EQUIV,
    AND_REVERSE,
    AND_INVERTED,
    OR_REVERSE,
    OR_INVERTED,
};
enum class RenderInputSlotClassification : uint32_t { PER_VERTEX_DATA = 1, PER_INSTANCE_DATA };
// Starts at 0 without an UNKNOWN, so a zeroed value means MIN, not AVERAGE.
enum class RenderResolveMode : uint32_t { MIN = 0, MAX, AVERAGE };
enum class RenderAccelerationStructureType : uint32_t { TOP_LEVEL = 1, BOTTOM_LEVEL };
enum class RenderTextureCopyType : uint32_t { SUBRESOURCE = 1, PLACED_FOOTPRINT };
enum class RenderDeviceType : uint32_t { UNKNOWN = 0, INTEGRATED, DISCRETE, VIRTUAL, CPU };

// The bit value equals the sample count.
using RenderSampleCounts = uint32_t;
// One mask can hold a set of counts and be tested with the count itself: 0x7 stands for 1, 2 and 4
// samples, so 0x7 & 4 is nonzero and 0x7 & 8 is 0.
struct RenderSampleCount {
    enum : uint32_t {
        COUNT_0 = 0,
        COUNT_1 = 0x1,
        COUNT_2 = 0x2,
        COUNT_4 = 0x4,
        COUNT_8 = 0x8,
        COUNT_16 = 0x10,
        COUNT_32 = 0x20,
        COUNT_64 = 0x40,
    };
};

// Kinds of the symbols exported by a ray-tracing shader library.
enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN = 0,
    RAYGEN,
    MISS,
    CLOSEST_HIT,
    ANY_HIT,
    INTERSECTION,
    CALLABLE
};

} // namespace ostrel
