#pragma once
// The call check in a test: in a build with it compiled in, a fault it finds fails the test that
// is running (quarn/call_check.h). Installed by the harness's own objects; a test that reaches
// game code without them can call this once.

namespace harness {

void install_call_check();

} // namespace harness
