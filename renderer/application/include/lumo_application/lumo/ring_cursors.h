// The cursors of a ring of slots between one writer and one consumer thread, as the workload and
// present queues use them. The writer fills the slot at the write cursor and hands it over by
// advancing; the consumer takes slots at its own cursor and later releases them in order. The
// writer may not move onto the released cursor, so where that cursor starts sets how many slots
// the writer can hand over before the consumer releases one. A writer facing a full ring waits on
// the ring's condition until the consumer releases a slot or the ring is stopped; neither side
// spins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Lumo {

class RingCursors {
public:
    // `released`: where the released cursor starts (the write and consumer cursors start at 0).
    RingCursors(uint32_t size, uint32_t released) : size(size), releaseCursor(released) {}
    RingCursors(const RingCursors&) = delete;
    RingCursors& operator=(const RingCursors&) = delete;

    uint32_t writeValue() const;
    uint32_t releaseValue() const;
    // The slot before the write cursor: the one handed over last.
    uint32_t previous() const;

    // The writer hands the slot at the write cursor over when the ring has room; false (nothing
    // changed) when it is full.
    bool tryAdvance();
    // The same, waiting while the ring is full; false when `stopped` is (or becomes) true first,
    // and the slot is not handed over.
    bool advance(const std::atomic<bool>& stopped);
    // The consumer takes the last handed-over slot again.
    void repeatLast();

    struct Taken {
        uint32_t index = 0;
        bool another = false; // a later slot was already handed over
    };
    // The consumer waits for a handed-over slot and takes it; false when `running` is false first.
    bool take(const std::atomic<bool>& running, Taken& taken);
    // Whether a handed-over slot waits for the consumer.
    bool pending() const;
    // The consumer is done with the oldest unreleased slot; a waiting writer goes on.
    void release();

    // Wakes both sides to look at their stop flags again (set them first).
    void wake();

private:
    const uint32_t size;
    uint32_t writeCursor = 0;
    uint32_t consumerCursor = 0;
    uint32_t releaseCursor;
    mutable std::mutex mutex;
    std::condition_variable condition;
};

} // namespace Lumo
