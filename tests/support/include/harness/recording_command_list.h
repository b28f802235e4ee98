/*
 * Stands in for a real command list by appending to public vectors; none of its overrides executes
 * rendering work. A call usually leaves its name in one shared list, which gives the overall
 * order, and some calls also append their arguments to a list for that kind of data. A test
 * therefore checks the sequence first, then reads the nth entry of a data list for the nth call
 * that feeds it. Nothing is cleared by beginning or ending a recording, so reusing one object
 * keeps adding to the same lists.
 */
#pragma once
// A command list that records the name of every call in order, with the arguments the renderer's
// tests assert on (barriers, set binds, draws, clears, framebuffers, buffers, push constants), so
// that a recorded sequence is a plain comparison. Pointers are kept as given.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/render_interface.h"

namespace harness {

class RecordingCommandList final : public ostrel::RenderCommandList {
public:
    // The one list that orders calls of different kinds against each other. The ray tracing
    // setters, acceleration structure builds and query calls have empty bodies, so comparing this
    // list cannot show whether they happened.
    std::vector<std::string> calls;
    // Viewports and scissors are flattened: two calls with 1 and 2 entries leave 3 elements here,
    // and the boundary between the calls is lost.
    std::vector<ostrel::RenderViewport> viewports;
    std::vector<ostrel::RenderRect> scissors;
    // One entry per push, compute and graphics mixed in call order; the names in calls tell which
    // kind each was.
    std::vector<std::vector<uint8_t>> pushConstants;
    std::vector<const ostrel::RenderPipeline*> pipelines;
    std::vector<std::array<uint32_t, 3>> dispatches;
    // Fed by copyBufferRegion alone; copyBuffer leaves just its name.
    std::vector<uint64_t> bufferCopySizes;
    struct BarrierBatch {
        ostrel::RenderBarrierStages stages = 0;
        std::vector<ostrel::RenderBufferBarrier> buffers;
        std::vector<ostrel::RenderTextureBarrier> textures;
    };
    std::vector<BarrierBatch> barrierBatches;
    // The compute flag is needed because both kinds of bind share one list, and the same set and
    // index can be bound for either.
    struct SetBind {
        bool compute = false;
        ostrel::RenderDescriptorSet* set = nullptr;
        uint32_t index = 0;
    };
    std::vector<SetBind> setBinds;
    // drawInstanced: {count, instances, first vertex, first instance}; drawIndexedInstanced:
    // {count, instances, first index, base vertex, first instance}.
    std::vector<std::vector<int64_t>> draws;
    // Holds a null entry for an unbind, so indices here count both forms of setFramebuffer.
    std::vector<const ostrel::RenderFramebuffer*> framebuffers;
    // Grows in step with clearValues: entry i of both belongs to the same clear, colour or depth.
    std::vector<std::vector<ostrel::RenderRect>> clearRects;
    std::vector<std::array<float, 4>> clearValues;
    std::vector<const ostrel::RenderPipelineLayout*> layouts;
    std::vector<std::vector<ostrel::RenderVertexBufferView>> vertexBuffers;
    std::vector<ostrel::RenderIndexBufferView> indexBuffers;

    void begin() override { calls.push_back("begin"); }
    void end() override { calls.push_back("end"); }
    void barriers(ostrel::RenderBarrierStages stages, const ostrel::RenderBufferBarrier* buffers, uint32_t bufferCount,
                  const ostrel::RenderTextureBarrier* textures, uint32_t textureCount) override {
        calls.push_back("barriers");
        // The arrays are copied into the batch, so the caller may reuse or free them after the
        // call. A null array leaves its list empty whatever its count, and a batch is added even
        // when both are empty, which keeps one batch per "barriers" call.
        BarrierBatch batch;
        batch.stages = stages;
        if (buffers != nullptr) batch.buffers.assign(buffers, buffers + bufferCount);
        if (textures != nullptr) batch.textures.assign(textures, textures + textureCount);
        barrierBatches.push_back(std::move(batch));
    }
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        calls.push_back("dispatch");
        dispatches.push_back({x, y, z});
    }
    void traceRays(uint32_t, uint32_t, uint32_t, ostrel::RenderBufferReference,
                   const ostrel::RenderShaderBindingGroupsInfo&) override {
        calls.push_back("traceRays");
    }
    void drawInstanced(uint32_t count, uint32_t instances, uint32_t first, uint32_t firstInstance) override {
        calls.push_back("drawInstanced");
        // Four elements mark a non-indexed draw and five an indexed one, since both go into the
        // same list.
        draws.push_back({count, instances, first, firstInstance});
    }
    void drawIndexedInstanced(uint32_t count, uint32_t instances, uint32_t first, int32_t base,
                              uint32_t firstInstance) override {
        calls.push_back("drawIndexedInstanced");
        // The signed 64-bit elements hold the unsigned counts and the signed base vertex without
        // loss: a base of -4 stays -4, and a first index of 4294967295 stays positive.
        draws.push_back({count, instances, first, base, firstInstance});
    }
    void setPipeline(const ostrel::RenderPipeline* pipeline) override {
        calls.push_back("setPipeline");
        pipelines.push_back(pipeline);
    }
    void setComputePipelineLayout(const ostrel::RenderPipelineLayout* layout) override {
        calls.push_back("setComputePipelineLayout");
        layouts.push_back(layout);
    }
    void setComputePushConstants(uint32_t, const void* data, uint32_t, uint32_t size) override {
        calls.push_back("setComputePushConstants");
        keep(data, size);
    }
    void setComputeDescriptorSet(ostrel::RenderDescriptorSet* set, uint32_t index) override {
        calls.push_back("setComputeDescriptorSet");
        setBinds.push_back({true, set, index});
    }
    void setGraphicsPipelineLayout(const ostrel::RenderPipelineLayout* layout) override {
        calls.push_back("setGraphicsPipelineLayout");
        layouts.push_back(layout);
    }
    void setGraphicsPushConstants(uint32_t, const void* data, uint32_t, uint32_t size) override {
        calls.push_back("setGraphicsPushConstants");
        keep(data, size);
    }
    void setGraphicsDescriptorSet(ostrel::RenderDescriptorSet* set, uint32_t index) override {
        calls.push_back("setGraphicsDescriptorSet");
        setBinds.push_back({false, set, index});
    }
    void setGraphicsRootDescriptor(ostrel::RenderBufferReference, uint32_t) override {
        calls.push_back("setGraphicsRootDescriptor");
    }
    void setRaytracingPipelineLayout(const ostrel::RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override {}
    void setIndexBuffer(const ostrel::RenderIndexBufferView* view) override {
        calls.push_back("setIndexBuffer");
        // A null view is stored as a default-constructed one, so that the list still gains one
        // entry per call.
        indexBuffers.push_back(view != nullptr ? *view : ostrel::RenderIndexBufferView{});
    }
    void setVertexBuffers(uint32_t, const ostrel::RenderVertexBufferView* views, uint32_t count,
                          const ostrel::RenderInputSlot*) override {
        calls.push_back("setVertexBuffers");
        // With null views the range is empty and the count is ignored. The start slot is not kept,
        // so binds that differ in it alone look the same.
        vertexBuffers.emplace_back(views, views + (views != nullptr ? count : 0));
    }
    void setViewports(const ostrel::RenderViewport* v, uint32_t count) override {
        calls.push_back("setViewports");
        viewports.insert(viewports.end(), v, v + count);
    }
    void setScissors(const ostrel::RenderRect* r, uint32_t count) override {
        calls.push_back("setScissors");
        scissors.insert(scissors.end(), r, r + count);
    }
    void setFramebuffer(const ostrel::RenderFramebuffer* fb) override {
        // An unbind gets a name of its own, so count("setFramebuffer") leaves unbinds out.
        calls.push_back(fb != nullptr ? "setFramebuffer" : "setFramebuffer(null)");
        framebuffers.push_back(fb);
    }
    void setDepthBias(float, float, float) override { calls.push_back("setDepthBias"); }
    void clearColor(uint32_t, const float* value, const ostrel::RenderRect* rects, uint32_t count) override {
        calls.push_back("clearColor");
        // Reads four floats, so value must point to at least that many.
        clearValues.push_back({value[0], value[1], value[2], value[3]});
        clearRects.emplace_back(rects, rects + (rects != nullptr ? count : 0));
    }
    void clearDepthStencil(bool, bool, float depth, uint32_t, const ostrel::RenderRect* rects,
                           uint32_t count) override {
        calls.push_back("clearDepthStencil");
        // The depth takes the first element to share the list with colours: a clear to 1 is stored
        // as {1, 0, 0, 0}. The two flags and the stencil value are not kept.
        clearValues.push_back({depth, 0.0f, 0.0f, 0.0f});
        // An empty list means that no rectangles were passed.
        clearRects.emplace_back(rects, rects + (rects != nullptr ? count : 0));
    }
    void copyBufferRegion(ostrel::RenderBufferReference, ostrel::RenderBufferReference, uint64_t size) override {
        calls.push_back("copyBufferRegion");
        bufferCopySizes.push_back(size);
    }
    void copyTextureRegion(const ostrel::RenderTextureCopyLocation&, const ostrel::RenderTextureCopyLocation&, uint32_t,
                           uint32_t, uint32_t, const ostrel::RenderBox*) override {
        calls.push_back("copyTextureRegion");
    }
    void copyBuffer(const ostrel::RenderBuffer*, const ostrel::RenderBuffer*) override {
        calls.push_back("copyBuffer");
    }
    void copyTexture(const ostrel::RenderTexture*, const ostrel::RenderTexture*) override {
        calls.push_back("copyTexture");
    }
    void resolveTexture(const ostrel::RenderTexture*, const ostrel::RenderTexture*) override {
        calls.push_back("resolveTexture");
    }
    void resolveTextureRegion(const ostrel::RenderTexture*, uint32_t, uint32_t, const ostrel::RenderTexture*,
                              const ostrel::RenderRect*, ostrel::RenderResolveMode) override {
        calls.push_back("resolveTextureRegion");
    }
    void buildBottomLevelAS(const ostrel::RenderAccelerationStructure*, ostrel::RenderBufferReference,
                            const ostrel::RenderBottomLevelASBuildInfo&) override {}
    void buildTopLevelAS(const ostrel::RenderAccelerationStructure*, ostrel::RenderBufferReference,
                         ostrel::RenderBufferReference, const ostrel::RenderTopLevelASBuildInfo&) override {}
    void discardTexture(const ostrel::RenderTexture*) override { calls.push_back("discardTexture"); }
    void resetQueryPool(const ostrel::RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const ostrel::RenderQueryPool*, uint32_t) override {}

    size_t count(const std::string& name) const {
        size_t n = 0;
        // Compares whole names, so "drawInstanced" does not count "drawIndexedInstanced".
        for (const std::string& call : calls) n += call == name ? 1 : 0;
        return n;
    }

private:
    // Copies the bytes at call time, because a caller may refill the same block for its next push.
    // The offset is dropped by the callers, so a partial update appears as an entry of just its
    // own size. The data must be readable for size bytes.
    void keep(const void* data, uint32_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        pushConstants.emplace_back(bytes, bytes + size);
    }
};

} // namespace harness
