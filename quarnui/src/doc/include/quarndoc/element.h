// Elements: the tree, attributes, local properties, computed style, focus, geometry and events.
#pragma once

#include <quarndoc/event.h>
#include <quarndoc/font.h>
#include <quarndoc/properties.h>
#include <quarndoc/types.h>

#include <limits>
#include <memory>

namespace quarndoc {

class Context;
class Element;
class ElementDocument;
class ElementInstancer;
struct ElementGeometry;
class StyleSheetContainer;
struct StyleRule;
namespace layout {
class FlowLayout;
class LineBuilder;
} // namespace layout

// Destroys an element, or, while any event is being dispatched, detaches it and queues it; the
// queue is freed when the outermost dispatch returns and at the start of Update. So a listener
// may destroy the element it is running on, or an ancestor of it.
struct ElementDeleter {
    void operator()(Element* element) const;
};
using ElementPtr = std::unique_ptr<Element, ElementDeleter>;

enum class BoxArea : uint8_t { Margin = 0, Border, Padding, Content };
enum class BoxEdge : uint8_t { Top = 0, Right, Bottom, Left };

// The box of an element as the last Update laid it out, in px.
class Box {
public:
    Vector2f GetSize(BoxArea area = BoxArea::Content) const;
    float GetEdge(BoxArea area, BoxEdge edge) const { return edges_[size_t(area)][size_t(edge)]; }
    // Offset of the area's top-left corner from the border box's top-left corner.
    Vector2f GetPosition(BoxArea area) const;

    void SetContent(Vector2f size) { content_ = size; }
    void SetEdge(BoxArea area, BoxEdge edge, float value) { edges_[size_t(area)][size_t(edge)] = value; }

    friend bool operator==(const Box&, const Box&) = default;

private:
    Vector2f content_;
    // Widths of the margin, border and padding edges (the content area has none).
    std::array<std::array<float, 4>, 3> edges_{};
};

enum class ScrollAlignment : uint8_t { Start, Center, End, Nearest };
enum class ScrollBehavior : uint8_t { Instant, Smooth };
struct ScrollIntoViewOptions {
    ScrollAlignment vertical = ScrollAlignment::Nearest;
    ScrollAlignment horizontal = ScrollAlignment::Nearest;
    ScrollBehavior behavior = ScrollBehavior::Instant;
};

enum class PseudoClass : uint8_t { Hover = 1, Active = 2, Focus = 4, Checked = 8 };

class Element {
public:
    explicit Element(const String& tag);
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    virtual ~Element();

    // ---- Properties ----
    // Each call of these three on an element in a context counts in its Stats::property_sets.
    // Sets a local value; an equal value does nothing and Invalid is refused. A value in a unit
    // the property does not take is kept (and read back) but the cascade passes over it.
    bool SetProperty(PropertyId id, const Property& property);
    // Parses sheet text for one property or shorthand ("flex", "0 1 auto").
    bool SetProperty(std::string_view name, const String& value);
    void RemoveProperty(PropertyId id);
    const Property* GetLocalProperty(PropertyId id) const;
    // Resolved on read: dirty ancestors first, so the values are always current.
    const ComputedValues& GetComputedValues();
    // display is not none and the (inherited) visibility is visible; with ancestors, the same
    // holds for every ancestor and the document is shown.
    bool IsVisible(bool include_ancestors = false);

    // ---- Tree ----
    // DOM children come first, non-DOM children (scrollbars, a select's parts) after them.
    Element* AppendChild(ElementPtr child, bool dom_element = true);
    Element* InsertBefore(ElementPtr child, Element* adjacent);
    // Returns ownership of a direct child, or null when it is not one.
    ElementPtr RemoveChild(Element* child);
    int GetNumChildren(bool include_non_dom_elements = false) const;
    Element* GetChild(int index) const;
    Element* GetParentNode() const { return parent_; }
    ElementDocument* GetOwnerDocument() const { return document_; }
    Context* GetContext() const;
    const String& GetTagName() const { return tag_; }

    // ---- Attributes ----
    // An equal value does nothing and calls no OnAttributeChange.
    void SetAttribute(const String& name, const Variant& value);
    void SetAttribute(const String& name, const char* value) { SetAttribute(name, Variant(value)); }
    void RemoveAttribute(const String& name);
    bool HasAttribute(const String& name) const { return attributes_.Get(name) != nullptr; }
    const Variant* GetAttribute(const String& name) const { return attributes_.Get(name); }
    template <typename T>
    T GetAttribute(const String& name, T default_value) const {
        const Variant* v = attributes_.Get(name);
        return v ? v->Get<T>(default_value) : default_value;
    }
    const ElementAttributes& GetAttributes() const { return attributes_; }
    // Sets several attributes at once, with one OnAttributeChange carrying the changed ones.
    void SetAttributes(const ElementAttributes& attributes);

    void SetId(const String& id) { SetAttribute("id", id); }
    const String& GetId() const { return id_; }
    void SetClass(const String& name, bool activate);
    bool IsClassSet(const String& name) const;
    const std::vector<String>& GetClassNames() const { return classes_; }
    Element* GetElementById(std::string_view id);

    void SetPseudoClass(PseudoClass pseudo, bool activate);
    bool IsPseudoClassSet(PseudoClass pseudo) const { return (pseudo_ & uint8_t(pseudo)) != 0; }
    bool IsPseudoClassSet(std::string_view name) const;

    // Replaces the DOM children with parsed markup; repeating the last markup does nothing.
    void SetInnerRML(const String& markup);

    // Called after attributes change, with the changed ones (all of them for an element built
    // from markup, once).
    virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
    // Called for an event aimed at this element that nothing stopped, after dispatch.
    virtual void ProcessDefaultAction(Event& event);
    // Called for an event aimed at this element after its own listeners, before bubbling; a
    // control handles its input here and may stop the event.
    virtual void ProcessTargetEvent(Event& event) { (void)event; }
    // False while the element refuses focus (a disabled control).
    virtual bool CanFocus() const { return true; }
    // Called by Update before an element whose subtree changed is styled.
    virtual void OnUpdate() {}

    // A replaced element (an image, an input) reports its intrinsic content size; layout keeps
    // the ratio when only one dimension is set. Other elements return false.
    virtual bool GetIntrinsicDimensions(Vector2f& dimensions) {
        (void)dimensions;
        return false;
    }

    // ---- Focus ----
    // Fails when the element (or an ancestor) is not visible or its focus is none. The flag is
    // accepted for callers that pass it and has no effect.
    bool Focus(bool focus_visible = false);
    // Gives focus to the document.
    void Blur();
    // The deepest focused element at or below this one, or null.
    Element* GetFocusLeafNode();

    // ---- Geometry (as of the last Update) ----
    float GetAbsoluteLeft();
    float GetAbsoluteTop();
    Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content);
    const Box& GetBox() const { return box_; }
    void SetBox(const Box& box);
    // The border box's position relative to the offset parent's padding edge.
    float GetOffsetLeft() const { return relative_offset_.x; }
    float GetOffsetTop() const { return relative_offset_.y; }
    void SetOffset(Vector2f offset, Element* offset_parent);
    Element* GetOffsetParent() const { return offset_parent_; }
    // The padding box less the scrollbars.
    float GetClientWidth() const;
    float GetClientHeight() const;
    float GetScrollLeft() const { return scroll_offset_.x; }
    float GetScrollTop() const { return scroll_offset_.y; }
    // The position a reader chose, within the range the box has now.
    void SetScrollLeft(float value);
    void SetScrollTop(float value);
    // The scrollable content size (at least the client size); set by layout.
    void SetScrollSize(Vector2f size) { scroll_size_ = size; }
    // For layout, after each pass: the position last chosen, within the range of this pass. A pass
    // that measures the box at another size (a flex item at its content height) narrows the range
    // for a moment without losing the chosen position, which the final pass gives back.
    void ClampScrollToRange();
    Vector2f GetScrollSize() const { return scroll_size_; }
    void ScrollIntoView(ScrollIntoViewOptions options = {});

    // ---- Events ----
    // Capture listeners are refused (the capture phase is not supported).
    bool AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    bool AddEventListener(std::string_view type, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(std::string_view type, EventListener* listener, bool in_capture_phase = false);
    // Returns true when the event was not stopped.
    bool DispatchEvent(EventId id, const Dictionary& parameters);
    bool DispatchEvent(std::string_view type, const Dictionary& parameters);

    // True once the element has been destroyed while an event was being dispatched; its memory
    // lives on only until the dispatch unwinds.
    bool IsDead() const { return dead_; }

protected:
    // The containing block changed, or a style change needs the given work.
    void MarkChanged(uint8_t change_bits);
    // Where DOM children appended to this element go (a select keeps its options in its list).
    virtual Element* GetDomChildContainer() { return this; }

private:
    friend class ElementDocument;
    friend class Context;
    friend class EventDispatcher;
    friend class StyleResolver;
    friend struct ElementDeleter;
    friend class EventListener;
    friend class ElementInstancer;
    friend class LayoutEngine;
    friend class layout::FlowLayout;
    friend class layout::LineBuilder;
    friend struct RenderAccess;

    void SetOwner(ElementDocument* document);
    // The local-value store behind both SetProperty forms, which count each call once.
    bool StoreProperty(PropertyId id, const Property& property);
    void CountPropertySet();
    void OnAttributeSet(const String& name, const Variant* value);
    void MarkRestyle();
    void MarkValuesDirty();
    void MarkForUpdate();
    // Marks the geometry for a rebuild, and the path to it for the geometry walk.
    void MarkGeometryDirty();
    void MarkGeometryPath();
    // Marks the element for the next batch walk: its own paint (MarkPaintPath), or what its
    // whole subtree is painted from, its box, offsets, scrolling, values or children (MarkMoved).
    void MarkPaintPath();
    void MarkMoved();
    // One axis of the scroll offset to `next`; the box and its scrollbar follow.
    void MoveScroll(float& axis, float next);
    void DetachFromListeners();
    void MarkDeadSubtree();
    Vector2f AbsoluteBorderPosition();

    String tag_;
    String id_;
    std::vector<String> classes_;
    ElementAttributes attributes_;
    uint8_t pseudo_ = 0;

    Element* parent_ = nullptr;
    ElementDocument* document_ = nullptr;
    std::vector<ElementPtr> children_;
    int num_dom_children_ = 0;
    ElementInstancer* instancer_ = nullptr;

    // Local properties, sorted by id.
    std::vector<std::pair<PropertyId, Property>> local_;
    ComputedValues computed_;
    std::vector<const StyleRule*> matched_;
    std::shared_ptr<const StyleSheetContainer> matched_sheet_;

    // Dirty state for the next Update.
    bool rematch_ = true;
    bool values_dirty_ = true;
    bool computed_once_ = false;
    bool needs_update_ = false;
    bool subtree_needs_update_ = false;
    bool dead_ = false;
    uint8_t pending_changes_ = 0;
    bool layout_dirty_ = false;
    bool geometry_dirty_ = false;
    // Set on an element whose geometry or a descendant's may need building, and on every
    // ancestor of one: the frame's geometry walk goes down these paths only. A new element has
    // none built yet.
    bool geometry_subtree_dirty_ = true;
    // Set on an element whose box, offsets, scroll offset, computed values or children changed
    // since a batch walk last painted it: that walk goes through its whole subtree again.
    bool paint_moved_ = true;
    // Set on an element whose paint or a descendant's may have changed, and on every ancestor
    // of one: a batch rewrite passes by the subtrees without it. It is set up to the root every
    // time, since a walk leaves it set below boxes it does not paint.
    bool paint_path_ = true;
    // Set on every ancestor of a layout root waiting for layout: the frame's search for layout
    // roots goes down these paths only.
    bool layout_path_ = false;

    struct ListenerEntry {
        EventId id;
        EventListener* listener;
    };
    std::vector<ListenerEntry> listeners_;

    String inner_rml_;
    bool has_inner_rml_ = false;

    Box box_;
    Vector2f relative_offset_;
    Element* offset_parent_ = nullptr;
    Vector2f scroll_offset_;
    // What SetScrollLeft/SetScrollTop last chose (clamped then): layout clamps from it.
    Vector2f scroll_chosen_;
    Vector2f scroll_size_;
    ScrollIntoViewOptions scroll_into_view_;

    // Layout state: the offset before any relative shift, the containing block the shift's
    // percentages refer to, the cached max- and min-content widths (negative when unknown), the
    // first and last baselines from the border-box top (NaN when the box has none), the widths of
    // the vertical and horizontal scrollbars, and whether the parent's scrolling moves the box
    // (not for scrollbars); for an out-of-flow box, where its parent's flow would have put it.
    Vector2f layout_offset_;
    Vector2f containing_block_;
    float max_content_width_ = -1.0f;
    float min_content_width_ = -1.0f;
    float first_baseline_ = std::numeric_limits<float>::quiet_NaN();
    float last_baseline_ = std::numeric_limits<float>::quiet_NaN();
    Vector2f scrollbar_size_;
    bool scrolls_with_parent_ = true;
    Vector2f static_position_;
    Element* static_parent_ = nullptr;

    // Render state: the cached geometry, and the element's entry in its document's matrix table.
    std::shared_ptr<ElementGeometry> geometry_;
    int transform_index_ = -1;
};

// One shaped piece of a text element's lines: the pen position on the baseline, from the text
// element's border box, and the shaped runs.
struct TextFragment {
    Vector2f origin;
    std::shared_ptr<const ShapedText> text;
    friend bool operator==(const TextFragment&, const TextFragment&) = default;
};

// An element holding text; its tag is "#text".
class ElementText : public Element {
public:
    ElementText();
    void SetText(const String& text);
    const String& GetText() const { return text_; }
    // The shaped pieces as the last layout placed them.
    const std::vector<TextFragment>& GetFragments() const { return fragments_; }

private:
    friend class layout::LineBuilder;
    String text_;
    std::vector<TextFragment> fragments_;
};

} // namespace quarndoc
