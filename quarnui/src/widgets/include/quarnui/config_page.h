// The frame every settings page fills: an optional header bar, a body of two columns and an
// optional footer bar.
#pragma once

#include "quarnui/containers.h"

namespace quarnui {

class ConfigHeaderFooter : public Element {
public:
    ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header);
    Container* get_left() const { return left_; }
    Container* get_right() const { return right_; }
    std::string_view get_type_name() const override { return "ConfigHeaderFooter"; }

private:
    Container* left_ = nullptr;
    Container* right_ = nullptr;
};

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    Element* get_left() const { return left_; }
    Element* get_right() const { return right_; }
    std::string_view get_type_name() const override { return "ConfigBody"; }

private:
    Element* left_ = nullptr;
    Element* right_ = nullptr;
};

class ConfigPage : public Element {
public:
    ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled);
    ConfigHeaderFooter* show_header();
    void hide_header();
    // Squares the page's bottom corners, which the footer then rounds.
    ConfigHeaderFooter* show_footer();
    void hide_footer();
    ConfigHeaderFooter* get_header() const { return header_; }
    ConfigBody* get_body() const { return body_; }
    ConfigHeaderFooter* get_footer() const { return footer_; }
    std::string_view get_type_name() const override { return "ConfigPage"; }

private:
    ConfigHeaderFooter* header_ = nullptr;
    ConfigBody* body_ = nullptr;
    ConfigHeaderFooter* footer_ = nullptr;
};

} // namespace quarnui
