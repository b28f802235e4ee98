#pragma once
// The callees a direct path of a routine stands in for. A routine may compute what a chain of
// calls would leave behind in one go only while each skipped callee's slot still holds the body
// built here: a mod or a test double that replaced one of them must still be called, so the
// routine then takes its ordinary path through the slots.

#include "quarniled/game_code.h"

#include "quarn/cpu_context.h"
#include "quarn/overlays.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quarniled {

class NativeCallees {
public:
    struct Callee {
        std::uint32_t address;
        GameFunction body;
    };

    // A callee without a body in this program (its slot holds its placeholder) never counts as
    // native: the direct path would hide the stop the placeholder makes.
    NativeCallees(std::initializer_list<Callee> callees) {
        const auto& table = quarn::game_code::game_slot_table();
        for (const Callee& c : callees) {
            GameFunction* slot = quarn::overlays::find_slot_in(table, c.address);
            if (slot == nullptr || quarn::game_code::is_placeholder(c.address)) built_ = false;
            slots_.push_back({slot, c.body});
        }
    }

    // Whether every slot holds its body now.
    bool hold() const {
        if (!built_) return false;
        for (const Slot& s : slots_)
            if (*s.slot != s.body) return false;
        return true;
    }

private:
    struct Slot {
        GameFunction* slot;
        GameFunction body;
    };
    std::vector<Slot> slots_;
    bool built_ = true;
};

} // namespace quarniled
