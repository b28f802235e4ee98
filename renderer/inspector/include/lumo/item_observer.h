// The inspector windows' item observer: each control reports its label right after it is drawn,
// so that tests can find the control's rectangle (ImGui's last item) and click it.
#pragma once

#include <functional>

namespace Lumo {

// The observer of the frame being drawn, or null; set by the window that draws.
inline const std::function<void(const char*)>* itemObserver = nullptr;

template <typename Result>
Result observed(const char* label, Result result) {
    if (itemObserver != nullptr && *itemObserver) (*itemObserver)(label);
    return result;
}

} // namespace Lumo
