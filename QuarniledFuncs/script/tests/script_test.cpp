/*
 * Lays out scripts, behaviours and runners in RDRAM at addresses the caller picks, and presets the
 * global bytes the interpreter tests start from. A behaviour takes the addresses of scripts
 * already placed, and a runner reads its behaviour record, so they are built in that order. The
 * helpers do not check for overlap.
 */
#include "script_test.h"

namespace script_test {

namespace {

using quarn::load_u32;
using quarn::store_u32;
using quarn::store_u8;

} // namespace

ScriptTest::ScriptTest() {
    store_u8(rdram, module_byte, module);
    store_u8(rdram, pending_flags, 0x20);
    store_u8(rdram, pass_once, 1);
}

std::uint32_t ScriptTest::script(std::uint32_t address, std::initializer_list<Node> nodes) {
    std::uint32_t at = address;
    for (const Node& n : nodes) {
        store_u32(rdram, at, n.parameter);
        quarn::store_u16(rdram, at + 4, 0);
        store_u8(rdram, at + 6, n.depth);
        store_u8(rdram, at + 7, n.type);
        at += 8;
    }
    return address;
}

// The main sequence is reached through two pointers: the record's +4 leads to the word at +0x0C,
// which holds the start node. The entry table follows at +0x10, so a record with 3 entries takes
// 16 + 12 = 28 bytes.
std::uint32_t ScriptTest::behaviour(std::uint32_t address, std::initializer_list<std::uint32_t> entries,
                                    std::uint32_t main) {
    const std::uint32_t table = address + 0x10, main_record = address + 0x0C;
    store_u32(rdram, address, table);
    store_u32(rdram, address + 4, main != 0 ? main_record : 0);
    store_u8(rdram, address + 8, static_cast<std::uint8_t>(entries.size()));
    store_u32(rdram, main_record, main);
    std::uint32_t i = 0;
    for (std::uint32_t e : entries) store_u32(rdram, table + 4 * i++, e);
    return address;
}

std::uint32_t ScriptTest::runner(std::uint32_t address, std::uint32_t record, bool work_block) {
    // All 104 bytes are cleared even when no work block is wanted, so runners need at least that
    // much room between them.
    quarn::fill_rdram(rdram, address, 0, 24 + 80);
    store_u32(rdram, address + 0x08, record);
    const std::uint32_t main_record = load_u32(rdram, record + 4);
    store_u32(rdram, address + 0x04, main_record != 0 ? load_u32(rdram, main_record) : 0);
    store_u32(rdram, address + 0x10, work_block ? address + 24 : 0);
    return address;
}

} // namespace script_test
