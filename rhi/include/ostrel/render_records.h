// Plain description records. The caller owns them and passes a pointer for the length of a
// call; no back end keeps a pointer into a record (or into the arrays it points to) after the
// call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/render_formats.h"

namespace ostrel {

// Forward declarations are enough because the records hold only pointers to these objects. A
// record neither owns nor releases what it points to, so the object has to outlive the call that
// reads the record.
class RenderBuffer;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipelineLayout;

// ---- resources ----

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = RenderBufferFlag::NONE;
    bool committed = false; // its own dedicated allocation instead of a sub-allocation
};

// A sample position in sixteenths of a pixel from the pixel centre, -8..7.
struct RenderMultisamplingLocation {
    // The range is lopsided because +8 sixteenths would already be the next pixel's edge: -8 is
    // half a pixel before the centre, 4 a quarter pixel past it.
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    // One entry per sample, by sample index. There is room for 16, fewer than the largest
    // RenderSampleCount bit, so a loop over sampleCount must not run past index 15.
    RenderMultisamplingLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    // The two forms share memory: depth lies over color[0] and stencil over the first byte of
    // color[1]. Setting one form overwrites the other, so fill in only the one that suits the
    // format.
    union {
        float color[4];
        struct {
            float depth;
            uint8_t stencil;
        };
    };

    // A union member gets no value by itself, so the constructor picks color and zeroes all 16
    // bytes.
    RenderClearValue() : color{0.0f, 0.0f, 0.0f, 0.0f} {}
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0; // read only for TEXTURE_3D
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0; // read for every dimension but TEXTURE_3D
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    // Borrowed like every pointer in these records, and null when there is no preferred clear
    // value.
    const RenderClearValue* optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlag::NONE;
    bool committed = false;
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    // With mipSlice 3 on a texture of 10 mips, 0xFFFFFFFF covers mips 3 to 9. The default is 0,
    // not this marker, so a view has to state its count; the same goes for arraySize.
    uint32_t mipLevels = 0; // 0xFFFFFFFF: every mip from mipSlice on
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0; // 0xFFFFFFFF: every layer from arrayIndex on
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    // Counted in elements, not bytes: element 10 with a stride of 16 begins at byte 160.
    uint32_t firstElement = 0;
};

struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0; // 0: no limit
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::BOTTOM_LEVEL;
    RenderBufferReference buffer;
    // Bytes taken in the buffer from its offset on. The build info records report the needed
    // number as accelerationStructureSize, so the sizes have to be known before this record can be
    // filled in.
    uint64_t size = 0;
};

// ---- samplers and shaders ----

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipmapMode mipmapMode = RenderMipmapMode::LINEAR;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::WRAP;
    float mipLODBias = 0.0f;
    // Belongs with anisotropyEnabled, which is off by default, so the 16 alone does not ask for
    // anisotropic filtering. comparisonFunc and comparisonEnabled pair up in the same way.
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    // The largest finite float, so by default no mip level is cut off at the top.
    float maxLOD = 3.402823466e38f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;
};

struct RenderSpecConstant {
    uint32_t index = 0; // the shader's constant id
    // Holds 32 raw bits, so a float constant can travel only as its bit pattern: 1.0f is
    // 0x3F800000.
    uint32_t value = 0;
};

// ---- descriptor sets and pipeline layouts ----

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    // An array of pointers to samplers, hence the two levels. Both the array and the samplers must
    // be alive during the call; RenderDescriptorSetBuilder copies the array but not the samplers.
    const RenderSampler* const* immutableSampler = nullptr; // count pointers, SAMPLER ranges only
};

// Descriptors are numbered flat across the ranges in array order: ranges of 2, 1 and 4 descriptors
// start at 0, 2 and 3. Reordering ranges or changing a count therefore moves the index of every
// later descriptor. Only the last range can be boundless, as no start index follows it.
struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = RenderShaderStageFlag::NONE;
};

struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::CONSTANT_BUFFER;
};

// The top of a chain of borrowed pointers: layout to sets, sets to ranges, ranges to sampler
// arrays. Every level has to stay alive until the call returns, which RenderPipelineLayoutBuilder
// takes care of by owning copies of the arrays.
struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc* rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    bool isLocal = false; // local root signature of ray tracing
    bool allowInputLayout = false;
};

// ---- pipelines ----

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// failOp applies when the stencil test fails, depthFailOp when it passes but the depth test fails,
// and passOp when both pass. With the defaults the test always passes and the stored value is
// kept.
struct RenderStencilFaceDesc {
    RenderStencilOp passOp = RenderStencilOp::KEEP;
    RenderStencilOp failOp = RenderStencilOp::KEEP;
    RenderStencilOp depthFailOp = RenderStencilOp::KEEP;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::ALWAYS;
};

// The defaults give source * 1 + destination * 0, the plain source colour. For ordinary
// transparency use SRC_ALPHA and INV_SRC_ALPHA: source 0.8 with alpha 0.25 over 0.4 gives 0.2 +
// 0.3 = 0.5.
struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::ONE;
    RenderBlend dstBlend = RenderBlend::ZERO;
    RenderBlendOperation blendOp = RenderBlendOperation::ADD;
    RenderBlend srcBlendAlpha = RenderBlend::ONE;
    RenderBlend dstBlendAlpha = RenderBlend::ZERO;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::ADD;
    // Works independently of blendEnabled: a cleared bit keeps that channel of the target even
    // when blending is off.
    RenderColorWriteEnables renderTargetWriteMask = RenderColorWriteEnable::ALL;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::PER_VERTEX_DATA;
};

// Semantic name and index identify the input for Direct3D shaders, location for SPIR-V ones.
// slotIndex refers to a RenderInputSlot's index.
struct RenderInputElement {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    // Bytes from the start of the vertex in its slot. With position R32G32B32_FLOAT at 0, a normal
    // of the same format at 12 and R32G32_FLOAT coordinates at 24, the slot's stride is 32.
    uint32_t alignedByteOffset = 0;
};

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    RenderComparisonFunction depthFunction = RenderComparisonFunction::LESS;
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFF;
    uint32_t stencilWriteMask = 0xFF;
    uint32_t stencilReference = 0;
    RenderStencilFaceDesc stencilFrontFace;
    RenderStencilFaceDesc stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFrontFace frontFace = RenderFrontFace::CLOCKWISE;
    // Runs parallel to renderTargetBlend: entry i of both describes target i. The braces make
    // every entry UNKNOWN, and renderTargetCount must stay within the 8 entries.
    RenderFormat renderTargetFormat[8] = {};
    RenderBlendDesc renderTargetBlend[8];
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType symbolType = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr; // null: exported under the import name
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

// Names shaders by string instead of pointing to them. anyHitName and intersectionName may stay
// null for a plain triangle group, since triangles use the built-in intersection test.
struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    // In bytes, like maxPayloadSize. The built-in triangle test delivers two float barycentrics,
    // so it needs 8.
    uint32_t maxAttributeSize = 0;
    // A depth of 1 allows rays from the ray generation shader only; a hit shader that traces a
    // further ray, such as a shadow ray, needs at least 2.
    uint32_t maxRecursionDepth = 1;
    bool stateUpdateEnabled = false;
};

// ---- framebuffers and swap chains ----

struct RenderFramebufferDesc {
    const RenderTexture* const* colorAttachments = nullptr;
    // When given, runs parallel to colorAttachments, with one view for each of the
    // colorAttachmentsCount textures.
    const RenderTextureView* const* colorAttachmentViews = nullptr; // may be null
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

// The native window of this host: an X11 display connection and window.
struct RenderWindow {
    // Kept as void* so that this header does not have to pull in Xlib.
    void* display = nullptr; // Display*
    uint64_t window = 0;     // Window (XID)
};

struct RenderSwapChainDesc {
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWait = false;
    uint32_t maxFrameLatency = 0;
};

// ---- commands ----

struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    RenderBufferAccessBits accessBits = RenderBufferAccess::NONE;
};

// Carries only the layout to change to. There is no field for the previous one, so whoever carries
// out the barrier must know it from elsewhere.
struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

// Has no stride: that belongs to the RenderInputSlot of the pipeline, so a buffer has to match the
// pipeline it is drawn with.
struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    // In bytes, not indices: 600 bytes hold 300 R16_UINT indices or 150 R32_UINT ones.
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN; // R32_UINT, R16_UINT or R8_UINT
};

struct RenderViewport {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minDepth = 0.0f, maxDepth = 1.0f;
};

struct RenderRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Stores edges, so the extents are differences. By default back - front is 0, which is an empty
// box; a region of a 2D texture needs front 0 and back 1.
struct RenderBox {
    int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    // Tells which union member is meant, so set it together with that member's fields. A
    // subresource lies in texture, a placed footprint in buffer.
    RenderTextureCopyType type = RenderTextureCopyType::SUBRESOURCE;
    union {
        struct {
            uint32_t mipLevel;
            uint32_t arrayIndex;
        } subresource;
        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            // May exceed width when rows are padded: 100 texels of R8G8B8A8_UNORM take 400 bytes,
            // and a rowWidth of 128 spaces the rows 512 bytes apart, which meets Direct3D 12's
            // 256-byte row alignment.
            uint32_t rowWidth; // texels per row
            uint64_t offset;
        } placedFootprint;
    };

    // Initialises the larger union member, which zeroes every footprint field, including the
    // 64-bit offset.
    RenderTextureCopyLocation() : placedFootprint{} {}
};

// ---- ray-tracing build records ----

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    // Opaque geometry lets traversal skip any-hit shaders, so leave this false for meshes whose
    // any-hit shader must run, such as alpha-tested ones.
    bool isOpaque = false;
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    // Vulkan and Direct3D 12 do not allow fast build and fast trace together, so set at most one
    // of the two.
    bool preferFastTrace = false;
    // Scratch memory is used only while the build runs; accelerationStructureSize is the storage
    // the result keeps.
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    // Back-end build data: geometry records and per-geometry counts in the back end's layout.
    std::vector<uint8_t> buildData;
    std::vector<uint32_t> primitiveCounts;
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    uint32_t instanceID = 0;                          // 24 bits used
    // Rays test their own mask against this one with AND, so the default 0 makes the instance
    // invisible to every ray; 0xFF makes it visible to any ray with a nonzero mask.
    uint32_t instanceMask = 0;                        // 8 bits
    uint32_t instanceContributionToHitGroupIndex = 0; // 24 bits
    uint32_t flags = 0;                               // 8 bits
    // Starts as all zeros, not as the identity, which would collapse the instance to a point. An
    // unmoved instance needs 1 at [0][0], [1][1] and [2][2]; translation goes into column 3 of
    // each row.
    float transform[3][4] = {};                       // row-major 3x4
};

struct RenderTopLevelASBuildInfo {
    // Both APIs use 64 bytes per instance, so 10 instances take 640. The bytes have to be copied
    // into a buffer the GPU can read before the build.
    std::vector<uint8_t> instancesBufferData; // instance records in the API's layout
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

// Each index selects a program of the pipeline, as found by findRaytracingProgram. A failed lookup
// gives unknownProgram, 0xFFFFFFFF, which checkShaderBindingPrograms rejects because it is never
// below the program count.
struct RenderShaderBindingGroup {
    const uint32_t* pipelineProgramIndices = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

// Filled in by layoutShaderBindingGroups. With a stride of 64 and 1, 2, 3 and 0 entries, ray
// generation takes bytes 0 to 63, miss starts at 64, hit groups at 192, the callable region is
// empty and the total is 384.
struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

struct RenderShaderBindingTableInfo {
    // Offsets in groups count from the start of these bytes, so once the table is copied into a
    // buffer, its position there has to be added to them.
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

// ---- device and interface records ----

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

// Byte positions are fixed (and checked below); the reserved bytes stay zero.
struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool resolveModes = false;
    bool programmableSamplePositions = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool timestampQueries = false;
    bool presentWait = false;
    bool displayTiming = false;
    // Fills bytes 13 to 15, which would otherwise be unnamed padding with no defined content, up
    // to the 4-byte format at 16. Each reserved array is named after its first byte; a new flag
    // can take a byte from one without moving anything else.
    uint8_t reserved13[3] = {};
    RenderFormat preferredSwapChainFormat = RenderFormat::UNKNOWN;
    bool specializedShaderCompilation = false;
    uint8_t reserved21[3] = {};
    uint64_t maxTextureSize = 0;
    bool preferHDR = false;
    bool triangleFan = false;
    bool dynamicDepthBias = false;
    bool uma = false;
    bool gpuUploadHeap = false;
    bool queryPools = false;
    uint8_t reserved38[2] = {};
};

// The size alone would not notice two flags changing places, so the position of each named field
// is checked as well. The reserved arrays need no check of their own, being fixed by their
// neighbours and by this total: bytes 38 and 39 complete the 40.
static_assert(sizeof(RenderDeviceCapabilities) == 40);
static_assert(offsetof(RenderDeviceCapabilities, geometryShader) == 0);
static_assert(offsetof(RenderDeviceCapabilities, raytracing) == 1);
static_assert(offsetof(RenderDeviceCapabilities, raytracingStateUpdate) == 2);
static_assert(offsetof(RenderDeviceCapabilities, sampleLocations) == 3);
static_assert(offsetof(RenderDeviceCapabilities, resolveModes) == 4);
static_assert(offsetof(RenderDeviceCapabilities, programmableSamplePositions) == 5);
static_assert(offsetof(RenderDeviceCapabilities, descriptorIndexing) == 6);
static_assert(offsetof(RenderDeviceCapabilities, scalarBlockLayout) == 7);
static_assert(offsetof(RenderDeviceCapabilities, bufferDeviceAddress) == 8);
static_assert(offsetof(RenderDeviceCapabilities, samplerMirrorClampToEdge) == 9);
static_assert(offsetof(RenderDeviceCapabilities, timestampQueries) == 10);
static_assert(offsetof(RenderDeviceCapabilities, presentWait) == 11);
static_assert(offsetof(RenderDeviceCapabilities, displayTiming) == 12);
static_assert(offsetof(RenderDeviceCapabilities, preferredSwapChainFormat) == 16);
static_assert(offsetof(RenderDeviceCapabilities, specializedShaderCompilation) == 20);
static_assert(offsetof(RenderDeviceCapabilities, maxTextureSize) == 24);
static_assert(offsetof(RenderDeviceCapabilities, preferHDR) == 32);
static_assert(offsetof(RenderDeviceCapabilities, triangleFan) == 33);
static_assert(offsetof(RenderDeviceCapabilities, dynamicDepthBias) == 34);
static_assert(offsetof(RenderDeviceCapabilities, uma) == 35);
static_assert(offsetof(RenderDeviceCapabilities, gpuUploadHeap) == 36);
static_assert(offsetof(RenderDeviceCapabilities, queryPools) == 37);

} // namespace ostrel
