#pragma once
// A test of the per-actor records: the engine heaps and the error reporter replaced by doubles,
// the data services' module number set, and an actor (SceneNode, ActorData, behaviour state
// record) laid out in RDRAM.

#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <cstdint>

namespace records_test {

// A recorded register as the 32-bit word the game sees.
inline std::uint32_t u32(std::uint64_t reg) { return static_cast<std::uint32_t>(reg); }

using quarniled::globals::engine_module;
inline constexpr std::uint32_t module = 5;

// Where the test actors live: a SceneNode, its ActorData, its behaviour state record and its
// global transform.
inline constexpr std::uint32_t node = 0x80200000u, actor_data = 0x80200100u, behaviour_state = 0x80200200u,
                               transform = 0x80200400u;
inline constexpr std::uint32_t other_node = 0x80210000u, other_actor_data = 0x80210100u;

class RecordsTest : public harness::RdramTest {
protected:
    RecordsTest() {
        quarn::store_u8(rdram, engine_module, module);
        make_actor(node, actor_data);
        make_actor(other_node, other_actor_data);
        quarn::store_u32(rdram, actor_data, behaviour_state);
        quarn::store_u32(rdram, node + 0x24, transform);
    }

    void make_actor(std::uint32_t scene, std::uint32_t data) {
        quarn::store_u32(rdram, scene, 2);
        quarn::store_u32(rdram, scene + 4, data);
    }
    std::uint32_t word(std::uint32_t address) const { return quarn::load_u32(rdram, address); }
    std::uint32_t byte(std::uint32_t address) const { return quarn::load_u8(rdram, address); }

    // The ranges a stopped call may still have written: the caller's stack below the test's sp.
    static constexpr std::pair<std::uint32_t, std::uint32_t> stack_area{harness::test_stack_pointer - 0x1000, 0x1000};

    harness::EngineStops stops;
    harness::FakeHeaps heaps{rdram};
};

} // namespace records_test
