// Root signatures, shaders, samplers and the compute and graphics pipelines. The root-signature
// layout fixed here (push constants, then per set a view table and a sampler table, then root
// descriptors) is what the command list binds by index.
#include <cstdio>
#include <cstring>

#include "d3d12_backend.h"
#include "win32_seam.h"

namespace ostrel {

namespace {

bool isSamplerRange(const RenderDescriptorRange& range) { return range.type == RenderDescriptorRangeType::SAMPLER; }

// Types without a case of their own fall through to SRV, the read-only kind. A new writable or
// constant type therefore needs its own case here, or its ranges will be declared as SRVs.
D3D12_DESCRIPTOR_RANGE_TYPE rangeTypeOf(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    case RenderDescriptorRangeType::SAMPLER: return D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    }
}

// Values 2-8 of an interface enumeration that shares Direct3D's numbers, else the fallback.
template <typename Out, typename In>
Out sameNumberOr(In value, uint32_t low, uint32_t high, Out fallback) {
    const auto v = static_cast<uint32_t>(value);
    // Callers pass low as 2 and give the native enumerator numbered 1 as the fallback, so an input
    // of 1 still maps to its own number. Zero and values above high land on that same fallback.
    return v >= low && v <= high ? static_cast<Out>(v) : fallback;
}

// A static sampler can't hold a free RGBA border, only one of these presets. The default agrees
// with samplerDescFor, which produces 0,0,0,0 for every colour other than the two opaque ones.
D3D12_STATIC_BORDER_COLOR staticBorderOf(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::OPAQUE_WHITE: return D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
    case RenderBorderColor::OPAQUE_BLACK: return D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
    default: return D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
    }
}

D3D12_SHADER_VISIBILITY visibilityOf(RenderShaderVisibility visibility) {
    switch (visibility) {
    case RenderShaderVisibility::VERTEX: return D3D12_SHADER_VISIBILITY_VERTEX;
    case RenderShaderVisibility::GEOMETRY: return D3D12_SHADER_VISIBILITY_GEOMETRY;
    case RenderShaderVisibility::PIXEL: return D3D12_SHADER_VISIBILITY_PIXEL;
    default: return D3D12_SHADER_VISIBILITY_ALL;
    }
}

// A null shader gives a null pointer with zero length, which Direct3D reads as an absent stage, so
// a graphics pipeline can go without a geometry shader. The cast is unchecked, so the shader must
// be a D3D12Shader.
D3D12_SHADER_BYTECODE bytecodeOf(const RenderShader* shader) {
    return shader != nullptr ? static_cast<const D3D12Shader*>(shader)->bytecode() : D3D12_SHADER_BYTECODE{};
}

// The null check lets setName be called on a pipeline whose creation failed. SetName takes a wide
// string, hence the conversion from UTF-8.
void setObjectName(ID3D12Object* object, const std::string& name) {
    if (object != nullptr) {
        object->SetName(win32::utf8ToWide(name).c_str());
    }
}

} // namespace

// ---- samplers ----

D3D12_SAMPLER_DESC samplerDescFor(const RenderSamplerDesc& desc) {
    D3D12_SAMPLER_DESC sampler{};
    // The filter is assembled from the bits of D3D12_FILTER: 0x10 for linear minification, 0x4 for
    // linear magnification, 0x1 for linear mips. Linear min and mag with nearest mips gives 0x14,
    // and turning comparison on makes it 0x94.
    uint32_t filter = 0;
    if (desc.anisotropyEnabled) {
        // Anisotropic filtering replaces the three separate filter choices, which are then
        // ignored. Its value is 0x55, so the comparison bit below turns it into 0xD5, the native
        // comparison-anisotropic filter.
        filter = D3D12_FILTER_ANISOTROPIC;
    } else {
        if (desc.minFilter == RenderFilter::LINEAR) filter |= 0x10;
        if (desc.magFilter == RenderFilter::LINEAR) filter |= 0x4;
        if (desc.mipmapMode == RenderMipmapMode::LINEAR) filter |= 0x1;
    }
    if (desc.comparisonEnabled) filter |= 0x80;
    sampler.Filter = D3D12_FILTER(filter);
    // Wrap is number 1 in Direct3D, so it is reached through the fallback, while 2 to 5 pass
    // through unchanged.
    sampler.AddressU = sameNumberOr(desc.addressU, 2, 5, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    sampler.AddressV = sameNumberOr(desc.addressV, 2, 5, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    sampler.AddressW = sameNumberOr(desc.addressW, 2, 5, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    sampler.MipLODBias = desc.mipLODBias;
    sampler.MaxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1;
    // The requested function counts only when comparison is enabled; otherwise the field gets a
    // fixed valid value rather than whatever the caller left in the description.
    sampler.ComparisonFunc = desc.comparisonEnabled
                                 ? sameNumberOr(desc.comparisonFunc, 2, 8, D3D12_COMPARISON_FUNC_NEVER)
                                 : D3D12_COMPARISON_FUNC_NEVER;
    // Alpha and colour are derived separately: opaque black becomes 0,0,0,1, opaque white 1,1,1,1,
    // and anything else 0,0,0,0.
    const float opaque =
        desc.borderColor == RenderBorderColor::OPAQUE_BLACK || desc.borderColor == RenderBorderColor::OPAQUE_WHITE
            ? 1.0f
            : 0.0f;
    const float white = desc.borderColor == RenderBorderColor::OPAQUE_WHITE ? 1.0f : 0.0f;
    sampler.BorderColor[0] = white;
    sampler.BorderColor[1] = white;
    sampler.BorderColor[2] = white;
    sampler.BorderColor[3] = opaque;
    sampler.MinLOD = desc.minLOD;
    sampler.MaxLOD = desc.maxLOD;
    return sampler;
}

// The border colour is kept next to the native description because a static sampler needs the
// enumeration value, which staticBorderOf maps, and not the four floats.
D3D12Sampler::D3D12Sampler(D3D12Device* owner, const RenderSamplerDesc& desc)
    : samplerDesc(samplerDescFor(desc)), device(owner), borderColor(desc.borderColor),
      shaderVisibility(desc.shaderVisibility) {}

// ---- shaders ----

D3D12Shader::D3D12Shader(D3D12Device* owner, const void* data, uint64_t size, const char* entryPoint,
                         RenderShaderFormat shaderFormat)
    : entryPointName(entryPoint != nullptr ? entryPoint : ""), device(owner), format(shaderFormat) {
    // The bytes are copied, so the caller may free its buffer once the constructor returns. Null
    // data or a zero size copies nothing.
    if (data != nullptr && size != 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        d3d.assign(bytes, bytes + size);
    }
}

// ---- root signatures ----

void planRootSignature(const RenderPipelineLayoutDesc& desc, RootSignaturePlan& plan) {
    // The caller reuses one plan for many layouts, so everything from the previous call has to be
    // dropped first. The two index arrays get one entry per set.
    plan.parameters.clear();
    plan.ranges.clear();
    plan.staticSamplers.clear();
    plan.setViewRootIndices.assign(desc.descriptorSetDescsCount, 0);
    plan.setSamplerRootIndices.assign(desc.descriptorSetDescsCount, 0);
    plan.rootDescriptors.clear();
    uint32_t flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    if (desc.allowInputLayout) flags |= D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    if (desc.isLocal) flags |= D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE;
    plan.flags = D3D12_ROOT_SIGNATURE_FLAGS(flags);

    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        D3D12_ROOT_PARAMETER parameter{};
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
        // Root constants are counted in 32-bit values, so the byte size is rounded up: 16 bytes
        // give 4 values and 18 bytes give 5. The binding serves as the shader register and the set
        // as the register space.
        parameter.Constants = {range.binding, range.set, (range.size + 3) / 4};
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        plan.parameters.push_back(parameter);
    }

    // Ranges first, all of them, so that the table pointers taken below stay valid.
    struct Table {
        uint32_t set;
        bool sampler;
        // This is an index and not a pointer, because plan.ranges may reallocate while later
        // ranges are being appended.
        size_t first;
        uint32_t count;
    };
    std::vector<Table> tables;
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
        // Each set is walked twice, first for views and then for samplers, because Direct3D
        // doesn't allow samplers to share a descriptor table with the other range types.
        for (int pass = 0; pass < 2; pass++) {
            const bool samplers = pass == 1;
            Table table{s, samplers, plan.ranges.size(), 0};
            // The offset restarts for each table and counts only ranges that go into it. View
            // ranges of 1, 3 and 2 descriptors start at 0, 1 and 4, even if a sampler range is
            // declared between them.
            uint32_t offset = 0;
            for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
                const RenderDescriptorRange& range = set.descriptorRanges[r];
                if (isSamplerRange(range) != samplers) continue;
                if (samplers && range.immutableSampler != nullptr) continue; // static samplers below
                // Only the last declared range of a set can be boundless. Nothing can follow it in
                // its table, so adding just range.count to the offset below misplaces no later
                // range.
                const bool boundless = set.lastRangeIsBoundless && r + 1 == set.descriptorRangesCount;
                D3D12_DESCRIPTOR_RANGE d3dRange{};
                d3dRange.RangeType = rangeTypeOf(range.type);
                d3dRange.NumDescriptors = boundless ? UINT_MAX : range.count;
                d3dRange.BaseShaderRegister = range.binding;
                // The position of the set in the description is its register space, so shaders
                // must declare the resources of set 1 in space1.
                d3dRange.RegisterSpace = s;
                d3dRange.OffsetInDescriptorsFromTableStart = offset;
                offset += range.count;
                plan.ranges.push_back(d3dRange);
                table.count++;
            }
            // A table is recorded even when no range matched, which keeps two entries per set; the
            // loop over the tables deals with the empty ones.
            tables.push_back(table);
        }
        // Immutable samplers are baked into the root signature. The second pass above skipped
        // them, so they take no slot in the sampler table and don't shift the offsets of the other
        // samplers.
        for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
            const RenderDescriptorRange& range = set.descriptorRanges[r];
            if (!isSamplerRange(range) || range.immutableSampler == nullptr) continue;
            for (uint32_t k = 0; k < range.count; k++) {
                const auto* sampler = static_cast<const D3D12Sampler*>(range.immutableSampler[k]);
                // A null entry is left out but its register stays reserved: with binding 4, count
                // 3 and a null in the middle, registers 4 and 6 are declared.
                if (sampler == nullptr) continue;
                const D3D12_SAMPLER_DESC& d = sampler->samplerDesc;
                D3D12_STATIC_SAMPLER_DESC staticSampler{};
                staticSampler.Filter = d.Filter;
                staticSampler.AddressU = d.AddressU;
                staticSampler.AddressV = d.AddressV;
                staticSampler.AddressW = d.AddressW;
                staticSampler.MipLODBias = d.MipLODBias;
                staticSampler.MaxAnisotropy = d.MaxAnisotropy;
                staticSampler.ComparisonFunc = d.ComparisonFunc;
                staticSampler.BorderColor = staticBorderOf(sampler->borderColor);
                staticSampler.MinLOD = d.MinLOD;
                staticSampler.MaxLOD = d.MaxLOD;
                staticSampler.ShaderRegister = range.binding + k;
                staticSampler.RegisterSpace = s;
                staticSampler.ShaderVisibility = visibilityOf(sampler->shaderVisibility);
                plan.staticSamplers.push_back(staticSampler);
            }
        }
    }
    // By now plan.ranges is complete, so pointers into it can be taken. They stay valid only while
    // the plan's ranges are left unchanged.
    for (const Table& table : tables) {
        const uint32_t index = static_cast<uint32_t>(plan.parameters.size());
        (table.sampler ? plan.setSamplerRootIndices : plan.setViewRootIndices)[table.set] = index;
        // An empty table gets no root parameter, as Direct3D has no use for a table without
        // ranges. The index recorded for it is then the one the next parameter will take, so it
        // means something only for a set that has ranges of that kind.
        if (table.count == 0) continue;
        D3D12_ROOT_PARAMETER parameter{};
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        parameter.DescriptorTable = {table.count, plan.ranges.data() + table.first};
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        plan.parameters.push_back(parameter);
    }
    for (uint32_t i = 0; i < desc.rootDescriptorDescsCount; i++) {
        const RenderRootDescriptorDesc& root = desc.rootDescriptorDescs[i];
        D3D12_ROOT_PARAMETER parameter{};
        switch (root.type) {
        case RenderRootDescriptorType::SHADER_RESOURCE: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV; break;
        case RenderRootDescriptorType::UNORDERED_ACCESS: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV; break;
        default: parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV; break;
        }
        parameter.Descriptor = {root.shaderRegister, root.registerSpace};
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        // The index is taken before the push, so it equals the position this parameter is about to
        // occupy. The type is stored with it because SRV, UAV and CBV root descriptors are bound
        // through different command list calls.
        plan.rootDescriptors.push_back({static_cast<uint32_t>(plan.parameters.size()), root.type});
        plan.parameters.push_back(parameter);
    }
}

// Plans the layout, copies out what binding needs, then serializes and creates the root signature.
// The copies come first, so the indices and counts are filled in even if a later step fails.
D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device* owner, const RenderPipelineLayoutDesc& desc) : device(owner) {
    // One plan per thread keeps its vectors' capacity between layouts and needs no lock. The
    // members below take copies, since the next layout built on this thread overwrites the plan.
    thread_local RootSignaturePlan plan;
    planRootSignature(desc, plan);
    pushConstantRanges.assign(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount);
    setViewRootIndices = plan.setViewRootIndices;
    setSamplerRootIndices = plan.setSamplerRootIndices;
    rootDescriptorRootIndicesAndTypes = plan.rootDescriptors;
    setCount = desc.descriptorSetDescsCount;
    rootCount = static_cast<uint32_t>(plan.parameters.size());

    D3D12_ROOT_SIGNATURE_DESC rootDesc{};
    rootDesc.NumParameters = rootCount;
    // These pointers reach into the plan, and the table parameters point on into plan.ranges, so
    // the plan must not change until serialization has finished.
    rootDesc.pParameters = plan.parameters.empty() ? nullptr : plan.parameters.data();
    rootDesc.NumStaticSamplers = static_cast<UINT>(plan.staticSamplers.size());
    rootDesc.pStaticSamplers = plan.staticSamplers.empty() ? nullptr : plan.staticSamplers.data();
    rootDesc.Flags = plan.flags;
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT res = D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &errors);
    if (FAILED(res)) {
        if (errors != nullptr) {
            // The string is built from pointer and length, so printing doesn't depend on the
            // blob's text being null-terminated.
            const std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
            std::fprintf(stderr, "%s\n", text.c_str());
            errors->Release();
        } else {
            printD3D12Error("D3D12SerializeRootSignature", res);
        }
        if (blob != nullptr) blob->Release();
        return;
    }
    // The error blob is a separate object with its own reference and is released on this path too.
    if (errors != nullptr) errors->Release();
    const HRESULT created = device->d3d->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                             IID_PPV_ARGS(&rootSignature));
    blob->Release();
    if (FAILED(created)) {
        printD3D12Error("CreateRootSignature", created);
        // Null tells the destructor that there is nothing to release.
        rootSignature = nullptr;
    }
}

D3D12PipelineLayout::~D3D12PipelineLayout() {
    if (rootSignature != nullptr) rootSignature->Release();
}

// ---- compute ----

D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device* owner, const RenderComputePipelineDesc& desc)
    : D3D12Pipeline(owner, D3D12PipelineType::COMPUTE) {
    const auto* layout = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout);
    D3D12_COMPUTE_PIPELINE_STATE_DESC state{};
    // The root signature is borrowed from the layout here, without adding a reference in this
    // code.
    state.pRootSignature = layout != nullptr ? layout->rootSignature : nullptr;
    state.CS = bytecodeOf(desc.computeShader);
    if (FAILED(device->d3d->CreateComputePipelineState(&state, IID_PPV_ARGS(&d3d)))) {
        // A failed creation leaves null, which both the destructor and setName check before using
        // the object.
        d3d = nullptr;
    }
}

D3D12ComputePipeline::~D3D12ComputePipeline() {
    if (d3d != nullptr) d3d->Release();
}

void D3D12ComputePipeline::setName(const std::string& name) const { setObjectName(d3d, name); }

// ---- graphics ----

D3D12_BLEND toD3D12(RenderBlend blend) {
    const auto v = static_cast<uint32_t>(blend);
    if (v >= 2 && v <= 11) return static_cast<D3D12_BLEND>(v);
    if (v >= 12 && v <= 17) return static_cast<D3D12_BLEND>(v + 2);
    return D3D12_BLEND_ZERO;
}

// Fills a native description without calling the device. On success, state points into
// inputElements and at the semantic names owned by desc, so both must stay alive and unchanged
// until the pipeline has been created.
bool graphicsPipelineStateFor(const RenderGraphicsPipelineDesc& desc, D3D12_GRAPHICS_PIPELINE_STATE_DESC& state,
                              std::vector<D3D12_INPUT_ELEMENT_DESC>& inputElements) {
    const auto cull = static_cast<uint32_t>(desc.cullMode);
    // Direct3D numbers its cull modes 1 to 3. Any other value is refused before state or
    // inputElements is touched, in contrast to the other enumerations here, which fall back to a
    // default.
    if (cull < 1 || cull > 3) {
        return false;
    }
    state = D3D12_GRAPHICS_PIPELINE_STATE_DESC{};
    const auto* layout = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout);
    state.pRootSignature = layout != nullptr ? layout->rootSignature : nullptr;
    state.VS = bytecodeOf(desc.vertexShader);
    state.GS = bytecodeOf(desc.geometryShader);
    state.PS = bytecodeOf(desc.pixelShader);
    state.SampleMask = 0xFFFFFFFF;
    state.SampleDesc.Count = desc.multisampling.sampleCount;
    // The pipeline state needs only the class of primitive, so lists and strips share a value. The
    // exact topology is kept by D3D12GraphicsPipeline.
    switch (desc.primitiveTopology) {
    case RenderPrimitiveTopology::POINT_LIST: state.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT; break;
    case RenderPrimitiveTopology::LINE_LIST:
    case RenderPrimitiveTopology::LINE_STRIP: state.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE; break;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
    case RenderPrimitiveTopology::TRIANGLE_FAN:
        state.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        break;
    default: state.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED; break;
    }
    if (desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
        desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP) {
        state.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF;
    }
    D3D12_RASTERIZER_DESC& raster = state.RasterizerState;
    raster.FillMode = D3D12_FILL_MODE_SOLID;
    raster.CullMode = static_cast<D3D12_CULL_MODE>(cull);
    raster.FrontCounterClockwise = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE;
    raster.DepthClipEnable = desc.depthClipEnabled;
    raster.DepthBias = desc.depthBias;
    raster.DepthBiasClamp = desc.depthBiasClamp;
    raster.SlopeScaledDepthBias = desc.slopeScaledDepthBias;
    D3D12_DEPTH_STENCIL_DESC& depth = state.DepthStencilState;
    depth.DepthEnable = desc.depthEnabled;
    depth.DepthWriteMask = desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = sameNumberOr(desc.depthFunction, 2, 8, D3D12_COMPARISON_FUNC_NEVER);
    depth.StencilEnable = desc.stencilEnabled;
    // The native masks are 8 bits wide, so only the low byte of the interface value is kept.
    depth.StencilReadMask = UINT8(desc.stencilReadMask);
    depth.StencilWriteMask = UINT8(desc.stencilWriteMask);
    // Both faces go through the same mapping. KEEP and NEVER are number 1 in their native
    // enumerations, so values of 1 reach them through the fallback.
    auto face = [](const RenderStencilFaceDesc& f) {
        D3D12_DEPTH_STENCILOP_DESC op{};
        op.StencilPassOp = sameNumberOr(f.passOp, 2, 8, D3D12_STENCIL_OP_KEEP);
        op.StencilFailOp = sameNumberOr(f.failOp, 2, 8, D3D12_STENCIL_OP_KEEP);
        op.StencilDepthFailOp = sameNumberOr(f.depthFailOp, 2, 8, D3D12_STENCIL_OP_KEEP);
        op.StencilFunc = sameNumberOr(f.compareFunction, 2, 8, D3D12_COMPARISON_FUNC_NEVER);
        return op;
    };
    depth.FrontFace = face(desc.stencilFrontFace);
    depth.BackFace = face(desc.stencilBackFace);
    state.BlendState.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Direct3D allows at most 8 simultaneous render targets and its arrays have 8 entries, so the
    // clamp keeps the loop inside them. Targets past the eighth are dropped.
    const uint32_t targets = desc.renderTargetCount < 8 ? desc.renderTargetCount : 8;
    state.NumRenderTargets = targets;
    for (uint32_t i = 0; i < targets; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        D3D12_RENDER_TARGET_BLEND_DESC& target = state.BlendState.RenderTarget[i];
        state.RTVFormats[i] = toNativeFormat(desc.renderTargetFormat[i]);
        target.BlendEnable = blend.blendEnabled;
        target.LogicOpEnable = desc.logicOpEnabled;
        target.SrcBlend = toD3D12(blend.srcBlend);
        target.DestBlend = toD3D12(blend.dstBlend);
        target.SrcBlendAlpha = toD3D12(blend.srcBlendAlpha);
        target.DestBlendAlpha = toD3D12(blend.dstBlendAlpha);
        target.BlendOp = sameNumberOr(blend.blendOp, 2, 5, D3D12_BLEND_OP_ADD);
        target.BlendOpAlpha = sameNumberOr(blend.blendOpAlpha, 2, 5, D3D12_BLEND_OP_ADD);
        const auto logic = static_cast<uint32_t>(desc.logicOp);
        // Native logic operations start at 0 where the interface starts at 1, hence the
        // subtraction: 2 becomes 1 and 16 becomes 15. Value 1 and anything out of range give
        // CLEAR, which is 0.
        target.LogicOp = logic >= 2 && logic <= 16 ? static_cast<D3D12_LOGIC_OP>(logic - 1) : D3D12_LOGIC_OP_CLEAR;
        target.RenderTargetWriteMask = blend.renderTargetWriteMask;
    }
    state.DSVFormat = depthViewFormat(toNativeFormat(desc.depthTargetFormat));
    inputElements.clear();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        D3D12_INPUT_ELEMENT_DESC d3dElement{};
        d3dElement.SemanticName = element.semanticName;
        d3dElement.SemanticIndex = element.semanticIndex;
        d3dElement.Format = toNativeFormat(element.format);
        d3dElement.InputSlot = element.slotIndex;
        d3dElement.AlignedByteOffset = element.alignedByteOffset;
        // Per-vertex is the default and also covers an element whose slot isn't listed in
        // inputSlots. Its step rate stays 0, as Direct3D requires for per-vertex data.
        d3dElement.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
        for (uint32_t s = 0; s < desc.inputSlotsCount; s++) {
            // Slots are matched by their index field, not by their position in the array, and the
            // first match decides. A per-instance slot advances once for every instance.
            if (desc.inputSlots[s].index == element.slotIndex) {
                if (desc.inputSlots[s].classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
                    d3dElement.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
                    d3dElement.InstanceDataStepRate = 1;
                }
                break;
            }
        }
        inputElements.push_back(d3dElement);
    }
    // The pointer is taken only after the last push_back, since growing the vector could move its
    // storage.
    state.InputLayout = {inputElements.empty() ? nullptr : inputElements.data(),
                         static_cast<UINT>(inputElements.size())};
    return true;
}

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device* owner, const RenderGraphicsPipelineDesc& desc)
    : D3D12Pipeline(owner, D3D12PipelineType::GRAPHICS) {
    const auto topologyValue = static_cast<uint32_t>(desc.primitiveTopology);
    // Values 1 to 5 carry the same numbers as the native topologies from point list to triangle
    // strip. Anything else becomes undefined.
    topology = topologyValue >= 1 && topologyValue <= 5 ? static_cast<D3D_PRIMITIVE_TOPOLOGY>(topologyValue)
                                                        : D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    stencilRef = 0;
    inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    // This must outlive the creation call below because state points into it. Being per thread, it
    // also keeps its capacity for the next pipeline.
    thread_local std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;
    D3D12_GRAPHICS_PIPELINE_STATE_DESC state{};
    // A refused description ends construction before the device is asked for a pipeline; the
    // topology and the copied input slots are already set by then.
    if (!graphicsPipelineStateFor(desc, state, inputElements)) {
        return;
    }
    if (FAILED(device->d3d->CreateGraphicsPipelineState(&state, IID_PPV_ARGS(&d3d)))) {
        d3d = nullptr;
    }
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() {
    if (d3d != nullptr) d3d->Release();
}

void D3D12GraphicsPipeline::setName(const std::string& name) const { setObjectName(d3d, name); }

} // namespace ostrel
