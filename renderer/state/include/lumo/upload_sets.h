// The workload's upload sets: between the frame state's submission and the drawing of a workload,
// the workload thread prepares what depends on the moment of presentation. With frame
// interpolation on, tile coordinates, look-at directions, world transforms and view-projection
// transforms are blended between the previous and the current game frame, and view-projection
// transforms get the aspect-ratio correction. Each preparation fills derived arrays of the workload
// and uploads them over the destinations of the raw arrays, through its own uploader and reused
// list. Workload thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lumo/buffer_upload.h"
#include "lumo/interpolation_frame.h"

namespace Lumo {

struct FramebufferPair;

// What the workload thread's processing of one display frame hands the sets.
struct WorkloadProcessing {
    ostrel::RenderDevice* device = nullptr;
    WorkloadSlots workloads;
    // The frame records: the current one's matches per workload slot and its projection groups.
    const InterpolationFrame* current = nullptr;
    std::span<const uint32_t> workloadList;
    bool interpolationEnabled = false;
    float currentWeight = 1.0f;
    float previousWeight = 0.0f;
    float aspectScale = 1.0f;
    bool slerp = true; // spherical rather than normalised linear rotation blending

    // The match of a listed workload when interpolation is on and it matched a previous one.
    const WorkloadMatch* interpolatedMatch(uint32_t workload) const;
};

class UploadSet {
public:
    enum Kind : uint32_t { Tiles = 1, LookAts = 2, WorldTransforms = 3, ViewProjTransforms = 4 };

    explicit UploadSet(Kind kind) : kind(kind) {}
    // Replaces the uploader; the old one is destroyed (its thread stopped and joined) first.
    void setUp(std::unique_ptr<BufferUploaderInterface> newUploader);
    void destroy();
    BufferUploaderInterface* getUploader() const { return uploader.get(); }

    void fill(const WorkloadProcessing& processing);
    // Sets 1 and 2 submit only a non-empty list; sets 3 and 4 always submit.
    void upload(const WorkloadProcessing& processing);
    const std::vector<BufferUpload>& list() const { return uploads; }

private:
    Kind kind;
    std::unique_ptr<BufferUploaderInterface> uploader;
    std::vector<BufferUpload> uploads;
    std::vector<uint32_t> extra; // the view-projection set's scratch, emptied with it
};

// The aspect-ratio factor of column 0 of a projection's projection matrix: 1 / aspectScale when
// its group asks for stretching (setting 2), or in automatic mode (0) for a full-width, landscape
// viewport without an extended origin; else 1.
float projectionAspectFactor(const Workload& workload, const FramebufferPair& pair, const Projection& projection,
                             float aspectScale);

// The transpose of the inverse (the identity's for a singular matrix).
float4x4 inverseTranspose(const float4x4& m);

} // namespace Lumo
