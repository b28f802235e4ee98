// A context: documents in z-order, input, and the frame pipeline.
#pragma once

#include <quarndoc/element_document.h>
#include <quarndoc/keys.h>

namespace quarndoc {

// Counters of the work Update and Render did since the last ResetStats. Tests and benchmarks
// read them: a frame with no change must leave every one at 0.
struct Stats {
    int style_resolutions = 0;
    // Layout roots laid out (a document, or an absolute box laid out alone).
    int layouts = 0;
    // Text shaped by the font engine (the shaping cache missed).
    int shaping_calls = 0;
    int position_updates = 0;
    int transform_updates = 0;
    int geometry_builds = 0;
    int batch_builds = 0;
    // Batches brought up to date by rewriting the vertices of changed or moved elements in place.
    int batch_rewrites = 0;
    int texture_calls = 0;
    int render_geometry_calls = 0;
    // Element::SetProperty (either form) and RemoveProperty calls, equal values included.
    int property_sets = 0;
    friend bool operator==(const Stats&, const Stats&) = default;
};

class ElementFormControlSelect;

class Context {
public:
    Context(const String& name, Vector2i dimensions);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const String& GetName() const { return name_; }

    ElementDocument* CreateDocument(const String& tag = "body");
    void UnloadDocument(ElementDocument* document);
    int GetNumDocuments() const { return int(documents_.size()); }
    ElementDocument* GetDocument(int index) const;

    // An equal value does nothing; a new one restyles and lays out everything.
    void SetDimensions(Vector2i dimensions);
    Vector2i GetDimensions() const { return dimensions_; }
    void SetDensityIndependentPixelRatio(float ratio);
    float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
    // The smallest font size text is drawn at, in px (0, the default, sets none). A font size an
    // element sets below it is raised to it, and the line height and letter spacing set beside it
    // grow in proportion, so that small windows keep readable text with lines apart.
    void SetMinimumFontSize(float px);
    float GetMinimumFontSize() const { return min_font_size_; }

    void Update();
    void Render();
    // After an Update, whether the next one changes the picture with no new input: a smooth
    // scroll still easing, or boxes that moved under the pointer (the hover follows).
    bool WantsNextFrame() const {
        return !smooth_scrolls_.empty() || !scroll_requests_.empty() || (boxes_moved_ && mouse_inside_);
    }

    Element* GetFocusElement() const { return focus_; }
    Element* GetHoverElement() const { return hover_; }
    Vector2i GetMousePosition() const { return mouse_position_; }

    // Input. Each returns true when the event was not stopped by a listener.
    bool ProcessKeyDown(KeyIdentifier key, int modifiers);
    bool ProcessKeyUp(KeyIdentifier key, int modifiers);
    bool ProcessTextInput(const String& utf8);
    bool ProcessMouseMove(int x, int y, int modifiers);
    // 0 left, 1 right, 2 middle.
    bool ProcessMouseButtonDown(int button, int modifiers);
    bool ProcessMouseButtonUp(int button, int modifiers);
    // Positive y scrolls down, in notches.
    bool ProcessMouseWheel(Vector2f delta, int modifiers);
    void ProcessMouseLeave();

    const Stats& GetStats() const { return stats_; }
    void ResetStats() { stats_ = Stats{}; }

    // The topmost shown document, or null.
    ElementDocument* GetTopDocument() const;
    // The element under a point, or null.
    Element* GetElementAtPoint(Vector2f point);

private:
    friend class Element;
    friend class ElementDocument;
    friend class StyleResolver;
    friend class ElementFormControlSelect;
    // A new face restyles and lays out every context.
    friend bool LoadFontFace(const String& file_path, bool fallback_face, FontWeight weight);

    void MarkForUpdate() { needs_update_ = true; }
    void MarkAllDirty();
    // Focus bookkeeping, called by Element::Focus and Blur.
    bool SetFocus(Element* element);
    // An element leaves the tree: forget it as focus, hover or drag target.
    void OnElementDetach(Element* element);
    void OnDocumentShown(ElementDocument* document, FocusFlag focus);
    void OnDocumentHidden(ElementDocument* document);
    void UpdateHoverChain(int modifiers);
    Dictionary MouseParameters(int modifiers, int button = -1) const;
    void TabWalk(bool backwards);
    bool NavigateTo(Element* from, KeyIdentifier key);
    Element* KeyTarget() const;
    void RequestScrollIntoView(Element* element);
    void ApplyScrollIntoView(Element* element);
    void UpdateElement(Element* element, bool parent_laid_out);
    void StartSmoothScroll(Element* scroller, Vector2f to);
    void AdvanceSmoothScrolls();
    // A press on a scrollbar part: the sliderbar starts a drag, the track pages, an arrow steps.
    void PressScrollbar(Element* target);

    String name_;
    Vector2i dimensions_;
    float dp_ratio_ = 1.0f;
    float min_font_size_ = 0.0f;
    std::vector<std::unique_ptr<ElementDocument, ElementDeleter>> documents_;
    bool needs_update_ = true;

    Element* focus_ = nullptr;
    Element* hover_ = nullptr;
    std::vector<Element*> hover_chain_;
    std::vector<Element*> active_chain_;
    Element* mousedown_element_ = nullptr;
    Element* drag_element_ = nullptr;
    bool dragging_ = false;
    int buttons_down_ = 0;
    Vector2i mouse_position_{-1, -1};
    bool mouse_inside_ = false;
    bool boxes_moved_ = false;
    bool transforms_restructured_ = false;
    ElementFormControlSelect* open_select_ = nullptr;
    String last_cursor_;
    std::vector<Element*> scroll_requests_;
    struct SmoothScroll {
        Element* element;
        Vector2f from, to;
        double start;
    };
    std::vector<SmoothScroll> smooth_scrolls_;
    struct ScrollbarDrag {
        Element* scroller = nullptr;
        bool vertical = true;
        float start_mouse = 0;
        float start_scroll = 0;
        float ratio = 0; // content px per px of pointer movement
    };
    ScrollbarDrag scrollbar_drag_;
    Stats stats_;
};

} // namespace quarndoc
