/*
 * Guards the write, consumer and release positions of a ring with one mutex and one condition
 * variable. The writer advances while the slot ahead is not the release position, which keeps one
 * slot free: with size 4, at most 3 are held at once. take() hands out slots in order, and
 * release() later gives the oldest one back to the writer.
 */
#include "lumo/ring_cursors.h"

namespace Lumo {

uint32_t RingCursors::writeValue() const {
    std::lock_guard lock(mutex);
    return writeCursor;
}

uint32_t RingCursors::releaseValue() const {
    std::lock_guard lock(mutex);
    return releaseCursor;
}

uint32_t RingCursors::previous() const {
    std::lock_guard lock(mutex);
    return writeCursor == 0 ? size - 1 : writeCursor - 1;
}

bool RingCursors::tryAdvance() {
    {
        std::lock_guard lock(mutex);
        const uint32_t next = (writeCursor + 1) % size;
        if (next == releaseCursor) return false;
        writeCursor = next;
    }
    condition.notify_all();
    return true;
}

bool RingCursors::advance(const std::atomic<bool>& stopped) {
    {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return stopped || (writeCursor + 1) % size != releaseCursor; });
        if (stopped) return false;
        writeCursor = (writeCursor + 1) % size;
    }
    condition.notify_all();
    return true;
}

void RingCursors::repeatLast() {
    {
        std::lock_guard lock(mutex);
        // With size 4 and a write cursor of 0 the consumer goes back to 3, so the next take()
        // returns the newest slot again.
        consumerCursor = writeCursor == 0 ? size - 1 : writeCursor - 1;
    }
    condition.notify_all();
}

bool RingCursors::take(const std::atomic<bool>& running, Taken& taken) {
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return !running || writeCursor != consumerCursor; });
    if (!running) return false;
    taken.index = consumerCursor;
    consumerCursor = (consumerCursor + 1) % size;
    // Read after the step, so it tells whether yet another slot waits behind this one.
    taken.another = writeCursor != consumerCursor;
    return true;
}

bool RingCursors::pending() const {
    std::lock_guard lock(mutex);
    return writeCursor != consumerCursor;
}

void RingCursors::release() {
    {
        std::lock_guard lock(mutex);
        releaseCursor = (releaseCursor + 1) % size;
    }
    condition.notify_all();
}

void RingCursors::wake() {
    // Under the mutex, so a side between its check and its sleep cannot miss the change.
    { std::lock_guard lock(mutex); }
    condition.notify_all();
}

} // namespace Lumo
