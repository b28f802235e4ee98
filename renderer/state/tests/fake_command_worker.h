// A command worker over the fake device whose command list records the name of every call, and
// counts the submissions the code under test asked for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/fake_render_device.h"
#include "lumo/command_worker.h"

namespace lumo_test {

class RecordingCommandList final : public ostrel::RenderCommandList {
public:
    std::vector<std::string> calls;
    std::vector<ostrel::RenderViewport> viewports;
    std::vector<ostrel::RenderRect> scissors;
    std::vector<std::vector<uint8_t>> pushConstants;
    std::vector<const ostrel::RenderPipeline*> pipelines;
    std::vector<std::array<uint32_t, 3>> dispatches;
    std::vector<uint64_t> bufferCopySizes;

    void begin() override { calls.push_back("begin"); }
    void end() override { calls.push_back("end"); }
    void barriers(ostrel::RenderBarrierStages, const ostrel::RenderBufferBarrier*, uint32_t,
                  const ostrel::RenderTextureBarrier*, uint32_t) override {
        calls.push_back("barriers");
    }
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        calls.push_back("dispatch");
        dispatches.push_back({x, y, z});
    }
    void traceRays(uint32_t, uint32_t, uint32_t, ostrel::RenderBufferReference,
                   const ostrel::RenderShaderBindingGroupsInfo&) override {
        calls.push_back("traceRays");
    }
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override { calls.push_back("drawInstanced"); }
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override {
        calls.push_back("drawIndexedInstanced");
    }
    void setPipeline(const ostrel::RenderPipeline* pipeline) override {
        calls.push_back("setPipeline");
        pipelines.push_back(pipeline);
    }
    void setComputePipelineLayout(const ostrel::RenderPipelineLayout*) override {
        calls.push_back("setComputePipelineLayout");
    }
    void setComputePushConstants(uint32_t, const void* data, uint32_t, uint32_t size) override {
        calls.push_back("setComputePushConstants");
        keep(data, size);
    }
    void setComputeDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override {
        calls.push_back("setComputeDescriptorSet");
    }
    void setGraphicsPipelineLayout(const ostrel::RenderPipelineLayout*) override {
        calls.push_back("setGraphicsPipelineLayout");
    }
    void setGraphicsPushConstants(uint32_t, const void* data, uint32_t, uint32_t size) override {
        calls.push_back("setGraphicsPushConstants");
        keep(data, size);
    }
    void setGraphicsDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override {
        calls.push_back("setGraphicsDescriptorSet");
    }
    void setGraphicsRootDescriptor(ostrel::RenderBufferReference, uint32_t) override {
        calls.push_back("setGraphicsRootDescriptor");
    }
    void setRaytracingPipelineLayout(const ostrel::RenderPipelineLayout*) override {}
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override {}
    void setRaytracingDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override {}
    void setIndexBuffer(const ostrel::RenderIndexBufferView*) override { calls.push_back("setIndexBuffer"); }
    void setVertexBuffers(uint32_t, const ostrel::RenderVertexBufferView*, uint32_t,
                          const ostrel::RenderInputSlot*) override {
        calls.push_back("setVertexBuffers");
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
        calls.push_back(fb != nullptr ? "setFramebuffer" : "setFramebuffer(null)");
    }
    void setDepthBias(float, float, float) override { calls.push_back("setDepthBias"); }
    void clearColor(uint32_t, const float*, const ostrel::RenderRect*, uint32_t) override {
        calls.push_back("clearColor");
    }
    void clearDepthStencil(bool, bool, float, uint32_t, const ostrel::RenderRect*, uint32_t) override {
        calls.push_back("clearDepthStencil");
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
        for (const std::string& call : calls) n += call == name ? 1 : 0;
        return n;
    }

private:
    void keep(const void* data, uint32_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        pushConstants.emplace_back(bytes, bytes + size);
    }
};

class FakeCommandWorker final : public Lumo::CommandWorker {
public:
    explicit FakeCommandWorker(harness::FakeRenderDevice* device) : device(device) {}
    ostrel::RenderDevice* workerDevice() override { return device; }
    ostrel::RenderCommandList* workerCommandList() override { return &list; }
    void executeAndWait() override {
        list.calls.push_back("executeAndWait");
        submissions++;
    }

    harness::FakeRenderDevice* device;
    RecordingCommandList list;
    int submissions = 0;
};

} // namespace lumo_test
