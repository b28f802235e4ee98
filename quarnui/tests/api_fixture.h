// The mod UI exports called as a mod calls them: looked up by name in the runtime's base-export
// table and entered through the register contract, over a fresh RDRAM block with a mod heap.
#pragma once

#include "api_calls.h"
#include "widget_fixture.h"

#include "quarn/heap.h"
#include "quarn/rdram.h"

#include <cstring>
#include <string>

namespace quarnui_testing {

class ApiFixture : public WidgetFixture, public GuestCalls {
protected:
    static void SetUpTestSuite() { quarnui::register_ui_exports(); }

    void SetUp() override {
        WidgetFixture::SetUp();
        ASSERT_TRUE(block);
        quarn::init_heap(rdram, kHeapStart);
    }
    template <typename Body>
    std::string fatal_of(Body&& body) {
        return fatal_message(messages, body);
    }
    // Plants a NUL-terminated string by hand with the byte order rule (byte A at host offset A ^ 3).
    void plant(uint32_t address, const std::string& text) {
        for (size_t i = 0; i <= text.size(); ++i)
            rdram[((address - 0x80000000u) + i) ^ 3] = i < text.size() ? uint8_t(text[i]) : 0;
    }

    static constexpr uint32_t kHeapStart = 0x81000000u;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint32_t kRoot = 0xFFFFFFFEu;
};

} // namespace quarnui_testing
