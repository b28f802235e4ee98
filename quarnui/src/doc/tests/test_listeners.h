// Listeners shared by the document library's tests.
#pragma once

#include <quarndoc/element.h>

#include <functional>
#include <string>
#include <vector>

namespace quarndoc_testing {

// Records "<element id>:<phase>:<type>" for every event it hears and runs an optional action.
class RecordingListener : public quarndoc::EventListener {
public:
    void ProcessEvent(quarndoc::Event& event) override {
        quarndoc::Element* current = event.GetCurrentElement();
        const char* phase = event.GetPhase() == quarndoc::EventPhase::Target ? "target" : "bubble";
        log.push_back((current ? current->GetId() : std::string("?")) + ":" + phase + ":" + event.GetType());
        if (action) action(event);
    }
    void OnAttach(quarndoc::Element*) override { ++attached; }
    void OnDetach(quarndoc::Element*) override { ++detached; }

    std::vector<std::string> log;
    std::function<void(quarndoc::Event&)> action;
    int attached = 0;
    int detached = 0;
};

} // namespace quarndoc_testing
