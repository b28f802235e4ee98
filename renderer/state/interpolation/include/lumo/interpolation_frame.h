// Frame interpolation's record of one game frame: its projections grouped by camera, and per
// workload slot the matching against the workload before it. The workload thread keeps two, for
// the current and the previous game frame, sets the current one from each new workload and matches
// it against the previous one; the upload sets then blend between the two for every display frame.
// Workload thread only: scratch is thread-local and reused, so steady-state matching allocates
// nothing.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "lumo/interpolation_records.h"
#include "lumo/preset_scene.h" // a frame's scene description: a constructed scene preset

namespace ostrel {
class RenderDevice;
}

namespace Lumo {

class BufferUploaderInterface;
struct Projection;
struct Workload;

// The workload slots frame interpolation addresses by index (the queue's workloads).
using WorkloadSlots = std::span<Workload>;
using ConstWorkloadSlots = std::span<const Workload>;

struct ProjectionRef {
    uint32_t workload = 0;
    uint32_t pair = 0;
    uint32_t projection = 0;
    friend bool operator==(const ProjectionRef&, const ProjectionRef&) = default;
};

// Projections seen through one camera; the first is the group's representative.
using ProjectionGroup = std::vector<ProjectionRef>;

// Groups in order of first appearance. Emptied groups keep their storage for the next frame.
class ProjectionGroupList {
public:
    void clear();
    ProjectionGroup& add();
    uint32_t size() const { return count; }
    bool empty() const { return count == 0; }
    ProjectionGroup& operator[](uint32_t i) { return groups[i]; }
    const ProjectionGroup& operator[](uint32_t i) const { return groups[i]; }

private:
    std::vector<ProjectionGroup> groups;
    uint32_t count = 0;
};

// Workloads whose velocities were written by matching: [0] positions, [1] texture coordinates.
class VelocityWorkloads {
public:
    struct Entry {
        uint32_t workload = 0;
        uint8_t flags[2] = {};
    };
    void clear() { entries.clear(); }
    bool empty() const { return entries.empty(); }
    // ORs the flags into the workload's entry, adding it in ascending workload order.
    void add(uint32_t workload, const uint8_t flags[2]);
    const std::vector<Entry>& list() const { return entries; }

private:
    std::vector<Entry> entries;
};

class InterpolationFrame {
public:
    static constexpr uint32_t WorkloadSlotCount = 4;

    PresetScene scene;
    std::vector<WorkloadMatch> workloadMatches = std::vector<WorkloadMatch>(WorkloadSlotCount);
    ProjectionGroupList perspectiveGroups;
    ProjectionGroupList orthographicGroups;
    std::vector<uint32_t> workloads;
    uint8_t valid = 0;

    // Rebuilds the record from the listed workload slots (one, or none when the queue stopped).
    // Slots outside the queue are skipped.
    void set(WorkloadSlots queue, const uint32_t* workloadIndices, uint32_t count);
    // Matches this (current) record against `previous`, writing velocities into the current
    // workloads; the velocity arrays that changed are submitted to `velocityUploader`.
    void match(ostrel::RenderDevice* device, WorkloadSlots queue, const InterpolationFrame& previous,
               BufferUploaderInterface& velocityUploader, bool& uploadsSubmitted, bool& tilesChanged,
               bool& lookAtsChanged);
    // Any listed workload has its flag byte set (read atomically, in list order).
    bool anyWorkloadFlagged(WorkloadSlots queue) const;
};

// The projection a ref names, or null when the ref is outside its workload.
const Projection* projectionOf(ConstWorkloadSlots queue, const ProjectionRef& ref);
// The referenced projection's view and projection transforms (a zero matrix when out of range).
const float4x4& viewTransformOf(ConstWorkloadSlots queue, const ProjectionRef& ref);
const float4x4& projTransformOf(ConstWorkloadSlots queue, const ProjectionRef& ref);
const float4x4& viewProjTransformOf(ConstWorkloadSlots queue, const ProjectionRef& ref);

// `ref` belongs in `group`: same framebuffers as the group's first projection and the same view and
// projection transforms.
bool sameProjectionGroup(ConstWorkloadSlots queue, const ProjectionGroup& group, const ProjectionRef& ref);

// The workload's group-id map (first world transform per explicit id, ascending id) and its
// never-interpolated transforms, rebuilt when it is matched as the current workload.
void collectTransformGroupIds(Workload& workload);

} // namespace Lumo
