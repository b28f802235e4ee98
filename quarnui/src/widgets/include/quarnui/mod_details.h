// The mod menu's details panel: the selected mod's thumbnail, name and version, its authors and
// description, and a footer with the enable toggle, a status line and the "Configure" button. The
// menu decides what is shown and what may be used; the panel reports the user's toggling and
// pressing through two callbacks.
#pragma once

#include "quarnui/containers.h"
#include "quarnui/label_button.h"
#include "quarnui/toggle.h"

#include <quarn/mods.h>

#include <functional>
#include <string>

namespace quarnui {

class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    // `block_reason` 0 is none; the status line shows its text, or the dependency note, when
    // `show_status`. Setting the details calls no callback.
    void set_mod_details(const quarn::mods::ModDetails& details, std::string thumbnail, bool enabled,
                         bool toggle_usable, bool show_status, bool configure_usable, int block_reason);
    void disable_toggle();
    void set_mod_toggled_callback(std::function<void(bool)> callback);
    void set_mod_configure_pressed_callback(std::function<void()> callback);
    std::string_view get_type_name() const override { return "ModDetailsPanel"; }

    // "Authors:" then the names, the first after a space, the later ones after ", "; empty without
    // authors, when the panel shows no authors' line.
    static std::string authors_text(const std::vector<std::string>& authors);

    const quarn::mods::ModDetails& get_details() const { return details_; }
    Image* get_thumbnail() const { return thumbnail_; }
    Label* get_name_label() const { return name_label_; }
    Label* get_version_label() const { return version_label_; }
    Label* get_authors_label() const { return authors_label_; }
    Label* get_description_label() const { return description_label_; }
    ScrollContainer* get_body() const { return body_; }
    Element* get_footer() const { return footer_; }
    Toggle* get_enable_toggle() const { return enable_toggle_; }
    Label* get_status_label() const { return status_label_; }
    Button* get_configure_button() const { return configure_button_; }

private:
    quarn::mods::ModDetails details_;
    Element* thumbnail_box_ = nullptr;
    Image* thumbnail_ = nullptr;
    Element* header_ = nullptr;
    Element* header_text_ = nullptr;
    Label* name_label_ = nullptr;
    Label* version_label_ = nullptr;
    ScrollContainer* body_ = nullptr;
    Label* description_label_ = nullptr;
    Label* authors_label_ = nullptr;
    Element* footer_ = nullptr;
    Element* footer_left_ = nullptr;
    Toggle* enable_toggle_ = nullptr;
    Label* status_label_ = nullptr;
    Button* configure_button_ = nullptr;
    std::function<void(bool)> mod_toggled_callback_;
    std::function<void()> configure_pressed_callback_;
};

} // namespace quarnui
