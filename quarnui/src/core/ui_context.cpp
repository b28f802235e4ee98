// UI contexts, their resource tables, the per-frame work and the context errors.
#include "quarnui/ui_context.h"

#include "quarnui/document.h"
#include "quarnui/element.h"
#include "quarnui/program_config.h"
#include "quarnui/slot_map.h"
#include "quarnui/theme.h"
#include "quarnui/ui_state.h"

#include "kalvane/error_handling.h"

#include <quarndoc/core.h>
#include <quarndoc/factory.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace quarnui {

namespace {

constexpr const char* kSourcePath = "quarnui\\src\\core\\ui_context";

// The position is the error number that callers pass to context_error, so entries may be added at
// the end but not moved. The texts carry no full stop because context_error adds one.
constexpr const char* kErrorMessages[] = {
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};

using ResourceMap = SlotMap<std::unique_ptr<Style>>;

// One context's whole state. The map of contexts holds it through a unique_ptr, so its address
// stays the same while other contexts are added, which t_record relies on. The root starts with id
// 0 and gets its real id in create_context_for_document, once a slot has been taken.
struct ContextRecord {
    explicit ContextRecord(quarndoc::ElementDocument* doc) : document(doc), root(ResourceId{0}, doc) {}

    // Held by the thread that has the context open, for as long as it is open.
    std::mutex mutex;
    // Owns the context's styles and elements. A slot holds null between reserve_resource_id and
    // add_resource, so code that walks or looks up entries has to test for it.
    ResourceMap resources;
    quarndoc::ElementDocument* document;
    Document root;
    // Not owned; destroy_element clears it when the element it points to goes.
    Element* autofocus = nullptr;
    // Elements whose parent is a wrapper: nobody's children, destroyed with the context.
    std::vector<Element*> loose;
    // A set, so an element queued several times before a frame hears one Update.
    std::unordered_set<uint32_t> updates;
    // A list in queueing order: two texts for one element are both applied, and the later one
    // stays.
    std::vector<std::pair<std::string, ResourceId>> texts;
    bool captures_input = true;
    bool captures_mouse = true;
};

// State shared by all threads. The lock is recursive because the queries hold it while they call
// find_record, which takes it again. The documents map leads from a document back to its context.
struct Globals {
    std::recursive_mutex lock;
    SlotMap<std::unique_ptr<ContextRecord>> contexts;
    std::unordered_map<quarndoc::ElementDocument*, ContextId> documents;
    std::shared_ptr<quarndoc::StyleSheetContainer> base_sheet;
};

Globals& globals() {
    static Globals g;
    return g;
}

// A thread has at most one context open. Both variables are set in lock_context and cleared in
// unlock_context, so t_record is null exactly when t_context is kNoContext.
thread_local ContextRecord* t_record = nullptr;
thread_local ContextId t_context = kNoContext;

// The record of a live id, under the global lock; null otherwise.
ContextRecord* find_record(ContextId id) {
    Globals& g = globals();
    std::lock_guard lock(g.lock);
    auto* slot = g.contexts.find(id.value);
    return slot != nullptr ? slot->get() : nullptr;
}

// The thread's open context must be `id`: `none_error` when nothing is open, `other_error` when
// another context is.
ContextRecord& require_open(ContextId id, unsigned none_error, unsigned other_error) {
    // The errors must not return: the dereference at the end relies on t_record being set.
    if (t_record == nullptr) context_error(none_error);
    if (t_context != id) context_error(other_error);
    return *t_record;
}

// The resources in a thread's current context: errors 12 and 13.
Style* current_resource(ResourceId id) {
    if (t_record == nullptr) context_error(12);
    // An id may carry the element bit, which is not part of the map's key, so it is masked off
    // before the lookup.
    std::unique_ptr<Style>* slot = t_record->resources.find(id.value & ResourceMap::kKeyMask);
    if (slot == nullptr || *slot == nullptr) context_error(13);
    return slot->get();
}

void lock_context(ContextRecord& record, ContextId id) {
    // The UI mutex first: documents change only while it is held.
    ui_mutex().lock();
    // Both locks are held before the thread's variables are set, always in this order; taking them
    // the other way round elsewhere could deadlock.
    record.mutex.lock();
    t_record = &record;
    t_context = id;
}

// Clears the thread's variables while the locks are still held, then releases in the reverse order
// of lock_context. The record pointer is copied first because t_record is null by the time its
// mutex is released.
void unlock_context() {
    ContextRecord* record = t_record;
    t_record = nullptr;
    t_context = kNoContext;
    record->mutex.unlock();
    ui_mutex().unlock();
}

// Gives each document the base sheet when it loads. Without a base sheet the document is left as
// it is.
class InitializeBaseRcssPlugin final : public quarndoc::Plugin {
public:
    int GetEventClasses() override { return kEvtDocument; }
    void OnDocumentLoad(quarndoc::ElementDocument* document) override {
        const auto& base = globals().base_sheet;
        if (!base) return;
        // The document's own sheets first, the base after them.
        if (const auto& own = document->GetStyleSheetContainer()) {
            document->SetStyleSheetContainer(own->CombineStyleSheetContainer(*base));
        } else {
            // A document with no sheet of its own gets the result of combining the base with an
            // empty container, not the shared base container itself.
            document->SetStyleSheetContainer(base->CombineStyleSheetContainer(quarndoc::StyleSheetContainer()));
        }
    }
};

InitializeBaseRcssPlugin g_base_plugin;

// One document shared by all contexts that are created without one.
quarndoc::ElementDocument* builtin_empty_document() {
    static quarndoc::ElementDocument document("");
    return &document;
}

} // namespace

const char* context_error_message(unsigned index) {
    return index < std::size(kErrorMessages) ? kErrorMessages[index] : "Unknown UI context error";
}

// Shows the message, then exits with a fixed source position. __LINE__ is the line of this call
// and not of the code that found the error, so the message is what tells errors apart. Error 3
// reads "Fatal error in mod - Attempted to close a different UI context than the one that's open."
void context_error(unsigned index) {
    message_box(std::string("Fatal error in mod - ") + context_error_message(index) + ".");
    kalvane::error_exit(kSourcePath, __LINE__, "context_error", 1);
}

// ---- Resource ids ----

Style* ResourceId::operator->() const { return current_resource(*this); }

Element* ResourceId::as_element() const {
    Style* style = current_resource(*this);
    // The object is asked, not the id's element bit, so the cast below holds even when an id
    // carries a wrong bit.
    if (!style->is_element()) context_error(13);
    return static_cast<Element*>(style);
}

// ---- Creating, opening, closing ----

ContextId create_context_for_document(quarndoc::ElementDocument* document) {
    quarndoc::ElementDocument* doc = document != nullptr ? document : builtin_empty_document();
    Globals& g = globals();
    std::lock_guard lock(g.lock);
    auto key = g.contexts.insert(std::make_unique<ContextRecord>(doc));
    if (!key) context_error(20);
    const ContextId id{*key};
    ContextRecord& record = **g.contexts.find(id.value);
    // The root's slot: index 0 version 1 in the fresh map, held by a wrapper of the document while
    // get_root_element returns the embedded Document, under the same id.
    const ResourceId root_id{*record.resources.insert(nullptr)};
    record.root.set_root_id(root_id);
    *record.resources.slot(root_id.value) = std::make_unique<Element>(root_id, doc);
    // A context on the shared empty document is left out, so get_context_from_document does not
    // find it. A second context for the same document replaces the first one's entry.
    if (document != nullptr) g.documents[document] = id;
    return id;
}

// The calling thread must have no context open, as the open below would end in error 0.
ContextId create_context() {
    quarndoc::ElementDocument* document = create_document();
    if (document == nullptr) context_error(20);
    const ContextId id = create_context_for_document(document);
    ContextId context = id;
    context.open();
    // Relative sources in the document resolve inside the assets folder.
    document->SetSourceURL(get_asset_path("").generic_string());
    context.close();
    document->Hide();
    return id;
}

void ContextId::open() {
    // Contexts do not nest: opening the same one twice on a thread is error 0 as well.
    if (t_record != nullptr) context_error(0);
    ContextRecord* record = find_record(*this);
    if (record == nullptr) context_error(1);
    lock_context(*record, *this);
}

void ContextId::close() {
    if (t_record == nullptr) context_error(2);
    if (t_context != *this) context_error(3);
    unlock_context();
}

// True means this call opened the context and the caller has to close it; false means it was
// already open and must be left so. With a different context open, open() raises error 0.
bool ContextId::open_if_not_already() {
    if (t_record != nullptr && t_context == *this) return false;
    open();
    return true;
}

// Returns what was open so that the caller can open it again later; with nothing open it gives
// kNoContext instead of an error.
ContextId try_close_current_context() {
    if (t_record == nullptr) return kNoContext;
    const ContextId id = t_context;
    unlock_context();
    return id;
}

ContextId get_current_context() {
    if (t_record == nullptr) context_error(5);
    return t_context;
}

ContextId get_context_from_document(quarndoc::ElementDocument* document) {
    Globals& g = globals();
    std::lock_guard lock(g.lock);
    auto it = g.documents.find(document);
    return it != g.documents.end() ? it->second : kNoContext;
}

// ---- Queries under the global lock ----

bool ContextId::captures_input() const {
    // Held across the lookup and the read of the flag, so the record cannot be removed in between.
    // A dead id captures nothing, and the setters ignore it.
    std::lock_guard lock(globals().lock);
    const ContextRecord* r = find_record(*this);
    return r != nullptr && r->captures_input;
}

bool ContextId::captures_mouse() const {
    std::lock_guard lock(globals().lock);
    const ContextRecord* r = find_record(*this);
    return r != nullptr && r->captures_mouse;
}

void ContextId::set_captures_input(bool captures) {
    std::lock_guard lock(globals().lock);
    if (ContextRecord* r = find_record(*this)) r->captures_input = captures;
}

void ContextId::set_captures_mouse(bool captures) {
    std::lock_guard lock(globals().lock);
    if (ContextRecord* r = find_record(*this)) r->captures_mouse = captures;
}

Element* ContextId::get_root_element() const {
    std::lock_guard lock(globals().lock);
    ContextRecord* r = find_record(*this);
    if (r == nullptr) context_error(17);
    // The embedded Document, not the wrapper element that sits in the root's slot under the same
    // id.
    return &r->root;
}

quarndoc::ElementDocument* ContextId::get_document() const {
    std::lock_guard lock(globals().lock);
    ContextRecord* r = find_record(*this);
    if (r == nullptr) context_error(17);
    return r->document;
}

Element* ContextId::get_autofocus_element() const {
    std::lock_guard lock(globals().lock);
    ContextRecord* r = find_record(*this);
    if (r == nullptr) context_error(18);
    return r->autofocus;
}

void ContextId::set_autofocus_element(Element* element) {
    std::lock_guard lock(globals().lock);
    ContextRecord* r = find_record(*this);
    if (r == nullptr) context_error(19);
    r->autofocus = element;
}

Element* ContextId::get_remembered_focus() const {
    // The downcast holds because get_root_element returns the record's root member, which is a
    // Document.
    return static_cast<Document*>(get_root_element())->get_remembered_focus();
}

// ---- Resources ----

ResourceId ContextId::reserve_resource_id(bool is_element) {
    ContextRecord& r = require_open(*this, 6, 7);
    // Past 256 pages a key's page number would run into its version bits and name another
    // resource: a full table is refused.
    auto key = r.resources.insert(nullptr);
    if (!key) context_error(20);
    // The bit marks the id as an element's for process_updates; the map's own key does not have
    // it. The slot stays null until add_resource fills it.
    return ResourceId{*key | (is_element ? kElementBit : 0u)};
}

Style* ContextId::add_resource(ResourceId id, std::unique_ptr<Style> resource) {
    ContextRecord& r = require_open(*this, 6, 7);
    std::unique_ptr<Style>* slot = r.resources.slot(id.value & ResourceMap::kKeyMask);
    if (slot == nullptr) context_error(20);
    Style* raw = resource.get();
    const bool element = raw != nullptr && raw->is_element();
    // The new resource is in the slot before the old one is destroyed, so a lookup made during
    // that destruction finds the new one.
    std::unique_ptr<Style> previous = std::exchange(*slot, std::move(resource));
    previous.reset();
    if (element) {
        auto* e = static_cast<Element*>(raw);
        // The name joins the type name and the whole id value, element bit included, so no two
        // live elements share it. get_focused_element depends on that to match a document element
        // to its resource.
        e->set_id(std::string(e->get_type_name()) + "-" + std::to_string(id.value));
        // Every new element hears one Update on the next frame.
        r.updates.insert(id.value);
    }
    return raw;
}

// The id is reserved first because the style takes it in its constructor.
Style* ContextId::create_style() {
    const ResourceId id = reserve_resource_id(false);
    return add_resource(id, std::make_unique<Style>(id));
}

void ContextId::add_loose_element(Element* element) { require_open(*this, 6, 7).loose.push_back(element); }

void ContextId::remove_loose_element(Element* element) {
    auto& loose = require_open(*this, 6, 7).loose;
    loose.erase(std::remove(loose.begin(), loose.end(), element), loose.end());
}

void ContextId::queue_element_update(ResourceId id) {
    ContextRecord& r = require_open(*this, 8, 9);
    if (id != r.root.get_resource_id() && !r.resources.live(id.value & ResourceMap::kKeyMask)) context_error(9);
    // The id is kept, not a pointer, so an element destroyed before the frame is simply not found
    // then.
    r.updates.insert(id.value);
    request_redraw_for_update();
}

void ContextId::queue_set_text(Element* element, std::string text) {
    ContextRecord& r = require_open(*this, 10, 11);
    r.texts.emplace_back(std::move(text), element->get_resource_id());
    request_redraw_for_update();
}

void ContextId::destroy_element(Element* element) {
    ContextRecord* r = t_record;
    if (r != nullptr && t_context == *this) {
        // The root must drop what it remembers of the element before the element is freed below.
        r->root.forget_element(element);
        {
            // A page that named one of its elements the autofocus element and is destroyed with
            // it (a settings tab left for another) must not leave the next show focusing it.
            std::lock_guard lock(globals().lock);
            if (r->autofocus == element) r->autofocus = nullptr;
        }
        // Otherwise the context's teardown would destroy it a second time.
        if (element->get_parent() != nullptr && element->get_parent()->is_wrapper()) remove_loose_element(element);
    }
    destroy_resource(element->get_resource_id());
}

void ContextId::destroy_resource(ResourceId id) {
    ContextRecord& r = require_open(*this, 14, 15);
    // The entry leaves the map before the resource is destroyed, so the destructor may destroy
    // further resources without meeting this one. A stale or already destroyed id gives error 16.
    std::optional<std::unique_ptr<Style>> taken = r.resources.take(id.value & ResourceMap::kKeyMask);
    if (!taken) context_error(16);
    taken->reset();
}

Element* ContextId::get_focused_element() {
    ContextRecord& r = require_open(*this, 6, 7);
    quarndoc::Context* library = r.document != nullptr ? r.document->GetContext() : nullptr;
    quarndoc::Element* focus = library != nullptr ? library->GetFocusElement() : nullptr;
    if (focus == nullptr) return nullptr;
    Element* found = nullptr;
    // for_each has no early exit, so the first match is kept by testing found. If the focus is on
    // a document element that has no resource here, the result is null.
    r.resources.for_each([&](uint32_t, std::unique_ptr<Style>& resource) {
        if (found != nullptr || resource == nullptr || !resource->is_element()) return;
        auto* e = static_cast<Element*>(resource.get());
        if (e->get_id() == focus->GetId()) found = e;
    });
    return found;
}

bool ContextId::process_updates() {
    if (t_record == nullptr || t_context != *this) context_error(20);
    ContextRecord& r = *t_record;
    // Ids queued while these are handled wait for the next frame.
    std::unordered_set<uint32_t> updates = std::move(r.updates);
    // A moved-from container has no promised content, so it is emptied explicitly before handlers
    // queue into it.
    r.updates.clear();
    const Event update{EventType::Update, std::monostate{}};
    for (uint32_t id : updates) {
        // The root is tested first: its id has no element bit, so the branch below would skip it,
        // and its slot holds the wrapper instead of the Document that should hear the event.
        if (id == r.root.get_resource_id().value) {
            r.root.handle_event(update);
        } else if ((id & kElementBit) != 0 && (id & 0x80000000u) == 0) {
            // Looked up afresh for each id, since an earlier handler may have destroyed this
            // element.
            std::unique_ptr<Style>* slot = r.resources.find(id & ResourceMap::kKeyMask);
            // A forged element bit on a style's key reaches no element.
            if (slot != nullptr && *slot != nullptr && (*slot)->is_element()) {
                static_cast<Element*>(slot->get())->handle_event(update);
            }
        }
    }
    // Taken after the updates ran, so a text that an Update handler queues is applied in this same
    // call.
    std::vector<std::pair<std::string, ResourceId>> texts = std::move(r.texts);
    r.texts.clear();
    for (auto& [text, id] : texts) {
        std::unique_ptr<Style>* slot = r.resources.find(id.value & ResourceMap::kKeyMask);
        if (slot == nullptr || *slot == nullptr || !(*slot)->is_element()) continue;
        auto* element = static_cast<Element*>(slot->get());
        // New markup destroys the document elements below; the element resources living in them
        // go first, so none is left holding a freed document element.
        element->clear_children();
        element->get_base()->SetInnerRML(text);
    }
    // True when handlers queued more work during this call, which tells the caller that another
    // pass is needed.
    return !r.updates.empty() || !r.texts.empty();
}

// ---- Base style sheet and teardown ----

void load_base_style_sheet(const std::filesystem::path& path) {
    Globals& g = globals();
    // The body rule is the starting point, so documents have styles even when the file is missing
    // or does not parse.
    g.base_sheet = quarndoc::Factory::InstanceStyleSheetString(get_body_style_sheet(), "quarnui base styles");
    std::ifstream file(path, std::ios::binary);
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        auto sheet = quarndoc::Factory::InstanceStyleSheetString(text.str(), path.filename().string());
        // The file's rules follow, and so override, the body rule.
        if (sheet) g.base_sheet->MergeStyleSheetContainer(*sheet);
    } else {
        quarndoc::Log(quarndoc::LogType::Warning,
                      "The style sheet '" + path.string() + "' could not be read; documents get the body rule only");
    }
    // Registered after the sheet is in place, so the plugin finds it on its first document.
    quarndoc::RegisterPlugin(&g_base_plugin);
}

void destroy_all_contexts() {
    hide_all_contexts();
    Globals& g = globals();
    std::vector<ContextId> ids;
    {
        // The ids are copied and the lock let go before any context is locked. A thread with a
        // context open holds the UI mutex and may want the global lock, as in destroy_element, so
        // waiting for the UI mutex with the global lock held could deadlock.
        std::lock_guard lock(g.lock);
        g.contexts.for_each([&](uint32_t key, std::unique_ptr<ContextRecord>&) { ids.push_back(ContextId{key}); });
    }
    for (ContextId id : ids) {
        ContextRecord* record = find_record(id);
        if (record == nullptr) continue;
        lock_context(*record, id);
        record->root.clear_children();
        // Moved out first, so the loop does not walk a list that an element's destruction might
        // change.
        std::vector<Element*> loose = std::move(record->loose);
        record->loose.clear();
        for (Element* element : loose) id.destroy_resource(element->get_resource_id());
        // Whatever remains (parentless elements, free styles) goes while the context is still
        // open, since an element with children needs it to destroy them.
        std::vector<uint32_t> remaining;
        record->resources.for_each([&](uint32_t key, std::unique_ptr<Style>& resource) {
            // The root's wrapper stays until its record is cleared. The plain comparison works
            // because the root's id is its bare key.
            if (resource != nullptr && key != record->root.get_resource_id().value) remaining.push_back(key);
        });
        for (uint32_t key : remaining) {
            // Destroying one entry can take its children with it, so a key collected above may be
            // gone by now; take then yields nothing and it is skipped.
            if (auto taken = record->resources.take(key)) taken->reset();
        }
        record->texts.clear();
        record->updates.clear();
        unlock_context();
    }
    std::lock_guard lock(g.lock);
    // The records go last, when none is locked by this thread and just the roots are left in them.
    g.contexts.clear();
    g.documents.clear();
}

} // namespace quarnui
