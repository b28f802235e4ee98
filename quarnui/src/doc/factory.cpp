/*
 * Creates elements by tag name and keeps the hooks for doing so in the shared state returned by
 * Lib(). A registered instancer is looked up first and the built-in classes are the fallback, so a
 * registration can replace even "img", for elements created afterwards. Instancers are held as raw
 * pointers that nothing here deletes, so they must stay alive while registered.
 */
#include "internal.h"

#include <quarndoc/controls.h>
#include <quarndoc/core.h>
#include <quarndoc/factory.h>

namespace quarndoc {

void Factory::RegisterElementInstancer(const String& tag, ElementInstancer* instancer) {
    if (instancer)
        Lib().instancers[tag] = instancer;
    else
        Lib().instancers.erase(tag);
}

ElementInstancer* Factory::GetElementInstancer(const String& tag) {
    auto it = Lib().instancers.find(tag);
    return it == Lib().instancers.end() ? nullptr : it->second;
}

ElementPtr Factory::InstanceElement(Element* parent, const String& tag, const ElementAttributes& attributes) {
    ElementPtr element;
    if (ElementInstancer* instancer = GetElementInstancer(tag))
        element = instancer->InstanceElement(parent, tag, attributes);
    else if (tag == "img")
        element = ElementPtr(new ElementImage(tag));
    else if (tag == "svg")
        element = ElementPtr(new ElementSvg(tag));
    else if (tag == "input")
        element = ElementPtr(new ElementFormControlInput(tag));
    else if (tag == "select")
        element = ElementPtr(new ElementFormControlSelect(tag));
    else
        element = ElementPtr(new Element(tag));
    // An instancer may return null, which then goes back to the caller. Attributes are applied
    // after construction, to elements made by an instancer as well.
    if (element && !attributes.empty()) element->SetAttributes(attributes);
    return element;
}

void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) {
    Lib().listener_instancer = instancer;
}

EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
    EventListenerInstancer* instancer = Lib().listener_instancer;
    return instancer ? instancer->InstanceEventListener(value, element) : nullptr;
}

std::shared_ptr<StyleSheetContainer> Factory::InstanceStyleSheetString(const String& text, const String& source_url) {
    return ParseStyleSheet(text, source_url);
}

} // namespace quarndoc
