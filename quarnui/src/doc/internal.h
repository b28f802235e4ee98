// Private to the library: rules and selectors, dispatch and style resolution helpers, and the
// process-wide state (the library is single-threaded).
#pragma once

#include <quarndoc/context.h>
#include <quarndoc/element.h>
#include <quarndoc/interfaces.h>
#include <quarndoc/style_sheet.h>

#include <algorithm>
#include <map>
#include <string_view>

namespace quarndoc {

struct CompoundSelector {
    String tag; // empty matches any
    String id;
    std::vector<String> classes;
    std::vector<String> attributes;
    uint8_t pseudo = 0;                 // PseudoClass bits that must be set
    std::vector<CompoundSelector> nots; // each must not match
    bool never_matches = false;         // :before, :after

    bool TestsState() const {
        return !classes.empty() || !attributes.empty() || pseudo || !id.empty() || !nots.empty();
    }
};

enum class Combinator : uint8_t { Descendant, Child };

// Compounds from left to right; combinators[i] joins compounds[i] and compounds[i + 1].
struct ComplexSelector {
    std::vector<CompoundSelector> compounds;
    std::vector<Combinator> combinators;
    int specificity = 0;
};

struct StyleRule {
    ComplexSelector selector;
    std::vector<std::pair<PropertyId, Property>> declarations;
};

bool MatchesCompound(const CompoundSelector& compound, Element* element);
bool MatchesSelector(const ComplexSelector& selector, Element* element);

// Global library state.
struct Library {
    SystemInterface* system = nullptr;
    RenderInterface* render = nullptr;
    std::vector<std::unique_ptr<Context>> contexts;
    std::vector<Plugin*> plugins;
    std::map<String, ElementInstancer*, std::less<>> instancers;
    EventListenerInstancer* listener_instancer = nullptr;
    std::map<String, std::unique_ptr<PropertyParser>, std::less<>> parsers;

    // Deferred deletion: while dispatch_depth > 0, destroyed elements wait here.
    int dispatch_depth = 0;
    std::vector<Element*> deferred;
};

Library& Lib();
void RegisterDefaultParsers();
// Frees deferred elements unless a dispatch is still running.
void FlushDeferredDeletions();

class EventDispatcher {
public:
    // Dispatches to the target, then bubbles up to the root. Default actions run when nothing
    // stopped the event. Returns true when the event was not stopped.
    static bool Dispatch(Element* target, EventId id, const Dictionary& parameters);
};

// Element style work shared by elements and the context's frame.
class StyleResolver {
public:
    // Resolves the element's computed values if they are dirty (ancestors first).
    static void Ensure(Element* element);
    static float DpRatio(const Element* element);
};

// The line of a position in a text, for warnings. It keeps a cursor that moves to each position
// asked for, counting the newlines in between, so a parser that warns as it advances reads the
// text about once however many warnings it gives.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    int LineAt(size_t pos) {
        pos = std::min(pos, text_.size());
        const auto begin = text_.begin();
        if (pos >= pos_)
            line_ += int(std::count(begin + long(pos_), begin + long(pos), '\n'));
        else
            line_ -= int(std::count(begin + long(pos), begin + long(pos_), '\n'));
        pos_ = pos;
        return line_;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Parses one declaration ("margin", "0 auto"), shorthands included.
bool ParseDeclarationText(std::string_view name, std::string_view value,
                          std::vector<std::pair<PropertyId, Property>>& out, String& error);

// Layout: lays out a dirty root (a document or an absolute box) and its subtree, applies a
// relative box's offset, and moves the sliderbars of a scrolled element.
class LayoutEngine {
public:
    static void LayoutRoot(Element* root, Vector2i dimensions);
    static void ApplyRelativeOffset(Element* element);
    // Forgets the cached max-content widths of the element and its ancestors.
    static void InvalidateIntrinsicSizes(Element* element);
    static void EnsureScrollbar(Element* element, bool vertical);
    // Whether any box moved since the last call.
    static bool TakeOffsetsChanged();
    static void MarkOffsetsChanged();
};
void PositionScrollbarThumbs(Element* element);

// Parses inner markup into children of the parent.
void ParseMarkup(Element* parent, std::string_view markup, const String& source);

} // namespace quarndoc
