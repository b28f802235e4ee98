#pragma once
// Doubles of the game services that record-keeping and interpreter code lean on: the engine error
// reporter as a stop that throws, the two engine heaps with a log of their frees, and the
// interpreter's dispatch tables written into RDRAM with fakes behind every word.

#include "harness/fakes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace harness {

// What a fatal engine report carried. Thrown by EngineStops from the reporter's slot.
struct EngineStop {
    std::uint32_t threshold, module, key, code;
    std::uint32_t message;  // the last stacked word (the extra word of a script error)
    bool cleared_key_first; // the call just before was the clear of the reported key
};

// Takes the slots of the engine error reporter (func_80082C8C) and of its clear (func_80082B24).
// A report whose code is below its threshold throws EngineStop; any other report, and every clear,
// is logged and then handed to what the slot held before (the real reporter where it is linked),
// so warnings still reach the error table.
class EngineStops {
public:
    EngineStops();
    EngineStops(const EngineStops&) = delete;
    EngineStops& operator=(const EngineStops&) = delete;

    const std::vector<std::uint32_t>& cleared_keys() const { return cleared_; }
    const std::vector<EngineStop>& warnings() const { return warnings_; }

private:
    std::vector<std::uint32_t> cleared_;
    std::vector<EngineStop> warnings_;
    std::int64_t last_clear_ = -1; // key of a clear that was the latest call, -1 after a report
    GameFunction real_clear_, real_report_;
    FakeFunction clear_;
    FakeFunction report_;
};

// Runs `body` and returns the stop it raised; fails the test when it returned.
template <typename Body>
EngineStop expect_stop(Body&& body) {
    try {
        body();
    } catch (const EngineStop& stop) {
        return stop;
    }
    ADD_FAILURE() << "expected a fatal engine report, but the call returned";
    return {};
}

// The data services' engine heap (func_8002F578 / func_8002F6A4) and the utilities heap
// (func_80089308 / func_800893B8) as two zero-filling bump heaps in RDRAM. Every free is logged
// with the heap whose free routine saw it.
class FakeHeaps {
public:
    enum class Heap { engine, utilities };
    struct Block {
        Heap heap;
        std::uint32_t address;
        std::uint32_t size; // 0 in the free log
        bool operator==(const Block&) const = default;
    };

    static constexpr std::uint32_t engine_base = 0x80600000u, utilities_base = 0x80680000u;
    static constexpr std::uint32_t heap_size = 0x80000u;

    explicit FakeHeaps(std::uint8_t* rdram);
    FakeHeaps(const FakeHeaps&) = delete;
    FakeHeaps& operator=(const FakeHeaps&) = delete;

    const std::vector<Block>& allocations() const { return allocations_; }
    const std::vector<Block>& frees() const { return frees_; }
    bool owns(Heap heap, std::uint32_t address) const;
    std::uint32_t size_of(std::uint32_t address) const; // 0 when no allocation started there

private:
    std::uint32_t take(std::uint8_t* rdram, Heap heap, std::uint32_t size);

    std::uint32_t next_[2] = {engine_base, utilities_base};
    std::vector<Block> allocations_;
    std::vector<Block> frees_;
    FakeFunction engine_allocate_, engine_free_, utilities_allocate_, utilities_free_;
};

// The interpreter's dispatch tables: the handler table (a word per node type at 0x800C7238), the
// latent table (16-byte entries at 0x800C7300: start, poll) and the action table (8-byte entries
// at 0x800C7BC0: function, consume byte). Each word names a listed game function that has no body
// in this program, and a fake takes that function's slot. The function lookup maps every section.
class ScriptTables {
public:
    static constexpr std::uint32_t handler_table = 0x800C7238u, latent_table = 0x800C7300u, action_table = 0x800C7BC0u;

    explicit ScriptTables(std::uint8_t* rdram);
    ScriptTables(const ScriptTables&) = delete;
    ScriptTables& operator=(const ScriptTables&) = delete;

    FakeFunction& handler(std::uint32_t type, FakeFunction::Behaviour behaviour);
    // Start and poll functions of latent entry `index`.
    std::pair<FakeFunction*, FakeFunction*> latent(std::uint32_t index, FakeFunction::Behaviour start,
                                                   FakeFunction::Behaviour poll);
    FakeFunction& action(std::uint32_t index, FakeFunction::Behaviour behaviour, std::uint8_t consume = 0);

    // A listed game function without a body that no fake of this builder holds yet.
    std::uint32_t unused_function();

private:
    FakeFunction& fake_at(std::uint32_t word_address, FakeFunction::Behaviour behaviour);

    std::uint8_t* rdram_;
    std::size_t next_index_;
    std::vector<std::unique_ptr<FakeFunction>> fakes_;
};

} // namespace harness
