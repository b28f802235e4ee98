/*
 * Turns call check messages into failures of the running test, or into lines on stderr when no
 * test runs. The handler is installed during static initialisation, before main. A
 * CallCheckReports object collects messages instead for as long as it lives, and its destructor
 * puts the failing handler back.
 */
#include "harness/call_check.h"

#include "quarn/call_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace harness {

namespace {

void fail_running_test(const std::string& message) {
    if (testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ADD_FAILURE() << "call check: " << message;
    } else {
        std::fprintf(stderr, "call check: %s\n", message.c_str());
    }
}

// Each test starts with no faults seen, so a fault found in two tests fails both.
class ClearFaultsAtEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { quarn::call_check::clear_faults(); }
};

} // namespace

void install_call_check() {
    if constexpr (!quarn::call_check::enabled()) return;
    // The static runs its initialiser once, so repeated calls add one listener and do not replace
    // a handler set later. The listener list takes ownership of the object.
    static const bool installed = [] {
        quarn::call_check::set_handler(fail_running_test);
        testing::UnitTest::GetInstance()->listeners().Append(new ClearFaultsAtEachTest);
        return true;
    }();
    (void)installed;
}

namespace {
[[maybe_unused]] const bool g_installed = (install_call_check(), true);

std::vector<std::string> g_kept;
void keep(const std::string& message) { g_kept.push_back(message); }
} // namespace

CallCheckReports::CallCheckReports() {
    // Installing comes first, since a first install after set_handler(keep) would replace `keep`.
    install_call_check();
    clear();
    quarn::call_check::set_handler(keep);
}

CallCheckReports::~CallCheckReports() {
    quarn::call_check::set_handler(fail_running_test);
    clear();
}

const std::vector<std::string>& CallCheckReports::messages() const { return g_kept; }

void CallCheckReports::clear() {
    g_kept.clear();
    quarn::call_check::clear_faults();
}

} // namespace harness
