/*
 * Backs the input layer's tests with a simulated input manager and a prepared memory image.
 * FakeInputManager installs functions at fixed game addresses that all work on its `controllers`
 * records, so a test edits those records and the game code sees the result through its ordinary
 * calls. InputTest loads the overlays and writes the handler and button tables into rdram. Tests
 * then lay out nodes with `write` or `set_condition`, and evaluate them singly through `run` or by
 * whole frames after `start`.
 */
#include "input_test.h"

#include "quarn/cpu_context.h"

namespace input_test {

namespace {

using quarn::gpr_u32;

std::uint32_t a(const CpuContext* c, int n) { return gpr_u32(c, reg::a0 + n); }
void answer(CpuContext* c, std::uint32_t v) { quarn::set_gpr_u32(c, reg::v0, v); }

// The handlers of the table, by index.
constexpr std::uint32_t handlers[] = {
    0,          0x80083810, 0x800838AC, 0x80083948, 0x80083998, 0x80084A14, 0x800839B8, 0x80083AE8, 0x80083C18,
    0x80083D90, 0x8008437C, 0x800844B4, 0x800845EC, 0x80084768, 0x8008405C, 0x80084100, 0x800841A4, 0x80084290,
    0x80083F08, 0x800848E4, 0x80084930, 0x8008497C, 0x800849C8, 0x80084AD0, 0x80084B70, 0x80084C10, 0x80084CCC,
};

} // namespace

// The lambdas installed here keep `this`, so the manager must stay at one address for as long as
// its fakes exist.
FakeInputManager::FakeInputManager() {
    auto fake = [this](std::uint32_t address, harness::FakeFunction::Behaviour b) {
        fakes_.push_back(std::make_unique<harness::FakeFunction>(address, std::move(b)));
    };
    // A query of controller a0: the error answer unless running, in range, open and enabled.
    auto query = [this](std::uint32_t address, std::function<bool(const Controller&, std::uint32_t)> test) {
        // `test` is captured by value because the parameter is gone once `query` returns, while
        // the behaviour runs much later.
        return std::pair{address, [this, test](std::uint8_t*, CpuContext* c) {
                             // Only the low 16 bits name the controller, so 0x10003 means 3. The
                             // range check comes before the array accesses in the same condition.
                             const std::uint32_t n = a(c, 0) & 0xFFFF;
                             if (!running || n > 15 || !controllers[n].open || !controllers[n].enabled) {
                                 return answer(c, failed);
                             }
                             answer(c, test(controllers[n], a(c, 1)) ? yes : no);
                         }};
    };
    fake(0x800A23F0u, [this](std::uint8_t*, CpuContext* c) {
        if (start_fails) return answer(c, failed);
        running = true;
        answer(c, 0);
    });
    fake(0x800A24B0u, [this](std::uint8_t*, CpuContext* c) {
        if (!running || sample_fails) return answer(c, failed);
        sample();
        answer(c, 0);
    });
    fake(0x800A28C4u, [this](std::uint8_t*, CpuContext*) {
        // Closing leaves `running` and the samples alone and sets no answer in v0.
        for (Controller& k : controllers) k.open = k.enabled = false;
    });
    fake(0x800A309Cu, [this](std::uint8_t*, CpuContext* c) { answer(c, running ? count : failed); });
    fake(0x800A2AD0u, [this](std::uint8_t*, CpuContext* c) {
        const std::uint32_t n = a(c, 0) & 0xFFFF;
        if (!running || n > 15) return answer(c, failed);
        // Opening does not enable: the queries keep answering `failed` until 0x800A3148 has been
        // called for the controller too.
        controllers[n].open = true;
        answer(c, 0);
    });
    fake(0x800A30CCu, [this](std::uint8_t*, CpuContext* c) {
        const std::uint32_t n = a(c, 0) & 0xFFFF;
        if (!running || n > 15 || !controllers[n].open) return answer(c, failed);
        answer(c, controllers[n].device ? yes : no);
    });
    fake(0x800A3148u, [this](std::uint8_t*, CpuContext* c) {
        const std::uint32_t n = a(c, 0) & 0xFFFF;
        // An index above 15 is ignored but still answered with 0, and neither `running` nor `open`
        // is asked for.
        if (n <= 15) controllers[n].enabled = true;
        answer(c, 0);
    });
    fake(0x800A31C8u, [this](std::uint8_t*, CpuContext* c) {
        const std::uint32_t n = a(c, 0) & 0xFFFF;
        if (n <= 15) controllers[n].enabled = false;
        answer(c, 0);
    });
    const std::pair<std::uint32_t, std::uint32_t> held[] = {
        {0x800A3244u, 1}, {0x800A32C8u, 2}, {0x800A334Cu, 4}, {0x800A33D0u, 8}};
    for (auto [address, value] : held) {
        auto [at, b] = query(address, [value](const Controller& k, std::uint32_t) { return (k.flags & value) != 0; });
        fake(at, b);
    }
    const std::pair<std::uint32_t, std::uint32_t> set[] = {
        {0x800A3454u, 1}, {0x800A3530u, 2}, {0x800A360Cu, 4}, {0x800A36E8u, 8}};
    for (auto [address, value] : set) {
        auto [at, b] = query(address, [value](const Controller& k, std::uint32_t) {
            // Yes only in the sample where the flag appears: with flags 1 before and 3 now, value
            // 2 gives yes and value 1 gives no.
            return (k.flags & value) != 0 && (k.flags_before & value) == 0;
        });
        fake(at, b);
    }
    // The release tests differ. For flags, the whole mask must have been down before; for buttons,
    // one bit is enough. With mask 3, 1 before and 0 now, the button release is yes and the flag
    // release is no.
    std::vector<std::pair<std::uint32_t, std::function<bool(const Controller&, std::uint32_t)>>> masks = {
        {0x800A3A78u,
         [](const Controller& k, std::uint32_t m) { return (k.flags & m) == 0 && (k.flags_before & m) == m; }},
        {0x800A37C4u, [](const Controller& k, std::uint32_t m) { return (k.buttons & m) == m; }},
        {0x800A3878u,
         [](const Controller& k, std::uint32_t m) { return (k.buttons & m) == m && (k.buttons_before & m) == 0; }},
        {0x800A3978u,
         [](const Controller& k, std::uint32_t m) { return (k.buttons & m) == 0 && (k.buttons_before & m) != 0; }},
    };
    for (auto& [address, test] : masks) {
        auto [at, b] = query(address, test);
        fake(at, b);
    }
    // Axis: a0 = controller, a1 = axis bit, a2 = address of a double.
    fake(0x800A2754u, [this](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t n = a(c, 0) & 0xFFFF;
        if (!running || n > 15 || !controllers[n].enabled || controllers[n].axis_fails) return answer(c, failed);
        // Finds the highest set bit of a1: 4 reaches 1 after two shifts, so axis[2] is stored.
        int bit = 0;
        while (bit < 6 && (a(c, 1) >> bit) != 1) ++bit;
        quarn::store_f64(r, a(c, 2), controllers[n].axis[bit]);
        answer(c, 0);
    });
}

// The current sample must be saved before it is overwritten. `next` is not cleared, so an input
// stays held over further samples until `hold` changes it, and a press shows for one sample only.
void FakeInputManager::sample() {
    for (Controller& k : controllers) {
        k.flags_before = k.flags;
        k.buttons_before = k.buttons;
        k.flags = k.next_flags;
        k.buttons = k.next_buttons;
    }
}

const harness::FakeFunction& FakeInputManager::fake(std::uint32_t address) const {
    for (const auto& f : fakes_) {
        if (f->address() == address) return *f;
    }
    throw std::out_of_range("no such fake");
}

InputTest::InputTest() {
    namespace ov = quarn::overlays;
    ov::clear_registrations();
    quarn::game_code::register_game_code();
    ov::reset_function_map();
    ov::load_overlays(0x1DCC0, 0x80025C50u, 0xA1150);
    // The position in `handlers` is the value of the fixture's Handler enum, from AND at 1 to
    // EV_CTRL_1 at 26, so both must keep the same order.
    for (std::uint32_t h = 0; h < sizeof(handlers) / 4; ++h) quarn::store_u32(rdram, 0x800C8B3Cu + 4 * h, handlers[h]);
    // The button table: entry k has the mask 1 << k; entries 0 to 5 are the codes 10 to 15,
    // entries 6 to 15 the codes 22 to 31 and entries 16 to 20 the codes 16 to 20.
    for (std::uint32_t k = 0; k < 21; ++k) {
        // Two tables share the index k: for k = 7, the mask 0x80 goes to 0x800C8AD8 and the code
        // 23 to 0x800C8A40.
        quarn::store_u32(rdram, 0x800C8ABCu + 4 * k, 1u << k);
        quarn::store_u16(rdram, 0x800C8A08u + 8 * k, static_cast<std::uint16_t>(k < 6 ? 10 + k : k < 16 ? 16 + k : k));
    }
    quarn::store_f64(rdram, 0x800CC418u, 100.0);
    quarn::store_u8(rdram, module_byte, 0xFF);
}

InputTest::~InputTest() { quarn::overlays::clear_registrations(); }

// Returns the address of the first node. Later lists follow on: three nodes at 0x80210000 take 60
// bytes and the gap 80, so the next list starts at 0x8021008C.
std::uint32_t InputTest::write(const Nodes& nodes) {
    const std::uint32_t at = next_node_;
    for (const auto& n : nodes.nodes) {
        for (std::uint32_t i = 0; i < 20; ++i) quarn::store_u8(rdram, next_node_ + i, n[i]);
        next_node_ += 20;
    }
    next_node_ += 20 * 4; // a gap of nodes without handler after each list
    return at;
}

// Zeroes the whole array, so it has to come before `set_condition`, whose root and count it would
// wipe.
void InputTest::actions(std::uint32_t count) {
    quarn::fill_rdram(rdram, action_array, 0, 52 * count);
    quarn::store_u32(rdram, 0x800E7010u, count);
    quarn::store_u32(rdram, 0x800E7014u, action_array);
}

void InputTest::set_condition(std::uint32_t i, const Nodes& nodes) {
    quarn::store_u32(rdram, action(i) + 0x1C, write(nodes));
    quarn::store_u32(rdram, action(i) + 0x18, static_cast<std::uint32_t>(nodes.nodes.size()));
}

std::uint32_t InputTest::run(std::uint32_t node) {
    quarn::store_u32(rdram, 0x800F6340u, node);
    // Byte 13 is where `Nodes::tag` puts the handler index. The lookup goes through the table in
    // rdram, so an entry changed there takes effect.
    const std::uint32_t handler = quarn::load_u32(rdram, 0x800C8B3Cu + 4 * quarn::load_u8(rdram, node + 13));
    return call(get_function(handler), {.a0 = node}).v0_u32();
}

void InputTest::start(std::uint32_t queue) {
    call(func_80084D90);
    call(func_80084DE4, {.a0 = 0x4000});
    call(func_80084E38, {.a0 = queue});
}

std::array<std::int32_t, 4> InputTest::event(std::uint32_t j) const {
    const std::uint32_t e = quarn::load_u32(rdram, 0x800E7028u) + 6 * j;
    // Byte 3 of the six is skipped. The code is sign-extended, so a stored 0xFFFF comes back as
    // -1.
    return {quarn::load_u8(rdram, e), quarn::load_u8(rdram, e + 1), quarn::load_u8(rdram, e + 2),
            static_cast<std::int16_t>(quarn::load_u16(rdram, e + 4))};
}

} // namespace input_test
