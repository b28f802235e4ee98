// Elements with content of their own: images, SVG icons and text inputs.
#pragma once

#include <quarndoc/element.h>

namespace quarndoc {

struct ElementGeometry;
class ImageTexture;
class SvgRaster;

// An element that draws content of its own inside its content box.
class ReplacedElement : public Element {
public:
    using Element::Element;
    // Appends the content's geometry, in px from the border box.
    virtual void BuildContentGeometry(ElementGeometry& geometry) = 0;
    // The content's natural size changed: lay out again.
    void OnIntrinsicSizeChanged() { MarkChanged(ChangeBit(ChangeClass::Layout)); }

protected:
    // Marks the content for a new geometry.
    void MarkContentChanged() { MarkChanged(ChangeBit(ChangeClass::Paint)); }
};

// "img": the render interface loads the resolved `src` at the first render; the dimensions it
// reports become the intrinsic size. The quad is tinted by image-color.
class ElementImage : public ReplacedElement {
public:
    explicit ElementImage(const String& tag = "img");
    ~ElementImage() override;
    void OnAttributeChange(const ElementAttributes& changed) override;
    bool GetIntrinsicDimensions(Vector2f& dimensions) override;
    void BuildContentGeometry(ElementGeometry& geometry) override;

private:
    void Bind();
    std::shared_ptr<ImageTexture> texture_;
    String bound_source_;
};

// "svg": the file named by `src` is rasterised at the content box's pixel size, once per size for
// all its users. Tinted by image-color, times color when the file uses currentColor.
class ElementSvg : public ReplacedElement {
public:
    explicit ElementSvg(const String& tag = "svg");
    void OnAttributeChange(const ElementAttributes& changed) override;
    void BuildContentGeometry(ElementGeometry& geometry) override;

private:
    std::shared_ptr<SvgRaster> raster_;
};

// "input" of type text or password; the "value" attribute is the model. Each edit by the user
// sets it and sends change with "value"; a value set by code sends nothing and puts the caret at
// the end. A disabled input takes neither focus nor edits.
class ElementFormControlInput : public ReplacedElement {
public:
    explicit ElementFormControlInput(const String& tag = "input");
    String GetValue() const { return GetAttribute<String>("value", ""); }
    void SetValue(const String& value) { SetAttribute("value", value); }
    // The caret as a byte offset into the value.
    size_t GetCaret() const { return caret_; }
    bool IsPassword() const { return password_; }

    void OnAttributeChange(const ElementAttributes& changed) override;
    void ProcessTargetEvent(Event& event) override;
    void BuildContentGeometry(ElementGeometry& geometry) override;
    bool CanFocus() const override { return !HasAttribute("disabled"); }

private:
    // The text drawn: the value, or a bullet per code point.
    String DisplayText() const;
    // Byte offset in the drawn text for a caret byte offset in the value, and back.
    size_t DisplayOffset(size_t caret) const;
    size_t ValueOffset(size_t display_offset) const;
    void Edit(String value, size_t caret);
    void MoveCaret(size_t caret);
    // The text's shape at the current style, and its caret x positions.
    float CaretX(size_t display_offset);
    std::shared_ptr<const struct ShapedText> Shape();

    size_t caret_ = 0;
    bool password_ = false;
    bool editing_ = false;
    float scroll_x_ = 0;
};

// "select": a closed box showing the chosen option's text, and a list of options that opens
// below it (above when there is no room). Its non-DOM children are "selectvalue", "selectarrow"
// and "selectbox"; options appended to the select live in the selectbox. The "value" attribute
// is the chosen option's value. A choice by the user sets it and sends change with "value".
class ElementFormControlSelect : public Element {
public:
    explicit ElementFormControlSelect(const String& tag = "select");
    ~ElementFormControlSelect() override;

    // Chooses the option with this value; sends no event.
    void SetValue(const String& value) { SetAttribute("value", value); }
    String GetValue() const { return GetAttribute<String>("value", ""); }
    // The index of the chosen option, or -1.
    int GetSelection() const;
    int GetNumOptions() const;
    Element* GetOption(int index) const;
    bool IsOpen() const { return open_; }
    void Open();
    // Closes the list without a change.
    void Close();

    void OnAttributeChange(const ElementAttributes& changed) override;
    void OnUpdate() override;
    bool CanFocus() const override { return !HasAttribute("disabled"); }

protected:
    Element* GetDomChildContainer() override { return box_; }

private:
    friend class Context;
    class Listener;
    void Choose(Element* option);
    void RefreshValueText();
    // Places the open list below (or above) the select; true when it moved.
    bool PlaceBox(Vector2i context_size);
    Element* OptionOf(Element* element) const;

    Element* value_ = nullptr;
    Element* arrow_ = nullptr;
    Element* box_ = nullptr;
    ElementText* value_text_ = nullptr;
    std::unique_ptr<Listener> listener_;
    bool open_ = false;
};

} // namespace quarndoc
