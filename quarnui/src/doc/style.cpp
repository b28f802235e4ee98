// Selector matching, the cascade and computed values, and the change classes of a recompute.
#include "internal.h"

#include <quarndoc/element_document.h>

namespace quarndoc {

// A part the compound leaves empty puts no limit on the element, so a compound with nothing set
// matches every element. All the parts that are set must hold together.
bool MatchesCompound(const CompoundSelector& c, Element* e) {
    if (c.never_matches) return false;
    if (!c.tag.empty() && e->GetTagName() != c.tag) return false;
    if (!c.id.empty() && e->GetId() != c.id) return false;
    for (const String& cls : c.classes)
        if (!e->IsClassSet(cls)) return false;
    for (const String& attr : c.attributes)
        if (!e->HasAttribute(attr)) return false;
    // The flags are single bits tested one at a time up to Checked, so a flag above it would be
    // ignored. The counter is eight bits wide: Checked must stay below 0x80, since shifting that
    // value gives 0 and the loop would not end.
    for (uint8_t bit = 1; bit <= uint8_t(PseudoClass::Checked); bit <<= 1)
        if ((c.pseudo & bit) && !e->IsPseudoClassSet(PseudoClass(bit))) return false;
    for (const CompoundSelector& n : c.nots)
        if (MatchesCompound(n, e)) return false;
    return true;
}

namespace {

// Matches right to left: compounds[index] must fit the element itself, then the rest is sought
// among its ancestors. combinators[index - 1] joins compounds[index - 1] to compounds[index]. The
// index must be in range, so callers rule out an empty selector first.
bool MatchFrom(const ComplexSelector& sel, size_t index, Element* e) {
    if (!MatchesCompound(sel.compounds[index], e)) return false;
    if (index == 0) return true;
    if (sel.combinators[index - 1] == Combinator::Child) {
        Element* p = e->GetParentNode();
        return p && MatchFrom(sel, index - 1, p);
    }
    // Every ancestor is tried, not just the nearest that fits. For "a > b c", the closest b may
    // lack an a as its parent while a b further up has one.
    for (Element* p = e->GetParentNode(); p; p = p->GetParentNode())
        if (MatchFrom(sel, index - 1, p)) return true;
    return false;
}

ComputedValue Convert(const Property& p, float dp_ratio) {
    ComputedValue v;
    switch (p.unit) {
    case Unit::DP:
        v.unit = Unit::PX;
        v.number = p.Get<float>() * dp_ratio;
        break;
    case Unit::PX:
    case Unit::PERCENT:
    case Unit::NUMBER:
        v.unit = p.unit;
        v.number = p.Get<float>();
        break;
    case Unit::KEYWORD:
        v.unit = Unit::KEYWORD;
        v.keyword = p.Get<int>();
        break;
    case Unit::COLOUR:
        v.unit = Unit::COLOUR;
        v.colour = p.Get<Colourb>();
        break;
    case Unit::STRING:
    case Unit::UNKNOWN:
        v.unit = Unit::STRING;
        v.string = InternString(p.Get<String>());
        break;
    // Only the unit is recorded here; Ensure attaches the transform itself after its property
    // loop.
    case Unit::TRANSFORM: v.unit = Unit::TRANSFORM; break;
    }
    return v;
}

bool IsInset(PropertyId id) {
    return id == PropertyId::Left || id == PropertyId::Top || id == PropertyId::Right || id == PropertyId::Bottom;
}

// Clearing first means that an element with no document or sheet, or a text node, ends with no
// rules instead of stale ones. The stored pointers refer to rules held by the sheet, so they are
// usable only while it keeps them.
void Match(Element* e, std::vector<const StyleRule*>& matched) {
    matched.clear();
    ElementDocument* doc = e->GetOwnerDocument();
    if (!doc || e->GetTagName() == "#text") return;
    const auto& sheet = doc->GetStyleSheetContainer();
    if (!sheet) return;
    for (const auto& rule : sheet->GetRules()) {
        const ComplexSelector& sel = rule->selector;
        if (!sel.compounds.empty() && MatchFrom(sel, sel.compounds.size() - 1, e)) matched.push_back(rule.get());
    }
    // Stable insertion sort: matched rules are few, and it needs no buffer (a restyle allocates
    // nothing once the vector has grown).
    for (size_t i = 1; i < matched.size(); ++i) {
        const StyleRule* rule = matched[i];
        size_t j = i;
        // The strict comparison leaves rules of equal specificity in sheet order, which lets the
        // later one win in Ensure. Specificities 10, 1, 10 become 1, 10, 10 with the two tens in
        // their old order.
        for (; j > 0 && matched[j - 1]->selector.specificity > rule->selector.specificity; --j)
            matched[j] = matched[j - 1];
        matched[j] = rule;
    }
}

} // namespace

bool MatchesSelector(const ComplexSelector& selector, Element* element) {
    return !selector.compounds.empty() && MatchFrom(selector, selector.compounds.size() - 1, element);
}

float StyleResolver::DpRatio(const Element* element) {
    Context* context = element->GetContext();
    return context ? context->GetDensityIndependentPixelRatio() : 1.0f;
}

namespace {

// Raises a font size set on this element (or the root's initial one) to the context's minimum;
// the line height and letter spacing set on the same element scale with it. Inherited values were
// raised where they were set.
void ApplyMinimumFontSize(const Element* e, const Property* const* chosen, bool has_parent, ComputedValues& next) {
    const Context* context = e->GetContext();
    const float minimum = context ? context->GetMinimumFontSize() : 0.0f;
    // An element that merely inherits its font size stops here, so its own line height is not
    // scaled. A root goes on even without a declared size.
    if (!(minimum > 0.0f) || (has_parent && !chosen[size_t(PropertyId::FontSize)])) return;
    ComputedValue& size = next.Mutable(PropertyId::FontSize);
    if (size.unit != Unit::PX || !(size.number > 0.0f) || size.number >= minimum) return;
    // With a minimum of 12 and a size of 8 the scale is 1.5, so a line height of 10px set here
    // becomes 15px. The scale has to be taken before the size is overwritten.
    const float scale = minimum / size.number;
    size.number = minimum;
    for (PropertyId id : {PropertyId::LineHeight, PropertyId::LetterSpacing}) {
        ComputedValue& value = next.Mutable(id);
        if (chosen[size_t(id)] && value.unit == Unit::PX) value.number *= scale;
    }
}

} // namespace

// Brings an element's computed values up to date, ancestors first. The parent must be done before
// the dirty check, because resolving it can mark this element dirty and its computed values are
// what this one inherits.
void StyleResolver::Ensure(Element* e) {
    if (e->parent_) Ensure(e->parent_);
    if (!e->rematch_ && !e->values_dirty_) return;
    // Selectors are matched again only on request; an element dirty for other reasons, such as a
    // changed inherited value, reuses its matched rules.
    if (e->rematch_) {
        Match(e, e->matched_);
        e->rematch_ = false;
    }
    e->values_dirty_ = false;

    const PropertyDefinition* defs[kNumProperties];
    const Property* chosen[kNumProperties] = {};
    for (size_t i = 1; i < kNumProperties; ++i) defs[i] = GetPropertyDefinition(PropertyId(i));
    // Rules come in ascending specificity, so a later declaration replaces an earlier one. One
    // whose unit the property does not accept is skipped, leaving the previous valid choice in
    // place.
    for (const StyleRule* rule : e->matched_)
        for (const auto& [id, prop] : rule->declarations)
            if (defs[size_t(id)]->Accepts(prop.unit)) chosen[size_t(id)] = &prop;
    // Applied last, so the element's own properties beat every rule.
    for (const auto& [id, prop] : e->local_)
        if (defs[size_t(id)]->Accepts(prop.unit)) chosen[size_t(id)] = &prop;

    const float dp = DpRatio(e);
    const ComputedValues* parent = e->parent_ ? &e->parent_->computed_ : nullptr;
    ComputedValues next;
    // A declared value comes first, then the parent's for inherited properties, then the initial
    // one. Inherited values are copied already computed, so the dp ratio is not applied to them
    // twice.
    for (size_t i = 1; i < kNumProperties; ++i) {
        const PropertyDefinition* def = defs[i];
        if (chosen[i])
            next.Mutable(PropertyId(i)) = Convert(*chosen[i], dp);
        else if (def->inherited && parent)
            next.Mutable(PropertyId(i)) = parent->Get(PropertyId(i));
        else
            next.Mutable(PropertyId(i)) = Convert(def->initial, dp);
    }
    if (const Property* t = chosen[size_t(PropertyId::Transform)]; t && t->unit == Unit::TRANSFORM)
        next.set_transform(t->Get<TransformPtr>());
    ApplyMinimumFontSize(e, chosen, parent != nullptr, next);

    uint8_t bits = 0;
    bool inherited_changed = false;
    // Any difference at all is painted again, whatever work its class asks for.
    bool differs = !e->computed_once_;
    // There are no earlier values to compare with on the first pass, so it asks for full layout
    // and paint and has the children resolve too.
    if (!e->computed_once_) {
        bits = ChangeBit(ChangeClass::Layout) | ChangeBit(ChangeClass::Paint);
        inherited_changed = true;
    } else {
        const Style::Position position = next.position();
        for (size_t i = 1; i < kNumProperties; ++i) {
            PropertyId id = PropertyId(i);
            if (e->computed_.Get(id) == next.Get(id)) continue;
            differs = true;
            ChangeClass change = defs[i]->change;
            // What an inset change costs depends on the new position: moving left from 10px to
            // 20px shifts a relative element, does nothing to a static one and needs layout for
            // the others.
            if (IsInset(id)) {
                change = position == Style::Position::Relative ? ChangeClass::Position
                         : position == Style::Position::Static ? ChangeClass::None
                                                               : ChangeClass::Layout;
            }
            bits |= ChangeBit(change);
            if (defs[i]->inherited) inherited_changed = true;
        }
        const TransformPtr& a = e->computed_.transform();
        const TransformPtr& b = next.transform();
        // The pointed-to transforms are compared, so a new object with equal contents is no
        // change.
        if ((a == nullptr) != (b == nullptr) || (a && *a != *b)) {
            bits |= ChangeBit(ChangeClass::Transform);
            differs = true;
        }
    }
    if (differs) e->MarkMoved();
    e->computed_ = std::move(next);
    e->computed_once_ = true;

    if (Context* context = e->GetContext()) ++context->stats_.style_resolutions;
    // Direct children are only flagged here. Each passes the change further down when it is
    // resolved itself, and only if its own inherited values differ.
    if (inherited_changed) {
        for (auto& child : e->children_) {
            child->values_dirty_ = true;
            child->MarkForUpdate();
        }
    }
    if (bits) {
        // Bits are added to those already pending, so several recomputes before an update lose
        // none of the work asked for.
        e->pending_changes_ |= bits;
        e->MarkForUpdate();
    }
}

} // namespace quarndoc
