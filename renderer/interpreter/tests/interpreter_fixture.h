// The set-up most interpreter tests share: a State on the RDRAM fixture, an interpreter bound to it
// (with an empty microcode database), a family record built directly, and a list runner.
#pragma once

#include <gmock/gmock.h>

#include "harness/display_list_encoder.h"
#include "harness/fake_state_operations.h"
#include "harness/rdram_fixture.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace interpreter_tests {

namespace g = harness::gbi;

constexpr uint32_t ListAddress = 0x1000;

// The corner texture coordinates (upper-left, upper-right, lower-left, lower-right: eight floats per
// rectangle) of the rectangles' RDP vertices, which hold each rectangle as two triangles of corners
// 0, 1, 2 and 1, 3, 2.
inline std::vector<float> rectangleCorners(const std::vector<float>& tc) {
    std::vector<float> corners;
    for (size_t r = 0; r + 12 <= tc.size(); r += 12) {
        for (const size_t vertex : {0, 1, 2, 4}) {
            corners.push_back(tc[r + 2 * vertex]);
            corners.push_back(tc[r + 2 * vertex + 1]);
        }
    }
    return corners;
}

class InterpreterFixture : public harness::RdramTest {
protected:
    InterpreterFixture() {
        state.ext.interpreter = &interpreter;
        interpreter.setState(&state);
    }
    // Builds the family's table and makes it the current one.
    void useFamily(uint32_t family) {
        Lumo::buildGBI(gbi, family);
        interpreter.currentGBI = &gbi;
        rsp.setGBI(gbi);
    }
    // Runs the commands at ListAddress, closed by the family's G_ENDDL.
    void run(std::initializer_list<g::Command> commands) {
        g::ListWriter list(rdram, ListAddress);
        list.add(commands) << endCommand();
        interpreter.processDisplayLists(ListAddress, rdram + ListAddress);
    }
    void run(uint32_t family, std::initializer_list<g::Command> commands) {
        useFamily(family);
        run(commands);
    }
    g::Command endCommand() const {
        switch (gbi.family) {
        case Lumo::GBIFamilyF3DEX2:
        case Lumo::GBIFamilyF3DZEX2:
        case Lumo::GBIFamilyS2DEX2:
        case Lumo::GBIFamilyL3DEX2: return g::f3dex2::enddl();
        default: return g::f3d::enddl();
        }
    }

    uint32_t mi = 0;
    harness::StateOperationLog log;
    Lumo::State state{rdram, &mi, nullptr};
    Lumo::RSP& rsp = *state.rsp;
    Lumo::RDP& rdp = *state.rdp;
    Lumo::DisplayListInterpreter interpreter{Lumo::GBIDatabase{}};
    Lumo::GBI gbi;
};

} // namespace interpreter_tests
