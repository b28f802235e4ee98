// The frame state's side of the ring of workloads that the workload thread takes: the State fills
// the workload at the write cursor, hands it over, and waits for the thread where a later step
// needs what it drew. The application's workload queue stands behind it, so the State knows
// nothing of the threads that take its workloads.
#pragma once

#include <chrono>
#include <cstdint>

namespace Lumo {

struct Workload;
struct WorkloadInfo;

class WorkloadRing {
public:
    virtual ~WorkloadRing() = default;

    virtual Workload& workload(uint32_t index) = 0;
    virtual WorkloadInfo& info(uint32_t index) = 0;
    virtual uint32_t writeCursorValue() const = 0;
    // Hands the workload at the write cursor over; false when the ring stopped meanwhile, and the
    // workload is not handed over.
    virtual bool advanceCursor() = 0;
    // The last workload handed over, and its processing once more.
    virtual uint32_t previousCursor() const = 0;
    virtual void repeatLastWorkload() = 0;
    // Returns once no workload is being processed.
    virtual void waitForIdle() = 0;
    // True when workload `id` was processed; false when the ring stopped first or `timeout` passed.
    virtual bool waitForWorkloadId(uint64_t id, std::chrono::milliseconds timeout) = 0;
    virtual uint64_t processedWorkloadId() const = 0;
};

} // namespace Lumo
