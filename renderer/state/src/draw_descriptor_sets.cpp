/*
 * Prepares and records two compute passes that fill a workload's screen-space vertex buffers and
 * then patch some of the positions. The update step works out which vertices are new, stores that
 * range in the push constants and binds the uploaded arrays and output buffers. The recording step
 * reads those constants back, so it has to follow an update for the same workload. Byte markers
 * kept in the output buffers carry progress from one update to the next, which lets a growing
 * workload be processed piece by piece.
 */
#include "lumo/draw_descriptor_sets.h"

#include <algorithm>

namespace Lumo {

namespace {

// A destination's buffer with one of its formatted views (none when it has no such view).
void bindFormatted(ostrel::RenderDescriptorSet& set, uint32_t index, const UploadDestination& destination,
                   size_t view = 0) {
    // An array without a buffer leaves its slot as it was, so a set that is reused keeps the
    // earlier binding there.
    if (destination.buffer == nullptr) return;
    const ostrel::RenderBufferFormattedView* formatted =
        view < destination.views.size() ? destination.views[view].get() : nullptr;
    set.setBuffer(index, destination.buffer.get(), destination.allocatedSize, nullptr, formatted);
}

// The stride is the byte size of one element as the shader indexes it, so it has to change
// together with the shader's structure.
void bindStructured(ostrel::RenderDescriptorSet& set, uint32_t index, const ostrel::RenderBuffer* buffer, uint64_t size,
                    uint32_t stride) {
    if (buffer == nullptr) return;
    const ostrel::RenderBufferStructuredView view{stride, 0};
    set.setBuffer(index, buffer, size, &view, nullptr);
}

// Upload destinations of the arrays the processing reads, as the workload's upload list places them.
enum Destination : uint32_t {
    // The values index the workload's uploadDestinations directly, so they must follow that list's
    // order. The gaps, such as 11 and 13 to 18, are entries these passes do not bind.
    PosFloats = 0,
    VelFloats = 1,
    TcFloats = 2,
    TcVelFloats = 3,
    NormColBytes = 4,
    ViewProjIndices = 5,
    WorldIndices = 6,
    FogIndices = 7,
    LightIndices = 8,
    LightCounts = 9,
    LookAtIndices = 10,
    ModifyPos = 12,
    Viewports = 19,
    Fogs = 20,
    Lights = 21,
    LookAts = 22,
    WorldTransforms = 23,
    ViewProjTransforms = 24,
};

} // namespace

DrawDescriptorSets::DrawDescriptorSets(ostrel::RenderDevice& device) : processSet(&device), modifySet(&device) {}

// Advances the output markers, so a second call with no added vertices yields a count of zero and
// recordPasses then skips the process pass. The buffers must already have their final size for
// this frame, since their current pointers and sizes are what gets bound.
void DrawDescriptorSets::update(Workload& workload, float prevFrameWeight, float curFrameWeight) {
    OutputBuffer& positions = workload.outputBuffers[Workload::ScreenPos];
    OutputBuffer& coordinates = workload.outputBuffers[Workload::ScreenTc];
    OutputBuffer& colours = workload.outputBuffers[Workload::ScreenCol];
    const uint64_t vertices = workload.drawData.worldIndices.size();
    // The marker counts bytes and a position takes 16 of them. With a marker of 1600 and 150
    // vertices, start is 100 and count is 50, and the position marker then moves on to 2400.
    const uint64_t start = positions.marker / 16;
    // A marker past the vertices (left from a larger frame) processes nothing.
    const uint64_t count = vertices > start ? vertices - start : 0;
    processCB = {uint32_t(start), uint32_t(count), prevFrameWeight, curFrameWeight};
    positions.marker += count * 16;
    // Coordinates take 8 bytes per vertex against 16 for positions and colours. The three markers
    // have to advance by the same number of vertices, because start is derived from the position
    // marker alone.
    coordinates.marker += count * 8;
    colours.marker += count * 16;

    // Sets the device could not make stay unbound; their passes then have nothing to run with.
    if (processSet.get() == nullptr || modifySet.get() == nullptr) {
        // Zero counts are what recordPasses tests, so neither pass is dispatched with a missing
        // set.
        processCB.vertexCount = 0;
        modifyCB.modifyCount = 0;
        return;
    }
    const UploadDestination* d = workload.uploadDestinations;
    ostrel::RenderDescriptorSet& process = *processSet.get();
    bindFormatted(process, processSet.srcPos, d[PosFloats]);
    bindFormatted(process, processSet.srcVel, d[VelFloats]);
    bindFormatted(process, processSet.srcTc, d[TcFloats]);
    bindFormatted(process, processSet.srcTcVel, d[TcVelFloats]);
    // Normals and colours share one upload: view 0 reads the bytes as colours and view 1 reads the
    // same bytes as normals.
    bindFormatted(process, processSet.srcCol, d[NormColBytes], 0);
    bindFormatted(process, processSet.srcNorm, d[NormColBytes], 1);
    bindFormatted(process, processSet.srcViewProjIndices, d[ViewProjIndices]);
    bindFormatted(process, processSet.srcWorldIndices, d[WorldIndices]);
    bindFormatted(process, processSet.srcFogIndices, d[FogIndices]);
    bindFormatted(process, processSet.srcLightIndices, d[LightIndices]);
    bindFormatted(process, processSet.srcLightCounts, d[LightCounts]);
    bindFormatted(process, processSet.srcLookAtIndices, d[LookAtIndices]);
    const struct {
        uint32_t index;
        Destination destination;
        uint32_t stride;
    } structured[] = {{processSet.rspViewportVector, Viewports, 32},
                      {processSet.rspFogVector, Fogs, 8},
                      {processSet.rspLightVector, Lights, 48},
                      {processSet.rspLookAtVector, LookAts, 32},
                      {processSet.viewProjTransforms, ViewProjTransforms, 64},
                      {processSet.worldTransforms, WorldTransforms, 64}};
    for (const auto& s : structured) {
        bindStructured(process, s.index, d[s.destination].buffer.get(), d[s.destination].allocatedSize, s.stride);
    }
    // The whole output buffers are bound, not just the new part; the start index in processCB
    // tells the shader where this range begins.
    bindStructured(process, processSet.dstPos, positions.buffer.get(), positions.size, 16);
    bindStructured(process, processSet.dstTc, coordinates.buffer.get(), coordinates.size, 8);
    bindStructured(process, processSet.dstCol, colours.buffer.get(), colours.size, 16);

    // Unlike the vertex range, the modifications are not incremental: the full list is counted on
    // each update.
    modifyCB.modifyCount = uint32_t(workload.drawData.modifyPos.size());
    bindFormatted(*modifySet.get(), modifySet.srcModifyPos, d[ModifyPos]);
    bindStructured(*modifySet.get(), modifySet.screenPos, positions.buffer.get(), positions.size, 16);
}

// The process pass has to come first, because the modify pass changes positions in the buffer that
// the process pass writes. Either one may be skipped independently when its count is zero.
void DrawDescriptorSets::recordPasses(ostrel::RenderCommandList& list, const ShaderLibrary& library,
                                      const Workload& workload) const {
    ostrel::RenderBuffer* positions = workload.outputBuffers[Workload::ScreenPos].buffer.get();
    ostrel::RenderBuffer* coordinates = workload.outputBuffers[Workload::ScreenTc].buffer.get();
    ostrel::RenderBuffer* colours = workload.outputBuffers[Workload::ScreenCol].buffer.get();
    if (processCB.vertexCount != 0) {
        ostrel::RenderBufferBarrier toWrite[] = {{positions, ostrel::RenderBufferAccess::WRITE},
                                                 {coordinates, ostrel::RenderBufferAccess::WRITE},
                                                 {colours, ostrel::RenderBufferAccess::WRITE}};
        list.barriers(ostrel::RenderBarrierStage::COMPUTE, toWrite, 3, nullptr, 0);
        list.setPipeline(library.rspProcess.pipeline.get());
        list.setComputePipelineLayout(library.rspProcess.pipelineLayout.get());
        list.setComputePushConstants(0, &processCB);
        list.setComputeDescriptorSet(processSet.get(), 0);
        // Rounds up to groups of 64 vertices: 50 vertices need one group and 65 need two. The last
        // group may run past the range, which is why the shader also receives the exact count.
        list.dispatch((processCB.vertexCount + 63) / 64, 1, 1);
        ostrel::RenderBufferBarrier toRead[] = {{positions, ostrel::RenderBufferAccess::READ},
                                                {coordinates, ostrel::RenderBufferAccess::READ},
                                                {colours, ostrel::RenderBufferAccess::READ}};
        // Hands the results to the graphics stage, where draws read them. Without this barrier a
        // draw could start before the compute writes are visible.
        list.barriers(ostrel::RenderBarrierStage::GRAPHICS, toRead, 3, nullptr, 0);
    }
    if (modifyCB.modifyCount != 0) {
        // Positions return to compute write access even if the process pass has just released
        // them, which also orders the two passes' writes.
        ostrel::RenderBufferBarrier toWrite{positions, ostrel::RenderBufferAccess::WRITE};
        list.barriers(ostrel::RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
        list.setPipeline(library.rspModify.pipeline.get());
        list.setComputePipelineLayout(library.rspModify.pipelineLayout.get());
        list.setComputePushConstants(0, &modifyCB);
        list.setComputeDescriptorSet(modifySet.get(), 0);
        list.dispatch((modifyCB.modifyCount + 63) / 64, 1, 1);
        ostrel::RenderBufferBarrier toRead{positions, ostrel::RenderBufferAccess::READ};
        list.barriers(ostrel::RenderBarrierStage::GRAPHICS, &toRead, 1, nullptr, 0);
    }
}

} // namespace Lumo
