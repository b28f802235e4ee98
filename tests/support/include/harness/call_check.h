#pragma once
// The call check in a test: in a build with it compiled in, a fault it finds fails the test that
// is running (quarn/call_check.h). Installed by the harness's own objects; a test that reaches
// game code without them can call this once.

#include <string>
#include <vector>

namespace harness {

void install_call_check();

// For a test of the check itself: while alive, the faults the check finds are kept here instead
// of failing the running test, from none; the test's own handling comes back with its end.
class CallCheckReports {
public:
    CallCheckReports();
    ~CallCheckReports();
    CallCheckReports(const CallCheckReports&) = delete;
    CallCheckReports& operator=(const CallCheckReports&) = delete;

    const std::vector<std::string>& messages() const;
    // Forgets what was kept so far, and the faults seen, so that each is reported again.
    void clear();
};

} // namespace harness
