// Takes two mutexes of its own in both orders, one after the other on one thread: no deadlock
// happens, but ThreadSanitizer must still report the inversion with the project's suppressions in
// force. scripts/test runs it through lock_order_verdict.sh, which fails the run when it ends
// without a report, so a suppression that grew to cover the project's own locks is noticed.
#include <cstdio>
#include <mutex>

int main() {
    std::mutex first;
    std::mutex second;
    {
        std::lock_guard a(first);
        std::lock_guard b(second);
    }
    {
        std::lock_guard b(second);
        std::lock_guard a(first);
    }
    std::puts("tsan_lock_order_probe: both orders taken");
    return 0;
}
