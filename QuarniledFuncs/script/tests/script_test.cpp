#include "script_test.h"

namespace script_test {

namespace {

using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
void v0(CpuContext* c, std::uint32_t v) { quarn::set_gpr_u32(c, reg::v0, v); }

std::uint32_t block_of(const std::uint8_t* rdram, std::uint32_t runner) { return load_u32(rdram, runner + 0x10); }
bool active(const std::uint8_t* rdram, std::uint32_t b) { return b != 0 && load_u8(rdram, b + 0x4C) == 1; }

// The one setter: saves the two global bytes, sets level, resume node and active, clears the scratch.
void set_block(std::uint8_t* rdram, std::uint32_t runner, std::uint32_t level, std::uint32_t node, std::uint32_t on) {
    const std::uint32_t b = block_of(rdram, runner);
    store_u8(rdram, b + 0x4E, load_u8(rdram, pass_once));
    store_u8(rdram, b + 0x4F, load_u8(rdram, pending_flags));
    store_u8(rdram, b + 0x4D, static_cast<std::uint8_t>(level));
    store_u32(rdram, b + 0x48, node);
    store_u8(rdram, b + 0x4C, static_cast<std::uint8_t>(on));
    quarn::fill_rdram(rdram, b, 0, 0x48);
}

} // namespace

WorkBlocks::WorkBlocks() {
    auto fake = [this](std::uint32_t address, harness::FakeFunction::Behaviour b) {
        fakes_.push_back(std::make_unique<harness::FakeFunction>(address, std::move(b)));
    };
    fake(0x80060F20u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t b = block_of(r, a(c, 0));
        v0(c, active(r, b) && load_u8(r, b + 0x4D) == (a(c, 1) & 0xFF) ? 0 : 1);
    });
    fake(0x80060F50u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t b = block_of(r, a(c, 0));
        v0(c, active(r, b) && load_u8(r, b + 0x4D) == (a(c, 1) & 0xFF) && load_u32(r, b + 0x48) == a(c, 2) ? 0 : 1);
    });
    fake(0x80060F8Cu, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t b = block_of(r, a(c, 0));
        v0(c, b == 0 || active(r, b) ? 1 : 0);
    });
    fake(0x80060FA8u, [](std::uint8_t* r, CpuContext* c) { set_block(r, a(c, 0), a(c, 1), a(c, 2), a(c, 3)); });
    fake(0x80060FF0u, [](std::uint8_t* r, CpuContext* c) {
        if (!active(r, block_of(r, a(c, 0)))) set_block(r, a(c, 0), a(c, 1), a(c, 2), 1);
    });
    fake(0x8006101Cu, [](std::uint8_t* r, CpuContext* c) {
        if (active(r, block_of(r, a(c, 0)))) set_block(r, a(c, 0), 0, 0, 0);
    });
    fake(0x8006104Cu, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t b = block_of(r, a(c, 0));
        if (active(r, b) && load_u8(r, b + 0x4D) > (a(c, 1) & 0xFF)) set_block(r, a(c, 0), 0, 0, 0);
    });
    fake(0x80061094u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t b = block_of(r, a(c, 0));
        if (active(r, b) && load_u8(r, b + 0x4D) == 0) set_block(r, a(c, 0), 0, 0, 0);
    });
    fake(0x800610D8u, [](std::uint8_t* r, CpuContext* c) {
        if (block_of(r, a(c, 0)) != 0) set_block(r, a(c, 0), 0, 0, 0);
    });
    fake(0x80061104u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t b = block_of(r, a(c, 0));
        store_u8(r, pass_once, load_u8(r, b + 0x4E));
        store_u8(r, pending_flags, load_u8(r, b + 0x4F));
        v0(c, load_u32(r, b + 0x48));
    });
}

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
    quarn::fill_rdram(rdram, address, 0, 24 + 80);
    store_u32(rdram, address + 0x08, record);
    const std::uint32_t main_record = load_u32(rdram, record + 4);
    store_u32(rdram, address + 0x04, main_record != 0 ? load_u32(rdram, main_record) : 0);
    store_u32(rdram, address + 0x10, work_block ? address + 24 : 0);
    return address;
}

} // namespace script_test
