// The order of the three mutexes the inspector's GUI frame meets: the present queue's inspector
// slot, then the inspector's own frame mutex, then the shared resources' configuration mutex.
// Every thread that takes more than one of them takes them in that order; a thread that takes one
// while it holds one ranked after it could deadlock against a thread keeping the order.
//
// Each of the three is a RankedMutex: it counts, per thread, how many times each rank is held, and
// a lock taken while a later rank is held is handed to `lockOrderObserver` (when one is set) before
// the thread blocks. Nothing else changes: a broken order is reported, never refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Lumo {

enum class LockRank : uint32_t { InspectorSlot = 0, InspectorFrame = 1, Configuration = 2 };
inline constexpr uint32_t LockRankCount = 3;

// Called on the locking thread with the later rank it holds and the earlier one it is taking; it
// must not take any ranked mutex itself.
using LockOrderObserver = void (*)(LockRank held, LockRank taken);
inline std::atomic<LockOrderObserver> lockOrderObserver{nullptr};

// Times each rank is held by the calling thread (a recursive mutex counts each lock).
inline thread_local uint32_t lockRanksHeld[LockRankCount] = {};

template <typename Mutex, LockRank Rank>
class RankedMutex {
public:
    void lock() {
        if (const LockOrderObserver observer = lockOrderObserver.load(std::memory_order_relaxed)) {
            for (uint32_t later = static_cast<uint32_t>(Rank) + 1; later < LockRankCount; later++) {
                if (lockRanksHeld[later] != 0) observer(static_cast<LockRank>(later), Rank);
            }
        }
        mutex.lock();
        lockRanksHeld[static_cast<uint32_t>(Rank)]++;
    }
    // A try never waits, so it cannot close a cycle: it is not checked.
    bool try_lock() {
        if (!mutex.try_lock()) return false;
        lockRanksHeld[static_cast<uint32_t>(Rank)]++;
        return true;
    }
    void unlock() {
        lockRanksHeld[static_cast<uint32_t>(Rank)]--;
        mutex.unlock();
    }

private:
    Mutex mutex;
};

using InspectorSlotMutex = RankedMutex<std::recursive_mutex, LockRank::InspectorSlot>;
using InspectorFrameMutex = RankedMutex<std::mutex, LockRank::InspectorFrame>;
using ConfigurationMutex = RankedMutex<std::mutex, LockRank::Configuration>;

} // namespace Lumo
