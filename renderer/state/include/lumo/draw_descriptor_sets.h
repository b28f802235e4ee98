// The GPU half of the RSP for one workload: the pass that transforms the frame's new vertices
// into the processed position, texture-coordinate and colour buffers the draws read, and the pass
// that applies the display list's vertex modifications to the positions. The markers of the
// processed buffers say how far earlier passes got, so each pass handles only new vertices.
#pragma once

#include <cstdint>

#include "lumo/descriptor_sets.h"
#include "lumo/shader_library.h"
#include "lumo/workload.h"

namespace Lumo {

class DrawDescriptorSets {
public:
    explicit DrawDescriptorSets(ostrel::RenderDevice& device);

    // Takes the vertices added since the last pass (by the position buffer's marker), advances
    // the three markers past them and binds the workload's buffers into both sets. The processed
    // buffers must already hold every vertex (the workload's output buffers).
    void update(Workload& workload, float prevFrameWeight, float curFrameWeight);
    // Records the processing pass when there are new vertices and the modify pass when there are
    // modifications, each in groups of 64.
    void recordPasses(ostrel::RenderCommandList& list, const ShaderLibrary& library, const Workload& workload) const;

    RSPProcessCB processCB{};
    RSPModifyCB modifyCB{};
    RSPProcessDescriptorSet processSet;
    RSPModifyDescriptorSet modifySet;
};

} // namespace Lumo
