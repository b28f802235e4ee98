#pragma once
// An append-only table whose elements never move: storage grows by fixed chunks, so a reader
// that indexes below the published count needs no lock while another thread appends. Appends
// are serialised by the caller's lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace quarninput::detail {

template <typename T, std::size_t ChunkSize = 64, std::size_t ChunkCount = 256>
class StableTable {
public:
    StableTable() = default;
    StableTable(const StableTable&) = delete;
    StableTable& operator=(const StableTable&) = delete;
    ~StableTable() { clear(); }

    static constexpr std::size_t capacity = ChunkSize * ChunkCount;

    std::size_t size() const { return count_.load(std::memory_order_acquire); }

    T& operator[](std::size_t i) { return chunks_[i / ChunkSize].load(std::memory_order_acquire)[i % ChunkSize]; }
    const T& operator[](std::size_t i) const {
        return chunks_[i / ChunkSize].load(std::memory_order_acquire)[i % ChunkSize];
    }

    // Writer only (under the caller's lock). False when the table is full.
    bool push_back(T value) {
        const std::size_t i = count_.load(std::memory_order_relaxed);
        if (i >= capacity) return false;
        T* chunk = chunks_[i / ChunkSize].load(std::memory_order_relaxed);
        if (!chunk) {
            chunk = new T[ChunkSize]();
            chunks_[i / ChunkSize].store(chunk, std::memory_order_release);
        }
        chunk[i % ChunkSize] = std::move(value);
        count_.store(i + 1, std::memory_order_release);
        return true;
    }

    // No reader may run meanwhile.
    void clear() {
        count_.store(0, std::memory_order_relaxed);
        for (auto& c : chunks_) delete[] c.exchange(nullptr);
    }

private:
    std::array<std::atomic<T*>, ChunkCount> chunks_{};
    std::atomic<std::size_t> count_{0};
};

} // namespace quarninput::detail
