// Full-screen modal windows, each in a UI context of its own: a dimming overlay, a centred window
// with a header row and a body, and a footer row of prompts naming the keys or controller buttons
// that trigger the modal's menu actions. The tabbed modal adds a tab bar in the header and builds
// a tab's contents into the body when the tab becomes current, asking the tab it leaves whether
// it may be left.
//
// UI thread only; everything that creates elements needs the modal's context open.
#pragma once

#include "quarnui/config_page.h"
#include "quarnui/document.h"
#include "quarnui/tabs.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarnui {

enum class ModalType : int32_t { Default = 0 };

// Why a tab is being left: for another tab (also when the modal opens again), or the modal closes.
enum class TabCloseContext : int32_t { TabSwitch = 0, ModalClose = 1 };

// The dimming layer; it takes clicks, focus and hover so nothing below reacts to them. A click on
// it outside the modal's window is the modal's Toggle action (Escape's), as a person expects of a
// click beside a panel.
class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* parent);
    void process_event(const Event& event) override;
    void ProcessEvent(quarndoc::Event& event) override;
    std::string_view get_type_name() const override { return "ModalOverlay"; }
    Element* get_owner() const { return owner_; }

private:
    Element* owner_;
    bool click_outside_ = false;
};

class Modal : public Element {
public:
    struct MenuActionBinding {
        std::function<void()> callback;
        std::string label;
    };

    // A new context holding a new modal under its root; the context owns it.
    static Modal* create(ModalType type);

    Modal(ResourceId id, Document* parent, ContextId context, ModalType type);

    // Replaces the action's callback and label, then rebuilds the prompts.
    void set_menu_action_callback(MenuAction action, std::function<void()> callback, std::string label);
    void set_on_close_callback(std::function<void()> callback) { on_close_ = std::move(callback); }
    void update_prompts();

    // Shows the context (once) and the modal, and gives the keyboard focus to the modal's first
    // focusable element, however it was opened; the prompts follow at the next Update.
    virtual void open();
    // Hides the modal and its context and runs the close callback; false when refused.
    virtual bool close();

    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Modal"; }
    // Runs the action's callback; false when the action is not bound. A footer prompt's click and
    // a click beside the window come here, as a key press does.
    bool run_menu_action(MenuAction action);

    bool is_open() const { return is_open_; }
    Element* get_window() const { return window_; }
    ConfigHeaderFooter* get_header() const { return header_; }
    ModalOverlay* get_overlay() const { return overlay_; }
    Element* get_body() const { return body_; }
    Element* get_prompts_row() const { return prompts_row_; }
    ModalType get_modal_type() const { return type_; }
    ContextId get_context() const { return context_; }
    int32_t get_prompt_input_kind() const { return prompt_input_kind_; }
    int32_t get_prompt_profile_index() const { return prompt_profile_index_; }

protected:
    // The constructors bind their actions without building prompts: a new modal has none.
    void bind_menu_action(MenuAction action, std::function<void()> callback, std::string label);
    // Where open puts the keyboard focus: the first focusable element of the window.
    virtual void focus_first_element();

private:
    bool is_open_ = false;
    Element* window_ = nullptr;
    ConfigHeaderFooter* header_ = nullptr;
    ModalOverlay* overlay_ = nullptr;
    Element* body_ = nullptr;
    Element* prompts_row_ = nullptr;
    ModalType type_;
    std::function<void()> on_close_;
    std::unordered_map<MenuAction, MenuActionBinding> menu_action_callbacks_;
    int32_t prompt_input_kind_ = 2;
    int32_t prompt_profile_index_ = -1;
    ContextId context_;
};

struct TabContext {
    virtual ~TabContext() = default;
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> build;
    // Both may be empty.
    std::function<bool(TabCloseContext)> may_close;
    std::function<void(TabCloseContext)> on_close;
};

class TabbedModal : public Modal {
public:
    static TabbedModal* create(ModalType type);

    TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type);

    void add_tab(std::string name, std::string id, std::function<void(ContextId, Element*)> build,
                 std::function<bool(TabCloseContext)> may_close = {},
                 std::function<void(TabCloseContext)> on_close = {});
    // With the tab-change handler run, as a click would.
    void set_selected_tab(int index);
    // The first tab with that id; nothing when none has it.
    void set_selected_tab(const std::string& id);
    void set_tab_enabled(const std::string& id, bool enabled);

    void open() override;
    bool close() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "TabbedModal"; }

    TabSet* get_tab_set() const { return tab_set_; }
    const std::vector<TabContext>& get_tabs() const { return tabs_; }
    int32_t get_displayed_tab() const { return displayed_tab_; }
    int32_t get_current_tab() const { return current_tab_; }

protected:
    void initialize_tab(TabContext& tab);
    // The active tab, where the keyboard goes on into its page.
    void focus_first_element() override;

private:
    // Asks the current tab to be left; false when it refused (nothing else happens then).
    bool leave_current_tab(TabCloseContext context);
    void on_tab_changed(int index);
    void step_tab(int step);
    int find_tab(const std::string& id) const;

    std::vector<TabContext> tabs_;
    TabSet* tab_set_ = nullptr;
    int32_t displayed_tab_ = -1;
    int32_t current_tab_ = -1;
};

} // namespace quarnui
