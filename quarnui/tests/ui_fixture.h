// A UI over the real document library run headless: the library fixture's context is the one
// documents are made in, message boxes are recorded, element callbacks are recorded, and the
// runtime's fatal routine throws.
#pragma once

#include "quarnui/color.h"
#include "quarnui/document.h"
#include "quarnui/element.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include "harness/fatal.h"

#include <quarndoc_testing/doc_fixture.h>

#include <string>
#include <vector>

namespace quarnui_testing {

class UiFixture : public quarndoc_testing::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        // As the UI's init hook does, before any sheet is parsed.
        quarnui::register_color_element();
        quarnui::install_color_property_parser();
        quarnui::set_library_context(context);
        quarnui::set_message_sink([this](const std::string& text) { messages.push_back(text); });
        quarnui::set_ui_callback_sink([this](quarnui::ResourceId id, const quarnui::Event& event,
                                             const quarnui::UICallback&) { callbacks.emplace_back(id, event.type); });
    }
    void TearDown() override {
        quarnui::try_close_current_context();
        quarnui::destroy_all_contexts();
        quarnui::set_library_context(nullptr);
        quarnui::set_message_sink(nullptr);
        quarnui::set_ui_callback_sink(nullptr);
        DocFixture::TearDown();
    }

    // The message a fatal context error showed, after running `body`.
    template <typename Body>
    std::string context_error_of(Body&& body) {
        messages.clear();
        harness::FatalError error = harness::expect_fatal(body);
        EXPECT_EQ(error.status, 1);
        EXPECT_NE(error.message.find("Function context_error, at file quarnui\\src\\core\\ui_context:"),
                  std::string::npos)
            << error.message;
        quarnui::try_close_current_context();
        return messages.empty() ? std::string() : messages.back();
    }

    std::vector<std::string> messages;
    std::vector<std::pair<quarnui::ResourceId, quarnui::EventType>> callbacks;
    harness::ThrowOnFatal throw_on_fatal;
};

// A fixture with one shown context, open on the test's thread.
class OpenContextFixture : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ctx = quarnui::create_context();
        ctx.get_document()->Show();
        ctx.open();
        root = ctx.get_root_element();
    }
    void TearDown() override {
        quarnui::try_close_current_context();
        UiFixture::TearDown();
    }

    quarnui::ContextId ctx;
    quarnui::Element* root = nullptr;
};

// An element that records what reaches it.
class Probe : public quarnui::Element {
public:
    Probe(quarnui::ResourceId id, quarnui::Element* parent, uint32_t events, bool can_set_text = false)
        : Element(id, parent, events, "div", can_set_text) {}
    void process_event(const quarnui::Event& event) override { events.push_back(event); }
    bool handle_navigation_key(quarndoc::Event&) override { return consume_navigation; }
    quarnui::InputValue get_input_value() override { return value; }

    std::vector<quarnui::Event> events;
    bool consume_navigation = false;
    quarnui::InputValue value = std::monostate{};

    std::vector<quarnui::EventType> types() const {
        std::vector<quarnui::EventType> t;
        for (const auto& e : events) t.push_back(e.type);
        return t;
    }
};

} // namespace quarnui_testing
