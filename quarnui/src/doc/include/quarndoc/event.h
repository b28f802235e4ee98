// Events and listeners.
#pragma once

#include <quarndoc/types.h>

#include <vector>

namespace quarndoc {

class Element;

enum class EventId : uint8_t {
    Invalid = 0,
    Click,
    Mousedown,
    Mouseup,
    Mousemove,
    Mouseover,
    Mouseout,
    Focus,
    Blur,
    Keydown,
    Keyup,
    Textinput,
    Change,
    Dragstart,
    Drag,
    Dragend,
    NumDefinedIds,
};

EventId GetEventId(std::string_view type);
const char* GetEventType(EventId id);
// Every event bubbles except focus and blur.
bool EventBubbles(EventId id);

enum class EventPhase : uint8_t { None = 0, Target = 2, Bubble = 4 };

class Event {
public:
    Event(EventId id, Element* target, const Dictionary& parameters)
        : id_(id), target_(target), parameters_(&parameters) {}

    EventId GetId() const { return id_; }
    String GetType() const { return GetEventType(id_); }
    EventPhase GetPhase() const { return phase_; }
    Element* GetTargetElement() const { return target_; }
    Element* GetCurrentElement() const { return current_; }
    const Dictionary& GetParameters() const { return *parameters_; }

    template <typename T>
    T GetParameter(std::string_view name, T default_value) const {
        const Variant* v = parameters_->Get(name);
        return v ? v->Get<T>(default_value) : default_value;
    }

    void StopPropagation() { propagating_ = false; }
    void StopImmediatePropagation() {
        propagating_ = false;
        immediate_propagating_ = false;
    }
    bool IsPropagating() const { return propagating_; }
    bool IsImmediatePropagating() const { return immediate_propagating_; }

private:
    friend class EventDispatcher;
    EventId id_;
    EventPhase phase_ = EventPhase::None;
    Element* target_;
    Element* current_ = nullptr;
    const Dictionary* parameters_;
    bool propagating_ = true;
    bool immediate_propagating_ = true;
};

// A listener knows the elements it is attached to, so either side may be destroyed first: a
// destroyed listener leaves its elements, and a destroyed element detaches from its listeners.
class EventListener {
public:
    EventListener() = default;
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;
    virtual ~EventListener();

    virtual void ProcessEvent(Event& event) = 0;
    virtual void OnAttach(Element*) {}
    virtual void OnDetach(Element*) {}

private:
    friend class Element;
    std::vector<Element*> attached_;
};

// Asked for a listener for each on* attribute of markup ("onclick" and its value).
class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer() = default;
    virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

} // namespace quarndoc
