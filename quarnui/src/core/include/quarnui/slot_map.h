// A paged slot map addressed by 32-bit keys: bits 0-11 the slot within a page of 4096, bits
// 12-19 the page (at most 256), bits 20-29 the slot's version. Bits 30-31 belong to the caller
// and take no part in a lookup. Pages never move, so pointers into the values stay valid while
// the map grows. A freed slot is reused only once more than 64 freed keys wait, oldest first,
// which spreads the wrap of its version over many frees.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarnui {

template <typename T>
class SlotMap {
public:
    static constexpr uint32_t kPageSlots = 4096;
    static constexpr uint32_t kMaxPages = 256;
    static constexpr uint32_t kIndexMask = 0xFFFFF;
    static constexpr uint32_t kVersionShift = 20;
    static constexpr uint32_t kVersionMask = 0x3FF;
    static constexpr uint32_t kKeyMask = 0x3FFFFFFF;
    static constexpr size_t kReuseAfter = 64;

    // Versions run 1..1023 and wrap past 0, the same in the key and in the slot, so every key
    // handed out finds its value however often the slot was freed.
    static constexpr uint32_t next_version(uint32_t version) { return version >= kVersionMask ? 1 : version + 1; }

    static constexpr uint32_t index_of(uint32_t key) { return key & kIndexMask; }
    static constexpr uint32_t version_of(uint32_t key) { return (key >> kVersionShift) & kVersionMask; }

    // Stores a value and returns its key; none when every slot of every page is in use (a key
    // past page 255 would run into the version bits and name another value).
    std::optional<uint32_t> insert(T value) {
        if (freed_.size() > kReuseAfter) {
            const uint32_t key = freed_.front();
            freed_.pop_front();
            Meta& meta = meta_at(index_of(key));
            meta.tombstone = 0;
            value_at(index_of(key)) = std::move(value);
            ++live_;
            return key;
        }
        if (pages_.empty() || pages_.back().count == kPageSlots) {
            if (pages_.size() == kMaxPages) return std::nullopt;
            Page page;
            page.values.reset(new T[kPageSlots]());
            page.meta.reset(new Meta[kPageSlots]());
            pages_.push_back(std::move(page));
        }
        Page& page = pages_.back();
        const uint32_t index = static_cast<uint32_t>(pages_.size() - 1) * kPageSlots + page.count;
        ++page.count;
        page.meta[index % kPageSlots] = Meta{1, 0};
        if (!any_ || index > highest_) highest_ = index;
        any_ = true;
        page.values[index % kPageSlots] = std::move(value);
        ++live_;
        return index | (1u << kVersionShift);
    }

    bool live(uint32_t key) const {
        const uint32_t index = index_of(key);
        const uint32_t version = version_of(key);
        if (!any_ || index > highest_ || version == 0) return false;
        const size_t page = index / kPageSlots;
        if (page >= pages_.size() || !pages_[page].meta) return false;
        return pages_[page].meta[index % kPageSlots].version == version;
    }

    // The value of a live key; null otherwise.
    T* find(uint32_t key) { return live(key) ? &value_at(index_of(key)) : nullptr; }

    // The slot of the key's index, without a version check (for filling a reserved slot).
    T* slot(uint32_t key) {
        const uint32_t index = index_of(key);
        if (!any_ || index > highest_) return nullptr;
        return &value_at(index);
    }

    // Takes the value out of a live key's slot and frees the slot; none when the key is not live.
    std::optional<T> take(uint32_t key) {
        if (!live(key)) return std::nullopt;
        const uint32_t index = index_of(key);
        T taken = std::move(value_at(index));
        value_at(index) = T();
        Meta& meta = meta_at(index);
        const uint32_t version = version_of(key);
        if (meta.tombstone == 0 && meta.version == version) {
            const uint32_t next = next_version(version);
            meta.version = static_cast<uint16_t>(next);
            meta.tombstone = 1;
            --live_;
            freed_.push_back(index | (next << kVersionShift));
        }
        return taken;
    }

    // Calls f(key, value) for every live slot in index order (the keys carry the slot versions).
    template <typename F>
    void for_each(F&& f) {
        if (!any_) return;
        for (uint32_t index = 0; index <= highest_; ++index) {
            const Meta& meta = meta_at(index);
            if (meta.tombstone != 0 || meta.version == 0) continue;
            f(index | (uint32_t(meta.version) << kVersionShift), value_at(index));
        }
    }

    void clear() {
        pages_.clear();
        freed_.clear();
        live_ = 0;
        highest_ = 0;
        any_ = false;
    }

    uint32_t size() const { return live_; }
    size_t freed_keys() const { return freed_.size(); }

private:
    struct Meta {
        uint16_t version;
        uint8_t tombstone;
    };
    struct Page {
        std::unique_ptr<T[]> values;
        std::unique_ptr<Meta[]> meta;
        uint32_t count = 0;
    };

    T& value_at(uint32_t index) { return pages_[index / kPageSlots].values[index % kPageSlots]; }
    Meta& meta_at(uint32_t index) { return pages_[index / kPageSlots].meta[index % kPageSlots]; }
    const Meta& meta_at(uint32_t index) const { return pages_[index / kPageSlots].meta[index % kPageSlots]; }

    std::vector<Page> pages_;
    std::deque<uint32_t> freed_;
    uint32_t live_ = 0;
    uint32_t highest_ = 0;
    bool any_ = false;
};

} // namespace quarnui
