// Documents: the root element of a tree shown in a context.
#pragma once

#include <quarndoc/element.h>

namespace quarndoc {

enum class ModalFlag : uint8_t { None, Modal, Keep };
enum class FocusFlag : uint8_t { None, Document, Keep, Auto };

class ElementDocument : public Element {
public:
    // A document may be built without a context (an empty stand-in document); such a document is
    // never shown, laid out or hit.
    explicit ElementDocument(const String& tag = "body", Context* context = nullptr);
    ~ElementDocument() override;

    // Creates an element through the factory, owned by the caller until it is appended.
    ElementPtr CreateElement(const String& tag);
    ElementPtr CreateTextNode(const String& text);

    // Shows the document; FocusFlag::Auto focuses the first [autofocus] element that can take
    // focus, otherwise the document.
    void Show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto);
    // Hides the document; focus inside it moves to the topmost shown document.
    void Hide();
    bool IsShown() const { return shown_; }
    void PullToFront();

    void SetStyleSheetContainer(std::shared_ptr<StyleSheetContainer> container);
    const std::shared_ptr<StyleSheetContainer>& GetStyleSheetContainer() const { return sheet_; }

    // The directory of the source URL is the base of relative sources: with "assets/doc.rml",
    // "icons/X.svg" resolves to "assets/icons/X.svg". Sources starting with '?' or '/' stay as
    // they are.
    void SetSourceURL(const String& url) { source_url_ = url; }
    const String& GetSourceURL() const { return source_url_; }
    String ResolveSource(const String& source) const;

    Context* GetDocumentContext() const { return context_; }

private:
    friend class Context;
    Context* context_;
    std::shared_ptr<StyleSheetContainer> sheet_;
    String source_url_;
    bool shown_ = false;
    // What Render replays: built by Update.
    std::shared_ptr<struct DocumentBatches> batches_;
};

} // namespace quarndoc
