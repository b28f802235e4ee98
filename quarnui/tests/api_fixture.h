// The mod UI exports called as a mod calls them: looked up by name in the runtime's base-export
// table and entered through the register contract, over a fresh RDRAM block with a mod heap.
#pragma once

#include "widget_fixture.h"

#include "quarnui/ui_api.h"

#include "harness/rdram_fixture.h"
#include "quarn/heap.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <cstring>
#include <string>

namespace quarnui_testing {

class ApiFixture : public WidgetFixture {
protected:
    static void SetUpTestSuite() { quarnui::register_ui_exports(); }

    void SetUp() override {
        WidgetFixture::SetUp();
        block = quarn::reserve_rdram();
        ASSERT_TRUE(block);
        rdram = block.data();
        quarn::init_heap(rdram, kHeapStart);
        quarn::reset_context(cpu);
    }

    harness::Result call(const char* name, const harness::Args& args = {}) {
        GameFunction function = quarn::overlays::get_base_export(name);
        if (function == nullptr) throw std::logic_error(std::string("no base export ") + name);
        return harness::call(function, rdram, cpu, args);
    }
    // The message a fatal stop of `body` showed.
    template <typename Body>
    std::string fatal_of(Body&& body) {
        messages.clear();
        harness::FatalError error = harness::expect_fatal(body);
        EXPECT_EQ(error.status, 1);
        return messages.empty() ? std::string() : messages.back();
    }
    // Plants a NUL-terminated string by hand with the byte order rule (byte A at host offset A ^ 3).
    void plant(uint32_t address, const std::string& text) {
        for (size_t i = 0; i <= text.size(); ++i)
            rdram[((address - 0x80000000u) + i) ^ 3] = i < text.size() ? uint8_t(text[i]) : 0;
    }

    static constexpr uint32_t kHeapStart = 0x81000000u;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint32_t kRoot = 0xFFFFFFFEu;
    platform::Reservation block;
    uint8_t* rdram = nullptr;
    CpuContext cpu{};
};

} // namespace quarnui_testing
