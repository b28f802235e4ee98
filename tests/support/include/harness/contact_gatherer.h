#pragma once
// A scripted stand-in of the contact gatherer (func_800C3580) for the object motion tests: each
// call writes the next scripted list of 108-byte ContactEntry records into the caller's array and
// returns its count; with the lists used up it returns 0. The calls are recorded in order.

#include "harness/fakes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace harness {

struct ContactRecord {
    float t = 0.5f;
    std::array<float, 3> normal{0, 0, 1}, point{0, 0, 0};
    std::uint32_t own = 0, touched = 0, node = 0, flags = 0, kind = 1;
    std::array<float, 3> correction{0, 0, 0}, direction{0, 0, -1}, reference{0, 0, 0};
    float reach = 0, friction = 0, bounce = 0;

    // Writes the record's 108 bytes at `address` (the bytes it does not name are 0).
    void write(std::uint8_t* rdram, std::uint32_t address) const;
};

struct GatherCall {
    std::uint32_t array, node, start, end;
};

class ContactGatherer {
public:
    ContactGatherer();

    // The list the next call returns, after those queued before.
    void queue(std::vector<ContactRecord> list) { lists_.push_back(std::move(list)); }
    const std::vector<GatherCall>& calls() const { return calls_; }

private:
    std::vector<std::vector<ContactRecord>> lists_;
    std::size_t next_ = 0;
    std::vector<GatherCall> calls_;
    FakeFunction fake_;
};

} // namespace harness
