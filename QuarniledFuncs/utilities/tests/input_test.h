#pragma once
// The fixture of the input layer's tests: a stand-in for the boot code's input manager in its
// game-function slots (controllers with flags, buttons and axes, sampled frame by frame), the
// engine heaps, the handler table and builders of actions and condition nodes.

#include "engine_fakes.h"

#include "quarn/overlays.h"
#include "quarniled/game_code.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace input_test {

inline constexpr std::uint32_t yes = 0x7FFE, no = 0x7FFD, failed = 0x7FFF;

// The input manager: per controller the samples of flags and buttons, now and before. A sample
// moves `next` into `now`.
class FakeInputManager {
public:
    struct Controller {
        bool open = false, enabled = false, device = true;
        std::uint32_t flags = 0, buttons = 0;               // current sample
        std::uint32_t flags_before = 0, buttons_before = 0; // previous sample
        std::uint32_t next_flags = 0, next_buttons = 0;
        double axis[6] = {};
        bool axis_fails = false;
    };

    FakeInputManager();

    std::array<Controller, 16> controllers;
    bool running = false;
    bool start_fails = false;
    bool sample_fails = false;
    std::uint32_t count = 4;

    // Sets the next sample's inputs of controller c.
    void hold(std::uint32_t c, std::uint32_t flags, std::uint32_t buttons) {
        controllers[c].next_flags = flags;
        controllers[c].next_buttons = buttons;
    }
    // Takes a sample of every controller now (as the per-frame update does in mode 2).
    void sample();
    const harness::FakeFunction& fake(std::uint32_t address) const;

private:
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes_;
};

class InputTest : public engine_fakes::EngineTest {
protected:
    InputTest();
    ~InputTest() override;

    // Handler indexes of the table this fixture puts at 0x800C8B3C.
    enum Handler : std::uint8_t {
        AND = 1,
        OR,
        NOT,
        FALSE1,
        SEQ,
        PRESS3,
        RELEASE3,
        HELD3,
        NOTHELD3,
        PRESS34,
        RELEASE34,
        HELD34,
        NOTHELD34,
        PRESS4,
        RELEASE4,
        HELD4,
        NOTHELD4,
        AXIS,
        ACT_BECAME_TRUE,
        ACT_TRUE,
        ACT_BECAME_FALSE,
        ACT_FALSE,
        EV_SLOT1_0,
        EV_SLOT1_1,
        EV_CTRL_0,
        EV_CTRL_1,
        NO_HANDLER = 40,
    };

    // A node list under construction, written at `at` when done.
    struct Nodes {
        std::vector<std::array<std::uint8_t, 20>> nodes;
        Nodes& tag(std::uint8_t handler) {
            std::array<std::uint8_t, 20> n{};
            n[12] = 0xF0;
            n[13] = handler;
            nodes.push_back(n);
            return *this;
        }
        Nodes& value(std::int32_t v, std::uint8_t lower = 0, std::uint8_t upper = 255) {
            std::array<std::uint8_t, 20> n{};
            n[12] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8);
            n[13] = static_cast<std::uint8_t>(v);
            n[17] = lower;
            n[18] = upper;
            nodes.push_back(n);
            return *this;
        }
        Nodes& word(std::uint32_t w) {
            std::array<std::uint8_t, 20> n{};
            for (int i = 0; i < 4; ++i) n[12 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
            nodes.push_back(n);
            return *this;
        }
        // A three-node input leaf.
        Nodes& leaf(std::uint8_t handler, std::int32_t c, std::int32_t code, std::uint8_t lower = 0,
                    std::uint8_t upper = 255) {
            return tag(handler).value(c).value(code, lower, upper);
        }
    };
    std::uint32_t write(const Nodes& nodes);

    // Action i of the array (created by `actions`), with root and node count.
    void actions(std::uint32_t count);
    std::uint32_t action(std::uint32_t i) const { return action_array + 52 * i; }
    void set_condition(std::uint32_t i, const Nodes& nodes);
    std::int32_t counter(std::uint32_t i) const { return quarn::load_s32(rdram, action(i) + 0x28); }

    // Runs a node's handler with the current-node pointer on it, as an operator would.
    std::uint32_t run(std::uint32_t node);
    std::uint32_t pointer() const { return quarn::load_u32(rdram, 0x800F6340u); }
    void set_state(std::uint32_t c, std::uint8_t state) { quarn::store_u8(rdram, 0x800E6CBFu + c, state); }
    void set_counter(std::uint32_t c, std::uint32_t code, std::uint8_t n) {
        quarn::store_u8(rdram, 0x800E6DCFu + 32 * c + code, n);
    }
    std::uint32_t counter_of(std::uint32_t c, std::uint32_t code) const {
        return quarn::load_u8(rdram, 0x800E6DCFu + 32 * c + code);
    }
    // Registers the module, creates its heap and starts the layer with `queue` events.
    void start(std::uint32_t queue);
    // One frame: the per-frame update.
    void frame() { call(func_80082E5C); }
    // Queue entry j: state, slot, hold, code.
    std::array<std::int32_t, 4> event(std::uint32_t j) const;

    // Button masks of codes 10 to 15 (state 3) and 16 to 31 (state 4): both index the button
    // table, whose entry k has the mask 1 << k.
    static std::uint32_t state3_mask(std::uint32_t code) { return 1u << (code - 10); }
    static std::uint32_t state4_mask(std::uint32_t code) { return 1u << (code - 16); }

    static constexpr std::uint32_t module_byte = 0x800C89B0u;
    static constexpr std::uint32_t action_array = 0x80200000u;
    static constexpr std::uint32_t node_area = 0x80210000u;

    FakeInputManager manager;
    // The heap code's empty routine the registration calls.
    harness::FakeFunction heap_code_idle{0x800A3D10u};

private:
    std::uint32_t next_node_ = node_area;
};

} // namespace input_test
