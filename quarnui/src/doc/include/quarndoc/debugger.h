// A stand-in for a visual debugger: a visibility flag, and while visible an outline of the
// hovered element's border box in the context it was set up for.
#pragma once

namespace quarndoc {

class Context;

namespace Debugger {
bool Initialise(Context* context);
void Shutdown();
bool IsVisible();
void SetVisible(bool visible);
} // namespace Debugger

} // namespace quarndoc
