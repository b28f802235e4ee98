// Images, SVG icons and the text input.
#include "render.h"
#include "text.h"

#include <quarndoc/controls.h>
#include <quarndoc/core.h>

#include <algorithm>
#include <cmath>

namespace quarndoc {

namespace {

Colourb Modulate(Colourb a, Colourb b) {
    // Adding 127 before the division rounds to the nearest value: 200 times 100 gives 20127 / 255
    // = 78. A factor of 255 leaves the other channel unchanged.
    auto mul = [](uint8_t x, uint8_t y) { return uint8_t((int(x) * int(y) + 127) / 255); };
    return {mul(a.red, b.red), mul(a.green, b.green), mul(a.blue, b.blue), mul(a.alpha, b.alpha)};
}

// The content box in px from the border box.
void ContentRect(Element* e, Vector2f& a, Vector2f& b) {
    a = e->GetBox().GetPosition(BoxArea::Content);
    const Vector2f s = e->GetBox().GetSize(BoxArea::Content);
    b = {a.x + s.x, a.y + s.y};
}

// An empty source stays empty, which the callers take as no image. Outside a document the path is
// returned as written.
String ResolvedSource(Element* e) {
    const String src = e->GetAttribute<String>("src", "");
    if (src.empty()) return src;
    ElementDocument* doc = e->GetOwnerDocument();
    return doc ? doc->ResolveSource(src) : src;
}

} // namespace

// ---- img ----

ElementImage::ElementImage(const String& tag) : ReplacedElement(tag) {}

ElementImage::~ElementImage() {
    // The texture lists its users by raw pointer, so the entry must go before the element does.
    if (texture_) std::erase(texture_->users, this);
}

// Keeps texture_ and the texture's user list in step: leave the old list first, then join the new
// one. The early return for an unchanged source also keeps this element from being listed twice.
void ElementImage::Bind() {
    const String source = ResolvedSource(this);
    if (texture_ && source == bound_source_) return;
    if (texture_) std::erase(texture_->users, this);
    texture_.reset();
    bound_source_ = source;
    if (!source.empty()) {
        texture_ = GetImageTexture(source);
        texture_->users.push_back(this);
    }
}

void ElementImage::OnAttributeChange(const ElementAttributes& changed) {
    if (!changed.Get("src")) return;
    // Only lets go of the old texture; the new source is looked up by Bind when the geometry is
    // next built.
    if (texture_) std::erase(texture_->users, this);
    texture_.reset();
    OnIntrinsicSizeChanged();
}

bool ElementImage::GetIntrinsicDimensions(Vector2f& dimensions) {
    // Until a texture is bound and has a size, there are no intrinsic dimensions to report.
    if (!texture_ || texture_->GetDimensions() == Vector2i{}) return false;
    dimensions = {float(texture_->GetDimensions().x), float(texture_->GetDimensions().y)};
    return true;
}

void ElementImage::BuildContentGeometry(ElementGeometry& g) {
    // The source resolves against the owning document, which is known once the element is in it.
    Bind();
    if (!texture_) return;
    Vector2f a, b;
    ContentRect(this, a, b);
    AddImageRect(g, texture_, a, b, GetComputedValues().image_color());
}

// ---- svg ----

ElementSvg::ElementSvg(const String& tag) : ReplacedElement(tag) {}

void ElementSvg::OnAttributeChange(const ElementAttributes& changed) {
    if (!changed.Get("src")) return;
    // BuildContentGeometry keeps a raster of matching size without comparing paths, so a new
    // source must drop it here.
    raster_.reset();
    MarkContentChanged();
}

void ElementSvg::BuildContentGeometry(ElementGeometry& g) {
    const String path = ResolvedSource(this);
    if (path.empty()) return;
    Vector2f a, b;
    ContentRect(this, a, b);
    // The raster is made for the box in whole pixels, so a width of 99.6 asks for 100, and it is
    // fetched again only when the rounded size changes.
    const Vector2i size{int(std::lround(b.x - a.x)), int(std::lround(b.y - a.y))};
    if (!raster_ || raster_->dimensions != size) raster_ = GetSvgRaster(path, size);
    if (!raster_->ok) return;
    const ComputedValues& v = GetComputedValues();
    // An icon that uses the current colour takes the text colour multiplied by the image colour;
    // others take the image colour alone.
    const Colourb tint = raster_->uses_current_color ? Modulate(v.image_color(), v.color()) : v.image_color();
    AddImageRect(g, raster_, a, b, tint);
}

// ---- input ----

ElementFormControlInput::ElementFormControlInput(const String& tag) : ReplacedElement(tag) { SetClass("text", true); }

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
    if (const Variant* type = changed.Get("type")) {
        password_ = type->Get<String>("") == "password";
        SetClass("password", password_);
        SetClass("text", !password_);
        MarkContentChanged();
    }
    if (changed.Get("value")) {
        // A value set from outside puts the caret at its end. During Edit the flag is set, and the
        // caret keeps the place Edit gave it.
        if (!editing_) caret_ = GetValue().size();
        MarkContentChanged();
    }
    // A disabled field gives up the focus at once.
    if (changed.Get("disabled") && HasAttribute("disabled") && GetContext() && GetContext()->GetFocusElement() == this)
        Blur();
}

// A password shows one bullet per code point, not per byte, so the text shown and the value have
// different byte offsets. DisplayOffset and ValueOffset convert between them.
String ElementFormControlInput::DisplayText() const {
    const String value = GetValue();
    if (!password_) return value;
    String out;
    for (size_t pos = 0; pos < value.size();) {
        DecodeUtf8(value, pos);
        out += "\xE2\x80\xA2";
    }
    return out;
}

// Counts the code points before the caret and multiplies by three, the UTF-8 length of a bullet.
// In "é1", é takes two bytes, so caret 2 becomes 3 and caret 3 becomes 6.
size_t ElementFormControlInput::DisplayOffset(size_t caret) const {
    if (!password_) return caret;
    const String value = GetValue();
    size_t n = 0;
    for (size_t pos = 0; pos < caret && pos < value.size(); ++n) DecodeUtf8(value, pos);
    return n * 3;
}

// The reverse of DisplayOffset: for "é1" a display offset of 6 means two code points, which end at
// byte 3 of the value.
size_t ElementFormControlInput::ValueOffset(size_t display_offset) const {
    if (!password_) return display_offset;
    const String value = GetValue();
    size_t pos = 0;
    for (size_t n = 0; n < display_offset / 3 && pos < value.size(); ++n) DecodeUtf8(value, pos);
    return pos;
}

// Shapes the text as shown, so the glyph clusters are byte offsets into DisplayText and not into
// the value. Returns null when no font face matches, which callers must check.
std::shared_ptr<const ShapedText> ElementFormControlInput::Shape() {
    const ComputedValues& v = GetComputedValues();
    const int face = MatchFontFace(v.font_family(), v.font_style() == Style::FontStyle::Italic, v.font_weight());
    if (face < 0) return nullptr;
    return ShapeText(DisplayText(), face, v.font_size(), v.Get(PropertyId::LetterSpacing).number);
}

float ElementFormControlInput::CaretX(size_t display_offset) {
    auto shaped = Shape();
    if (!shaped) return 0;
    float x = 0;
    for (const auto& run : shaped->runs)
        for (const ShapedGlyph& glyph : run->glyphs) {
            // Adds up the advances of the glyphs that start before the offset: with advances of 8
            // and clusters 0, 1 and 2, offset 2 gives 16. An offset inside a ligature lands after
            // it.
            if (glyph.cluster >= display_offset) return x;
            x += glyph.x_advance;
        }
    return x;
}

// The single path for changes typed or pasted by the user. caret_ is a byte offset into the new
// value and must lie on a code point boundary. Change goes out last, when the value and caret
// already agree.
void ElementFormControlInput::Edit(String value, size_t caret) {
    editing_ = true;
    caret_ = caret;
    SetAttribute("value", value);
    editing_ = false;
    MarkContentChanged();
    DispatchEvent(EventId::Change, Dictionary{{"value", value}});
}

// Moves the caret without a Change event; an unchanged position costs no rebuild.
void ElementFormControlInput::MoveCaret(size_t caret) {
    if (caret == caret_) return;
    caret_ = caret;
    MarkContentChanged();
}

void ElementFormControlInput::ProcessTargetEvent(Event& event) {
    const bool disabled = HasAttribute("disabled");
    String value = GetValue();
    // The insertions and erasures below need a position within the value.
    caret_ = std::min(caret_, value.size());
    auto prev = [&](size_t at) {
        // The start of the code point before `at`.
        while (at > 0 && (uint8_t(value[--at]) & 0xC0) == 0x80) {
        }
        return at;
    };
    auto next = [&](size_t at) {
        if (at < value.size()) DecodeUtf8(value, at);
        return at;
    };
    switch (event.GetId()) {
    case EventId::Focus:
    // The caret is drawn only while the field has the focus, so both events need new geometry.
    case EventId::Blur: MarkContentChanged(); return;
    case EventId::Textinput: {
        // Stopped before the disabled test, so a disabled field also keeps typed text from its
        // ancestors.
        event.StopPropagation();
        if (disabled) return;
        String text = event.GetParameter<String>("text", "");
        // The field has a single line. Input made up only of these characters changes nothing and
        // sends no Change.
        std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
        if (text.empty()) return;
        value.insert(caret_, text);
        Edit(value, caret_ + text.size());
        return;
    }
    case EventId::Keydown: {
        const auto key = KeyIdentifier(event.GetParameter<int>("key_identifier", 0));
        const bool ctrl = event.GetParameter<int>("ctrl_key", 0) != 0;
        const bool other_mod = event.GetParameter<int>("alt_key", 0) || event.GetParameter<int>("meta_key", 0);
        // Relies on the order of the key enumeration. The characters themselves arrive with
        // Textinput; for such a key this branch only stops the event.
        const bool produces_text =
            !ctrl && !other_mod && key >= KI_SPACE && key <= KI_NUMPADEQUALS && key != KI_NUMPADENTER;
        const bool editing_key = key == KI_LEFT || key == KI_RIGHT || key == KI_HOME || key == KI_END ||
                                 key == KI_BACK || key == KI_DELETE || (ctrl && key == KI_V);
        // Other keys travel on, so ancestors and the context's default actions still see them, as
        // they do combinations with Ctrl, Alt or Meta that are not editing keys.
        if (!produces_text && !editing_key) return;
        // These keys belong to the field, so a typed letter never fires an ancestor's shortcut.
        event.StopPropagation();
        if (disabled) return;
        if (key == KI_LEFT)
            MoveCaret(prev(caret_));
        else if (key == KI_RIGHT)
            MoveCaret(next(caret_));
        else if (key == KI_HOME)
            MoveCaret(0);
        else if (key == KI_END)
            MoveCaret(value.size());
        else if (key == KI_BACK && caret_ > 0) {
            // Removes the whole code point before the caret, so a multi-byte character never
            // leaves a broken sequence behind.
            const size_t from = prev(caret_);
            value.erase(from, caret_ - from);
            Edit(value, from);
        } else if (key == KI_DELETE && caret_ < value.size()) {
            value.erase(caret_, next(caret_) - caret_);
            Edit(value, caret_);
        } else if (ctrl && key == KI_V) {
            String text;
            if (SystemInterface* system = GetSystemInterface()) system->GetClipboardText(text);
            std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == '\t'; });
            if (!text.empty()) {
                value.insert(caret_, text);
                Edit(value, caret_ + text.size());
            }
        }
        return;
    }
    case EventId::Mousedown: {
        if (disabled) return;
        // Turns the pointer position into a distance from the start of the text, adding back the
        // part scrolled out on the left.
        const float x = event.GetParameter<float>("mouse_x", 0) - GetAbsoluteOffset(BoxArea::Content).x + scroll_x_;
        auto shaped = Shape();
        size_t best = 0;
        if (shaped) {
            float pen = 0;
            // A press to the right of the last glyph puts the caret at the end.
            best = DisplayText().size();
            bool found = false;
            for (const auto& run : shaped->runs) {
                for (const ShapedGlyph& glyph : run->glyphs) {
                    // Each glyph is split at its middle: for one from 10 to 18 px, a press at 13
                    // puts the caret before it, and one at 15 goes on to the next glyph.
                    if (x < pen + glyph.x_advance / 2) {
                        best = glyph.cluster;
                        found = true;
                        break;
                    }
                    pen += glyph.x_advance;
                }
                if (found) break;
            }
        }
        // The clusters refer to the text shown, so a password needs the offset mapped back to the
        // value.
        MoveCaret(ValueOffset(best));
        return;
    }
    default: return;
    }
}

void ElementFormControlInput::BuildContentGeometry(ElementGeometry& g) {
    const ComputedValues& v = GetComputedValues();
    auto shaped = Shape();
    if (!shaped) return;
    Vector2f a, b;
    ContentRect(this, a, b);
    const float width = b.x - a.x;
    // Measured from the start of the text, without the scroll offset, so that it can be compared
    // with scroll_x_ below.
    const float caret_x = CaretX(DisplayOffset(caret_));
    // Scroll sideways to keep the caret in view.
    if (caret_x - scroll_x_ > width - 1) scroll_x_ = caret_x - width + 1;
    if (caret_x < scroll_x_) scroll_x_ = caret_x;
    // Limits the scroll to the text plus one pixel for the caret, so the text moves back into view
    // when it gets shorter. In a 100 px field, 150 px of text allows at most 51, which leaves a
    // caret at the end on the last pixel.
    scroll_x_ = std::max(0.0f, std::min(scroll_x_, std::max(0.0f, shaped->width - width + 1)));
    const int face = MatchFontFace(v.font_family(), v.font_style() == Style::FontStyle::Italic, v.font_weight());
    const FontMetrics m = GetFontMetrics(face, v.font_size());
    const float line = m.ascent + m.descent;
    // The line is centred in the content box; when it is taller than the box it starts at the top
    // edge instead of above it.
    const float top = a.y + std::max(0.0f, (b.y - a.y - line) / 2);
    const Vector2f origin{a.x - scroll_x_, top + m.ascent};
    // Collected apart from g, so that only the glyphs that pass the test below are copied into it.
    ElementGeometry text;
    AddShapedText(text, *shaped, origin, v.color());
    // Glyphs outside the content box are dropped (the field does not clip its own content).
    for (GeometryPiece& piece : text.pieces) {
        GeometryPiece kept{piece.texture, {}, {}};
        for (size_t q = 0; q + 3 < piece.vertices.size(); q += 4) {
            // Each glyph is four vertices, of which the first gives the left edge and the third
            // the right. A glyph that sticks out by more than half a pixel is dropped whole rather
            // than cut.
            if (piece.vertices[q].position.x < a.x - 0.5f || piece.vertices[q + 2].position.x > b.x + 0.5f) continue;
            const int base = int(kept.vertices.size());
            for (size_t k = 0; k < 4; ++k) kept.vertices.push_back(piece.vertices[q + k]);
            // Dropped quads shift the vertex numbers, so the indices are made anew: the third quad
            // kept has base 8 and gets 8, 9, 10 and 8, 10, 11.
            for (int i : {0, 1, 2, 0, 2, 3}) kept.indices.push_back(base + i);
        }
        if (!kept.indices.empty()) g.pieces.push_back(std::move(kept));
    }
    if (GetContext() && GetContext()->GetFocusElement() == this && !HasAttribute("disabled")) {
        const float x = std::round(origin.x + caret_x);
        // The caret grows with the dp ratio, two pixels wide at a ratio of 2, but is never thinner
        // than one.
        const float w = std::max(1.0f, std::round(StyleResolver::DpRatio(this)));
        AddSolidRect(g, {x, top}, {x + w, top + line}, v.color());
    }
}

} // namespace quarndoc

// ---- select ----

namespace quarndoc {

namespace {

// Joins the text of the whole subtree in tree order, so an option with nested markup still gives
// its full label.
void CollectText(Element* e, String& out) {
    if (auto* text = dynamic_cast<ElementText*>(e)) out += text->GetText();
    for (int i = 0; i < e->GetNumChildren(false); ++i) CollectText(e->GetChild(i), out);
}

bool Within(const Element* e, const Element* ancestor) {
    // A null element gives false, which Close relies on when nothing has the focus.
    for (; e; e = e->GetParentNode())
        if (e == ancestor) return true;
    return false;
}

} // namespace

// Clicks and keys that reach the select, from any of its parts.
class ElementFormControlSelect::Listener : public EventListener {
public:
    explicit Listener(ElementFormControlSelect& select) : select_(select) {}
    void ProcessEvent(Event& event) override {
        Element* target = event.GetTargetElement();
        if (event.GetId() == EventId::Click) {
            // The option test comes first: a click inside the list chooses, while one elsewhere on
            // the select opens or closes it.
            if (Element* option = select_.OptionOf(target)) {
                select_.Choose(option);
            } else if (select_.open_) {
                select_.Close();
            } else {
                select_.Open();
            }
            event.StopPropagation();
        } else if (event.GetId() == EventId::Keydown && select_.open_) {
            const auto key = KeyIdentifier(event.GetParameter<int>("key_identifier", 0));
            if (key == KI_ESCAPE) {
                select_.Close();
                // Close returns the focus only when it was inside the list; this also covers a
                // focus elsewhere.
                select_.Focus();
                event.StopPropagation();
                return;
            }
            // Enter is among the keys let through: the context turns it into a click on the
            // focused option, which comes back here and chooses it.
            if (key != KI_UP && key != KI_DOWN) return;
            // The arrows move through the open list.
            const int n = select_.GetNumOptions();
            if (n == 0) return;
            Element* current = select_.OptionOf(target);
            int index = -1;
            for (int i = 0; i < n; ++i)
                if (select_.GetOption(i) == current) index = i;
            // When the event did not come from an option, either arrow enters the list at the
            // selected option, or at the first if none is selected.
            if (index < 0)
                index = key == KI_DOWN ? std::max(0, select_.GetSelection()) : std::max(0, select_.GetSelection());
            else
                index = std::clamp(index + (key == KI_DOWN ? 1 : -1), 0, n - 1);
            select_.GetOption(index)->Focus();
            // Keeps the context from also following a navigation property for the same arrow key.
            event.StopPropagation();
        }
    }

private:
    ElementFormControlSelect& select_;
};

ElementFormControlSelect::ElementFormControlSelect(const String& tag)
    : Element(tag), listener_(std::make_unique<Listener>(*this)) {
    auto part = [&](const char* name) {
        Element* e = AppendChild(ElementPtr(new Element(name)), false);
        e->SetProperty(PropertyId::Display, Property(int(Style::Display::Block), Unit::KEYWORD));
        return e;
    };
    value_ = part("selectvalue");
    arrow_ = part("selectarrow");
    box_ = part("selectbox");
    box_->SetProperty(PropertyId::Position, Property(int(Style::Position::Absolute), Unit::KEYWORD));
    // Hidden through visibility and not display, so the closed list is still laid out and has a
    // size.
    box_->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    auto text = std::make_unique<ElementText>();
    // A plain pointer for RefreshValueText; the tree owns the text node once it is appended.
    value_text_ = text.get();
    value_->AppendChild(ElementPtr(text.release()));
    AddEventListener(EventId::Click, listener_.get());
    AddEventListener(EventId::Keydown, listener_.get());
}

ElementFormControlSelect::~ElementFormControlSelect() {
    // The context holds the open select by raw pointer and must not keep it past this point.
    if (Context* context = GetContext(); context && context->open_select_ == this) context->open_select_ = nullptr;
    // The listeners are removed while listener_ still exists, since members are destroyed after
    // this body but before the base element.
    RemoveEventListener(EventId::Click, listener_.get());
    RemoveEventListener(EventId::Keydown, listener_.get());
}

int ElementFormControlSelect::GetNumOptions() const { return box_->GetNumChildren(false); }
Element* ElementFormControlSelect::GetOption(int index) const { return box_->GetChild(index); }

// The selection is not stored but found from the value attribute each time. It is -1 without a
// value or a matching option, and the first match wins among options with equal values.
int ElementFormControlSelect::GetSelection() const {
    const Variant* value = GetAttribute("value");
    if (!value) return -1;
    const String v = value->Get<String>("");
    for (int i = 0; i < GetNumOptions(); ++i)
        if (GetOption(i)->GetAttribute<String>("value", "") == v) return i;
    return -1;
}

// Climbs to the direct child of the list box, so a click on something nested in an option finds
// that option. The box itself, the value and the arrow give null.
Element* ElementFormControlSelect::OptionOf(Element* e) const {
    for (; e && e != this; e = e->GetParentNode())
        if (e->GetParentNode() == box_) return e;
    return nullptr;
}

void ElementFormControlSelect::Open() {
    Context* context = GetContext();
    // Without a context there is nowhere to record the open list, so it stays closed.
    if (open_ || HasAttribute("disabled") || !context) return;
    // A context has at most one open list, since open_select_ holds a single pointer.
    if (context->open_select_ && context->open_select_ != this) context->open_select_->Close();
    open_ = true;
    context->open_select_ = this;
    // At least as wide as the select.
    box_->SetProperty(PropertyId::MinWidth, Property(GetBox().GetSize(BoxArea::Border).x, Unit::PX));
    box_->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Visible), Unit::KEYWORD));
    value_->SetPseudoClass(PseudoClass::Checked, true);
}

void ElementFormControlSelect::Close() {
    if (!open_) return;
    // Both the flag and the context's pointer are cleared before Focus() is called at the end. The
    // focus change may ask for the open select to be closed, and must then find nothing left to
    // do.
    open_ = false;
    if (Context* context = GetContext(); context && context->open_select_ == this) context->open_select_ = nullptr;
    box_->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    value_->SetPseudoClass(PseudoClass::Checked, false);
    // Focus inside the closed list goes back to the select.
    if (Context* context = GetContext(); context && Within(context->GetFocusElement(), box_)) Focus();
}

// Change goes out last, when the value is set, the list closed and the focus back on the select.
// It is sent even if the chosen option was already selected.
void ElementFormControlSelect::Choose(Element* option) {
    const String value = option->GetAttribute<String>("value", "");
    SetAttribute("value", value);
    Close();
    Focus();
    DispatchEvent(EventId::Change, Dictionary{{"value", value}});
}

void ElementFormControlSelect::OnAttributeChange(const ElementAttributes& changed) {
    if (changed.Get("value")) RefreshValueText();
    // Disabling an open select closes its list, as Open checks the attribute only when opening.
    if (changed.Get("disabled") && HasAttribute("disabled")) Close();
}

// An option's text, or the options themselves, can change without the value attribute changing, so
// the label is also refreshed in the update pass.
void ElementFormControlSelect::OnUpdate() { RefreshValueText(); }

void ElementFormControlSelect::RefreshValueText() {
    String text;
    // Without a selection the label becomes empty.
    if (const int index = GetSelection(); index >= 0) CollectText(GetOption(index), text);
    value_text_->SetText(text);
}

// Called by Context::Update after layout, when the positions and sizes are current. True tells it
// that the list moved and the drawn positions must be brought up to date.
bool ElementFormControlSelect::PlaceBox(Vector2i context_size) {
    if (!open_) return false;
    const Vector2f select = GetAbsoluteOffset(BoxArea::Border);
    const Vector2f size = GetBox().GetSize(BoxArea::Border);
    const float box_height = box_->GetBox().GetSize(BoxArea::Border).y;
    Vector2f want{select.x, select.y + size.y};
    // The list opens upwards only if it would pass the bottom and fits above. In a context 600 px
    // high, a select at 550 with height 30 and a 200 px list would reach 780, so the list goes to
    // 350. If neither side has room it stays below.
    if (want.y + box_height > float(context_size.y) && select.y - box_height >= 0) want.y = select.y - box_height;
    Element* parent = box_->GetOffsetParent();
    Vector2f base;
    if (parent) {
        const Vector2f padding = parent->GetAbsoluteOffset(BoxArea::Padding);
        // Offsets count from the parent's scrolled content: with its padding box at 100 and a
        // scroll of 40 the base is 60, so a wanted position of 350 becomes an offset of 290.
        base = {padding.x - parent->GetScrollLeft(), padding.y - parent->GetScrollTop()};
    }
    const Vector2f offset{want.x - base.x, want.y - base.y};
    // An unmoved list reports false, which spares the context from rewriting its batches on this
    // account.
    if (offset == Vector2f{box_->GetOffsetLeft(), box_->GetOffsetTop()}) return false;
    box_->SetOffset(offset, parent);
    return true;
}

} // namespace quarndoc
