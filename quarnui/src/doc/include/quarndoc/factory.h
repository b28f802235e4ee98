// The factory of elements, listeners and style sheets.
#pragma once

#include <quarndoc/element.h>
#include <quarndoc/style_sheet.h>

namespace quarndoc {

class ElementInstancer {
public:
    virtual ~ElementInstancer() = default;
    virtual ElementPtr InstanceElement(Element* parent, const String& tag, const ElementAttributes& attributes) = 0;
    virtual void ReleaseElement(Element* element) = 0;

protected:
    // Records on the element which instancer releases it.
    void Adopt(Element* element) { element->instancer_ = this; }
};

template <typename T>
class ElementInstancerGeneric : public ElementInstancer {
public:
    ElementPtr InstanceElement(Element*, const String& tag, const ElementAttributes&) override {
        T* element = new T(tag);
        Adopt(element);
        return ElementPtr(element);
    }
    void ReleaseElement(Element* element) override { delete element; }
};

class Factory {
public:
    // The instancer is not owned and must outlive the elements it made, since it releases them;
    // a tag registered again takes the new instancer.
    static void RegisterElementInstancer(const String& tag, ElementInstancer* instancer);
    static ElementInstancer* GetElementInstancer(const String& tag);
    // Builds an element with all its attributes at once, so OnAttributeChange runs once.
    static ElementPtr InstanceElement(Element* parent, const String& tag, const ElementAttributes& attributes);

    // Not owned. With none registered, on* attributes attach nothing.
    static void RegisterEventListenerInstancer(EventListenerInstancer* instancer);
    static EventListener* InstanceEventListener(const String& value, Element* element);

    static std::shared_ptr<StyleSheetContainer> InstanceStyleSheetString(const String& text,
                                                                         const String& source_url = "");
};

} // namespace quarndoc
