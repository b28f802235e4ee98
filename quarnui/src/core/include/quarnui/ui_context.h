// UI contexts: one document each, with a table of the resources (elements and free-standing
// styles) built in it. Contexts and resources are addressed by 32-bit slot-map keys, so mods hold
// them as plain integers and a stale key is caught instead of reaching freed memory. A thread
// builds into a context by opening it; every resource operation works on the thread's open
// context. Every misuse ends the program with one of the fixed context errors.
//
// Locks, in nesting order: the UI mutex, then a context's own lock. Opening a context takes both
// (the UI mutex first) and closing releases both, so a thread that builds into a context keeps
// the document library to itself, as the renderer thread does for a whole frame. The global
// context lock guards the context table and is held only for single lookups.
#pragma once

#include "quarnui/style.h"

#include <quarndoc/element_document.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quarnui {

class Element;
class Document;

// Bit 30 of a resource key: the resource is an element.
inline constexpr uint32_t kElementBit = 1u << 30;

struct ContextId {
    uint32_t value = 0xFFFFFFFFu;

    // Errors 0 (a context is open on this thread already) and 1 (not a live context). Waits while
    // another thread has it open.
    void open();
    // Errors 2 (none open) and 3 (another one is open).
    void close();
    // True when it opened the context (the caller then closes it).
    bool open_if_not_already();

    bool captures_input() const;
    bool captures_mouse() const;
    void set_captures_input(bool captures);
    void set_captures_mouse(bool captures);
    Element* get_root_element() const;
    quarndoc::ElementDocument* get_document() const;
    Element* get_autofocus_element() const;
    void set_autofocus_element(Element* element);
    Element* get_remembered_focus() const;

    // Operations on the resources; the context must be the calling thread's open context.
    ResourceId reserve_resource_id(bool is_element);
    Style* add_resource(ResourceId id, std::unique_ptr<Style> resource);
    Style* create_style();
    // Reserves an element id, builds T(id, args...) and hands it to the context (element.h).
    template <typename T, typename... Args>
    T* create_element(Args&&... args);
    void add_loose_element(Element* element);
    // An element that leaves its wrapper parent (moved or destroyed) is no longer loose.
    void remove_loose_element(Element* element);
    void queue_element_update(ResourceId id);
    void queue_set_text(Element* element, std::string text);
    void destroy_element(Element* element);
    void destroy_resource(ResourceId id);
    Element* get_focused_element();
    // The per-frame work: Update events, then queued texts. True when work was queued meanwhile
    // for the next frame (an element asked for its next Update).
    bool process_updates();

    friend bool operator==(const ContextId&, const ContextId&) = default;
};
inline constexpr ContextId kNoContext{0xFFFFFFFFu};

ContextId create_context();
// A context for an existing document; null gives the one built-in empty document.
ContextId create_context_for_document(quarndoc::ElementDocument* document);
// Closes whatever context the thread has open and returns it (kNoContext when none).
ContextId try_close_current_context();
// Error 5 when none is open.
ContextId get_current_context();
ContextId get_context_from_document(quarndoc::ElementDocument* document);

// The body rule, then the style-sheet file's rules, given to every document made afterwards. A
// file that cannot be read leaves the body rule alone, with one log line.
void load_base_style_sheet(const std::filesystem::path& path);
void destroy_all_contexts();

// "Fatal error in mod - " and the message of the index, in the error box, then the runtime's
// error exit with status 1.
[[noreturn]] void context_error(unsigned index);
// The message of an index ("Unknown UI context error" past the table).
const char* context_error_message(unsigned index);

} // namespace quarnui
