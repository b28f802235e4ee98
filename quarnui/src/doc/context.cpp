// The context: its documents in z-order, their size and the pixel ratio they are laid out at.
// Focus is in context_focus.cpp, keyboard and mouse input in context_input.cpp, the frame
// pipeline (update, layout, scrolling, render) in context_frame.cpp.
#include "context_internal.h"
#include "render.h"

#include <quarndoc/core.h>

#include <algorithm>

namespace quarndoc {

Context::Context(const String& name, Vector2i dimensions) : name_(name), dimensions_(dimensions) {}

Context::~Context() {
    // Documents go in reverse z-order; each forgets its elements as focus and hover targets,
    // and the document itself too, so no later document's teardown meets it in the focus.
    while (!documents_.empty()) {
        OnElementDetach(documents_.back().get());
        documents_.pop_back();
    }
}

ElementDocument* Context::CreateDocument(const String& tag) {
    auto* doc = new ElementDocument(tag, this);
    documents_.emplace_back(doc);
    Box box;
    box.SetContent({float(dimensions_.x), float(dimensions_.y)});
    doc->SetBox(box);
    doc->MarkForUpdate();
    for (Plugin* plugin : Lib().plugins)
        if (plugin->GetEventClasses() & Plugin::kEvtDocument) plugin->OnDocumentLoad(doc);
    return doc;
}

void Context::UnloadDocument(ElementDocument* document) {
    for (auto it = documents_.begin(); it != documents_.end(); ++it) {
        if (it->get() != document) continue;
        OnElementDetach(document);
        if (focus_ == nullptr) {
            if (ElementDocument* top = GetTopDocument(); top && top != document) SetFocus(top);
        }
        auto owned = std::move(*it);
        documents_.erase(it);
        return;
    }
}

ElementDocument* Context::GetDocument(int index) const {
    return index >= 0 && index < int(documents_.size()) ? documents_[size_t(index)].get() : nullptr;
}

ElementDocument* Context::GetTopDocument() const {
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it)
        if ((*it)->IsShown()) return it->get();
    return nullptr;
}

void Context::MarkAllDirty() {
    struct Walk {
        static void Mark(Element* e) {
            e->values_dirty_ = true;
            e->pending_changes_ |= ChangeBit(ChangeClass::Layout);
            e->needs_update_ = true;
            e->subtree_needs_update_ = true;
            e->paint_moved_ = true;
            e->paint_path_ = true;
            for (auto& child : e->children_) Mark(child.get());
        }
    };
    for (auto& doc : documents_) Walk::Mark(doc.get());
    needs_update_ = true;
}

void Context::SetDimensions(Vector2i dimensions) {
    if (dimensions == dimensions_) return;
    dimensions_ = dimensions;
    for (auto& doc : documents_) {
        Box box = doc->GetBox();
        box.SetContent({float(dimensions.x), float(dimensions.y)});
        doc->SetBox(box);
    }
    MarkAllDirty();
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    if (ratio == dp_ratio_ || !(ratio > 0.0f)) return;
    dp_ratio_ = ratio;
    // Glyphs at the old sizes are not needed again; every text is rebuilt with the new ones.
    ClearAtlas();
    MarkAllDirty();
}

void Context::SetMinimumFontSize(float px) {
    if (!(px >= 0.0f)) px = 0.0f;
    if (px == min_font_size_) return;
    min_font_size_ = px;
    ClearAtlas();
    MarkAllDirty();
}

} // namespace quarndoc
