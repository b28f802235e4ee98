/*
 * Gives a document its place in a context's z-ordered list, and lets it make nodes, swap its style
 * sheet and resolve relative paths. Showing, hiding and reordering do nothing without a context.
 * With one, the document's own state or list position changes first and the context is told
 * afterwards.
 */
#include "internal.h"

#include <quarndoc/core.h>
#include <quarndoc/factory.h>

namespace quarndoc {

ElementDocument::ElementDocument(const String& tag, Context* context) : Element(tag), context_(context) {
    document_ = this;
}

ElementDocument::~ElementDocument() {
    // Children go while the document (and its context pointer) is still whole.
    while (!children_.empty()) children_.pop_back();
}

ElementPtr ElementDocument::CreateElement(const String& tag) { return Factory::InstanceElement(nullptr, tag, {}); }

ElementPtr ElementDocument::CreateTextNode(const String& text) {
    auto node = std::make_unique<ElementText>();
    node->SetText(text);
    return ElementPtr(node.release());
}

void ElementDocument::Show(ModalFlag, FocusFlag focus) {
    if (!context_) return;
    bool was_shown = shown_;
    shown_ = true;
    // Showing a shown document skips the restyle but still reaches the context, so a repeated call
    // can pass a new focus flag.
    if (!was_shown) MarkRestyle();
    context_->OnDocumentShown(this, focus);
}

void ElementDocument::Hide() {
    if (!context_ || !shown_) return;
    shown_ = false;
    MarkRestyle();
    context_->OnDocumentHidden(this);
}

void ElementDocument::PullToFront() {
    if (!context_) return;
    auto& docs = context_->documents_;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (docs[i].get() == this) {
            // The list owns this document, so the pointer is moved out first; erasing a slot that
            // still owned it would destroy the document mid-call. Pulling A in [A, B, C] gives [B,
            // C, A].
            auto owned = std::move(docs[i]);
            docs.erase(docs.begin() + long(i));
            docs.push_back(std::move(owned));
            context_->MarkForUpdate();
            return;
        }
    }
}

void ElementDocument::SetStyleSheetContainer(std::shared_ptr<StyleSheetContainer> container) {
    if (sheet_ == container) return;
    sheet_ = std::move(container);
    // Every element of the document matches against the new rules.
    struct Walk {
        static void Mark(Element* e) {
            e->MarkRestyle();
            for (int i = 0; i < e->GetNumChildren(true); ++i) Mark(e->GetChild(i));
        }
    };
    Walk::Mark(this);
}

String ElementDocument::ResolveSource(const String& source) const {
    if (source.empty() || source[0] == '?' || source[0] == '/' || source.find("://") != String::npos) return source;
    size_t slash = source_url_.find_last_of('/');
    if (slash == String::npos) return source;
    // The slash is kept: "ui/menu/main.doc" and "a.png" give "ui/menu/a.png". Segments such as
    // ".." are joined as they stand.
    return source_url_.substr(0, slash + 1) + source;
}

} // namespace quarndoc
