// The mod menu.
#include "quarnui/mod_menu.h"

#include "quarnui/config_modal.h"
#include "quarnui/config_tabs.h"
#include "quarnui/drop_files.h"
#include "quarnui/launcher_menu.h"
#include "quarnui/mod_config_modal.h"
#include "quarnui/program_config.h"
#include "quarnui/theme.h"

#include "quarnui/scoped_context.h"

#include "menu_context.h"

#include <quarn/config_path.h>
#include <quarn/game_registry.h>
#include <quarn/game_start.h>
#include <quarn/mod_install.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace quarnui {

namespace {

namespace qm = quarn::mods;

// Guarded by the UI mutex: the menu is built and destroyed with its context open.
ModMenu* g_menu = nullptr;
// Thumbnails handed to the renderer, by mod id: each is queued once while the UI lives (a new UI
// state has none of the old one's images).
std::set<std::string> g_queued_thumbnails;
const UiState* g_thumbnails_state = nullptr;
DropFilesFunction g_drop_files = &drop_files;

// The mod game id of the launcher's options menu; before it exists, the first registered game's
// with one; then the first game the mod system knows. With the UI mutex held.
std::string menu_game_id(qm::ModContext& mods) {
    if (LauncherMenu* launcher = get_launcher_menu(); launcher != nullptr && launcher->get_game_options_menu()) {
        const std::string& id = launcher->get_game_options_menu()->get_mod_game_id();
        if (!id.empty()) return id;
    }
    for (const quarn::GameEntry& game : quarn::registered_games()) {
        if (!game.mod_game_id.empty()) return game.mod_game_id;
    }
    return mods.registered_games().empty() ? std::string() : mods.registered_games().front();
}

// With the UI mutex held.
std::string thumbnail_source(qm::ModContext& mods, const std::string& mod_id) {
    if (get_ui_state() != g_thumbnails_state) {
        g_thumbnails_state = get_ui_state();
        g_queued_thumbnails.clear();
    }
    if (g_queued_thumbnails.contains(mod_id)) return mod_id;
    const std::vector<std::uint8_t> bytes = mods.get_mod_thumbnail(mod_id);
    if (!is_thumbnail_image(bytes)) return {};
    queue_image_from_bytes_file(mod_id, std::vector<char>(bytes.begin(), bytes.end()));
    g_queued_thumbnails.insert(mod_id);
    return mod_id;
}

} // namespace

std::string empty_list_hint(const std::filesystem::path& mods_folder) {
    return "No mods are installed for this game. Mods are kept in the folder " + wrappable_path(mods_folder.string()) +
           ". A mod package is a .nqm file: a zip archive with a mod.json at its root. Install Mods, or a package "
           "dropped on the window, adds it there.";
}

ModDetailsArgs mod_details_args(const ModMenuEntry& entry, bool game_started) {
    ModDetailsArgs args;
    args.enabled = entry.enabled || entry.auto_enabled;
    args.show_status = (entry.auto_enabled && !entry.enabled) || entry.block_reason != 0;
    args.toggle_usable = !args.show_status && (entry.details.runtime_toggleable || !game_started);
    args.configure_usable = entry.configurable;
    args.block_reason = entry.block_reason;
    return args;
}

bool is_thumbnail_image(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG opens with its signature and the IHDR chunk; a DDS with "DDS " and a 124-byte header.
    if (bytes.size() >= 24 && std::memcmp(bytes.data(), png, 8) == 0 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0)
        return true;
    return bytes.size() >= 128 && std::memcmp(bytes.data(), "DDS ", 4) == 0 && bytes[4] == 124 && bytes[5] == 0 &&
           bytes[6] == 0 && bytes[7] == 0;
}

void set_mod_menu_drop_files(DropFilesFunction function) {
    g_drop_files = function != nullptr ? function : &drop_files;
}

ModMenu* ModMenu::get_instance() { return g_menu; }

ModMenu::ModMenu(ResourceId id, Element* parent) : ConfigPage(id, parent, 0) {
    ContextId context = get_current_context();
    row_focus_look_.set_border_color(ThemeColor::Secondary);
    row_focus_look_.set_background_color(ThemeColor::Elevated);
    Element* left = get_body()->get_left();
    left->set_display(Display::Flex);
    left->set_flex_direction(FlexDirection::Column);
    list_ = context.create_element<ScrollContainer>(left, ScrollDirection::Vertical);
    list_->set_as_navigation_container(NavigationType::VerticalList);
    list_->set_flex(1, 1, 100, Unit::Percent);
    errors_box_ = context.create_element<Container>(left, FlexDirection::Column, JustifyContent::FlexStart);
    errors_box_->set_flex_shrink(0);

    panel_ = context.create_element<ModDetailsPanel>(get_body()->get_right());
    panel_->set_display(Display::None);
    panel_->set_mod_toggled_callback([this](bool enabled) { toggle_selected(enabled); });
    panel_->set_mod_configure_pressed_callback([this] {
        if (!selected_.empty()) open_mod_config_modal(selected_);
    });

    ConfigHeaderFooter* footer = show_footer();
    install_button_ = context.create_element<Button>(footer->get_left(), "Install Mods", ButtonStyle::Primary);
    install_button_->add_pressed_callback([this] { install_mods(); });

    g_menu = this;
    queue_update();
}

ModMenu::~ModMenu() {
    if (g_menu == this) g_menu = nullptr;
}

void ModMenu::request_refresh(bool rescan) {
    if (rescan) rescan_pending_.store(true, std::memory_order_release);
    refresh_pending_.store(true, std::memory_order_release);
}

bool ModMenu::refresh() {
    std::unique_lock lock(qm::mod_context_mutex(), std::try_to_lock);
    if (!lock.owns_lock()) return false;
    qm::ModContext& mods = qm::mod_context();
    if (rescan_pending_.exchange(false, std::memory_order_acq_rel)) {
        mods.close_mods();
        mods.scan_mods(quarn::get_config_path() / "mods");
    }
    game_id_ = menu_game_id(mods);
    entries_.clear();
    for (qm::ModDetails& details : mods.get_all_mod_details(game_id_)) {
        ModMenuEntry entry;
        entry.enabled = mods.is_mod_enabled(details.mod_id);
        entry.auto_enabled = mods.is_mod_auto_enabled(details.mod_id);
        entry.block_reason = int(qm::get_mod_block_reason(details.mod_id, details.version));
        entry.configurable = !mods.get_mod_config_schema(details.mod_id).options.empty();
        entry.thumbnail = thumbnail_source(mods, details.mod_id);
        entry.details = std::move(details);
        entries_.push_back(std::move(entry));
    }
    open_errors_.clear();
    for (const qm::ModOpenErrorDetails& error : mods.get_open_errors()) {
        std::string line = error.file.filename().string() + ": " + qm::open_error_to_string(error.error);
        if (!error.detail.empty()) line += " (" + error.detail + ")";
        open_errors_.push_back(std::move(line));
    }
    skipped_lines_.clear();
    for (const qm::ModSkippedFile& skipped : mods.get_skipped_files())
        skipped_lines_.push_back("Skipping " + skipped.file.filename().string() + ": " + skipped.reason);
    lock.unlock();
    ++refresh_count_;
    rebuild_rows();
    return true;
}

void ModMenu::rebuild_rows() {
    ContextId context = get_current_context();
    Element* focused = context.get_focused_element();
    const bool list_focused = std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r.row == focused; });
    list_->clear_children();
    rows_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const ModMenuEntry& entry = entries_[i];
        Row row;
        row.row = context.create_element<Clickable>(list_, true);
        row.row->enable_focus();
        row.row->set_display(Display::Flex);
        row.row->set_flex_direction(FlexDirection::Row);
        row.row->set_align_items(AlignItems::Center);
        row.row->set_gap(16, Unit::Dp);
        row.row->set_padding(8, Unit::Dp);
        row.row->set_border_width(theme::border_width, Unit::Dp);
        row.row->set_border_radius(theme::border_radius_sm, Unit::Dp);
        row.row->set_border_color(ThemeColor::BorderSoft);
        row.row->set_background_color(ThemeColor::Transparent);
        // The focus colour, only while the row has the focus: the mark of the row a key acts on.
        row.row->add_style(&row_focus_look_, "focus");
        row.row->add_pressed_callback([this, id = entry.details.mod_id](float, float) { select(id); });
        row.row->add_dragged_callback([this, i](float, float y, DragPhase phase) { drag_row(i, y, phase); });
        row.thumbnail = context.create_element<Image>(row.row, entry.thumbnail);
        row.thumbnail->set_width(56, Unit::Dp);
        row.thumbnail->set_height(56, Unit::Dp);
        row.thumbnail->set_flex_shrink(0);
        auto* text = context.create_element<Container>(row.row, FlexDirection::Column, JustifyContent::Center);
        text->set_flex(1, 1, 100, Unit::Percent);
        text->set_min_width(0, Unit::Dp); // below its longest word, so that a narrow list keeps the mark in it
        row.name = context.create_element<Label>(text, entry.details.display_name, LabelStyle::Large);
        row.description = context.create_element<Label>(text, entry.details.short_description, LabelStyle::Small);
        const bool enabled = entry.enabled || entry.auto_enabled;
        row.enabled_mark = context.create_element<Label>(row.row, enabled ? "Enabled" : "", LabelStyle::Small);
        row.enabled_mark->set_color(ThemeColor::Primary);
        // The mark keeps its word whole; the name and description beside it give way.
        row.enabled_mark->set_flex_shrink(0);
        rows_.push_back(row);
    }
    empty_hint_ = nullptr;
    if (entries_.empty()) {
        // An empty list says where mods come from.
        empty_hint_ = context.create_element<Label>(list_, empty_list_hint(quarn::get_config_path() / "mods"),
                                                    LabelStyle::Normal);
        empty_hint_->set_color(ThemeColor::TextDim);
        empty_hint_->set_padding(8, Unit::Dp);
    }
    errors_box_->clear_children();
    error_lines_.clear();
    const auto add_line = [&](const std::string& line, ThemeColor color) {
        Label* label = context.create_element<Label>(errors_box_, line, LabelStyle::Small);
        label->set_color(color);
        error_lines_.push_back(label);
    };
    for (const std::string& line : open_errors_) add_line(line, ThemeColor::Danger);
    for (const std::string& line : skipped_lines_) add_line(line, ThemeColor::Warning);
    // The chosen mod stays chosen when it is still there; otherwise the first row is.
    const auto kept = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const ModMenuEntry& e) { return e.details.mod_id == selected_; });
    if (kept == entries_.end()) selected_ = entries_.empty() ? std::string() : entries_.front().details.mod_id;
    show_selected();
    // A row that had the focus hands it to the chosen mod's new row.
    for (size_t i = 0; list_focused && i < rows_.size(); ++i) {
        if (entries_[i].details.mod_id == selected_) rows_[i].row->focus();
    }
    last_focused_ = context.get_focused_element();
}

void ModMenu::select(const std::string& mod_id) {
    if (mod_id == selected_) return;
    selected_ = mod_id;
    show_selected();
}

void ModMenu::show_selected() {
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const ModMenuEntry& e) { return e.details.mod_id == selected_; });
    if (entry == entries_.end()) {
        panel_->set_display(Display::None);
        return;
    }
    const ModDetailsArgs args = mod_details_args(*entry, quarn::is_game_started());
    panel_->set_display(Display::Flex);
    panel_->set_mod_details(entry->details, entry->thumbnail, args.enabled, args.toggle_usable, args.show_status,
                            args.configure_usable, args.block_reason);
}

bool ModMenu::toggle_locked() const {
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const ModMenuEntry& e) { return e.details.mod_id == selected_; });
    return entry != entries_.end() && !mod_details_args(*entry, quarn::is_game_started()).toggle_usable;
}

void ModMenu::toggle_selected(bool enabled) {
    if (selected_.empty()) return;
    bool accepted = false;
    {
        // While a mod load holds the mod system the toggle is refused rather than stall the frame.
        std::unique_lock lock(qm::mod_context_mutex(), std::try_to_lock);
        if (lock.owns_lock()) accepted = qm::mod_context().enable_mod(selected_, enabled);
    }
    if (!accepted) {
        // Refused (or the mod system is busy): the switch shows the state that holds.
        panel_->get_enable_toggle()->set_checked(!enabled);
    }
    request_refresh(false);
    queue_update();
}

size_t ModMenu::drop_index(size_t from, float y) {
    size_t index = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i == from) continue;
        Element* row = rows_[i].row;
        if (row->get_absolute_top() + row->get_client_height() / 2 < y) ++index;
    }
    return index;
}

void ModMenu::drag_row(size_t index, float y, DragPhase phase) {
    if (index >= rows_.size()) return;
    if (phase == DragPhase::Start) {
        drag_from_ = index;
        return;
    }
    if (phase != DragPhase::End || drag_from_ != index) return;
    drag_from_ = SIZE_MAX;
    const size_t to = drop_index(index, y);
    if (to == index) return;
    std::vector<std::string> order;
    for (const ModMenuEntry& entry : entries_) order.push_back(entry.details.mod_id);
    const std::string moved = order[index];
    order.erase(order.begin() + std::ptrdiff_t(index));
    order.insert(order.begin() + std::ptrdiff_t(to), moved);
    {
        std::unique_lock lock(qm::mod_context_mutex(), std::try_to_lock);
        if (!lock.owns_lock()) return; // busy: the rows stay as the mod system has them
        qm::mod_context().set_mod_order(game_id_, order);
    }
    request_refresh(false);
    queue_update();
}

void ModMenu::install_mods() {
    const auto install = [](bool chosen, const std::list<std::filesystem::path>& paths) {
        if (!chosen || paths.empty()) return;
        // The drop opens the config modal's context itself and waits for the mod system.
        menus::ScopedNoContext none;
        g_drop_files(paths);
    };
    // One dialog at a time, on a thread of its own: a second press while it is open does nothing.
    open_file_dialog_multiple_in_background(mod_packages_dialog(), install);
}

void ModMenu::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    if (refresh_pending_.load(std::memory_order_acquire)) {
        refresh_pending_.store(false, std::memory_order_release);
        if (!refresh()) refresh_pending_.store(true, std::memory_order_release);
    }
    // Keyboard and controller navigation choose the focused row.
    Element* focused = get_current_context().get_focused_element();
    if (focused != last_focused_) {
        last_focused_ = focused;
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].row == focused) select(entries_[i].details.mod_id);
        }
    }
    if (toggle_locked()) panel_->disable_toggle();
    queue_update();
}

namespace {

// Runs `body` on the menu inside the config modal's context; nothing without a menu.
template <typename Body>
void with_menu(Body&& body) {
    std::lock_guard lock(ui_mutex());
    if (g_menu == nullptr) return;
    // The menu lives in the config modal, so the modal exists.
    ScopedContext open(config::get_modal_context());
    if (g_menu != nullptr) body(*g_menu);
}

} // namespace

void update_mod_list(bool rescan) {
    with_menu([rescan](ModMenu& menu) {
        menu.request_refresh(rescan);
        menu.queue_update();
    });
}

void queue_mod_menu_update() {
    with_menu([](ModMenu& menu) {
        menu.request_refresh(false);
        menu.queue_update();
    });
}

namespace config {

void create_mods_tab(const std::string& name) {
    TabEntry tab;
    tab.name = name;
    tab.id = "mods";
    tab.build = [](ContextId context, Element* body) { context.create_element<ModMenu>(body); };
    add_tab(std::move(tab));
}

} // namespace config

} // namespace quarnui
