#pragma once
// A test of the script interpreter: the error reporter as a stop, the dispatch tables written into
// RDRAM with fakes behind them (the runners' work blocks are kept by the area's own bodies), and
// small helpers that lay out scripts, behaviours and runners.

#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace script_test {

inline std::uint32_t u32(std::uint64_t reg) { return static_cast<std::uint32_t>(reg); }

inline constexpr std::uint32_t module_byte = 0x800C7230u, module = 7;
inline constexpr std::uint32_t pending_flags = 0x800E5D18u, pass_once = 0x800EA40Cu, latent_flag = 0x800F46E4u;
inline constexpr std::uint32_t current_level = 0x800E1364u, current_runner = 0x800E73B4u;
inline constexpr std::uint32_t target_override = 0x800C8770u;
inline constexpr std::uint32_t actor = 0x80300000u, other_actor = 0x80300100u;

struct Node {
    std::uint32_t parameter;
    std::uint8_t depth, type;
};

class ScriptTest : public harness::RdramTest {
protected:
    ScriptTest();

    // Writes nodes at `address` and returns it; the caller ends the script with an end node.
    std::uint32_t script(std::uint32_t address, std::initializer_list<Node> nodes);
    // A behaviour record at `address`: entry start nodes and a main sequence (0 = none).
    std::uint32_t behaviour(std::uint32_t address, std::initializer_list<std::uint32_t> entries, std::uint32_t main);
    // A runner on `record`, with or without its work block.
    std::uint32_t runner(std::uint32_t address, std::uint32_t record, bool work_block);

    std::uint32_t word(std::uint32_t address) const { return quarn::load_u32(rdram, address); }
    std::uint32_t byte(std::uint32_t address) const { return quarn::load_u8(rdram, address); }

    harness::EngineStops stops;
    harness::ScriptTables tables{rdram};
};

} // namespace script_test
