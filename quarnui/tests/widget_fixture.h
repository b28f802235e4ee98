// Widgets over the real document library, in one shown context open on the test's thread, with
// the widgets' clock under the test's control.
#pragma once

#include "ui_fixture.h"

#include "quarnui/label_button.h"
#include "quarnui/theme.h"

#include <quarndoc/context.h>

#include <cstdint>
#include <optional>

namespace quarnui_testing {

inline uint64_t g_widget_now_ns = 0;

class WidgetFixture : public OpenContextFixture {
protected:
    void SetUp() override {
        OpenContextFixture::SetUp();
        g_widget_now_ns = 0;
        quarnui::set_widget_clock([] { return g_widget_now_ns; });
    }
    void TearDown() override {
        quarnui::set_widget_clock(nullptr);
        OpenContextFixture::TearDown();
    }

    static void set_now_ms(uint64_t ms) { g_widget_now_ns = ms * 1'000'000; }

    // The element's own value of a property in the document library; none when unset.
    static std::optional<quarndoc::Property> prop(quarnui::Element* e, quarndoc::PropertyId id) {
        const quarndoc::Property* p = e->get_base()->GetLocalProperty(id);
        return p != nullptr ? std::optional(*p) : std::nullopt;
    }
    static std::optional<quarndoc::Property> prop(const quarnui::Style& s, quarndoc::PropertyId id) {
        auto it = s.get_properties().find(id);
        return it != s.get_properties().end() ? std::optional(it->second) : std::nullopt;
    }
    static quarndoc::Property dp(float v) { return quarndoc::Property(v, quarndoc::Unit::DP); }
    static quarndoc::Property percent(float v) { return quarndoc::Property(v, quarndoc::Unit::PERCENT); }
    static quarndoc::Property colour(quarnui::ThemeColor c, int alpha = -1) {
        const quarnui::ThemeRGBA& t = *quarnui::get_theme_color(c);
        return quarndoc::Property(quarndoc::Colourb{t.r, t.g, t.b, uint8_t(alpha < 0 ? t.a : alpha)},
                                  quarndoc::Unit::COLOUR);
    }
    static quarndoc::Property colour(const quarnui::Color& c) {
        return quarndoc::Property(quarndoc::Colourb{c.r, c.g, c.b, c.a}, quarndoc::Unit::COLOUR);
    }
    static int alpha_of(quarnui::Element* e, quarndoc::PropertyId id) {
        auto p = prop(e, id);
        return p ? p->Get<quarndoc::Colourb>().alpha : -1;
    }
    static quarnui::Color theme(quarnui::ThemeColor c) {
        const quarnui::ThemeRGBA& t = *quarnui::get_theme_color(c);
        return quarnui::Color{t.r, t.g, t.b, t.a};
    }

    // One UI frame as the draw hook runs it for this context: the queued Updates and texts, then
    // the library's layout; the context is open again afterwards.
    void frame() {
        ctx.process_updates();
        ctx.close();
        context->Update();
        ctx.open();
    }
    // Runs `body` with the context closed, as library input arrives on the renderer thread.
    template <typename Body>
    void closed(Body&& body) {
        ctx.close();
        body();
        ctx.open();
    }
};

} // namespace quarnui_testing
