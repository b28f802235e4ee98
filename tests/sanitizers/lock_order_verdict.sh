#!/usr/bin/env bash
# The verdict on the lock-order probe: it runs PROBE with its output in LOG, and the run passes
# only when ThreadSanitizer reported the probe's lock-order inversion and failed the probe for it.
# A probe that ends well, or ends badly without the report (a crash, a missing binary), fails the
# run: either means the suppressions or the sanitizer no longer catch an inversion between the
# project's own mutexes. On failure the log and the reason are printed.
#
# Usage: lock_order_verdict.sh PROBE LOG
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PROBE LOG" >&2
  exit 2
fi
probe="$1"
log="$2"
if "$probe" >"$log" 2>&1 || ! grep -q 'lock-order-inversion' "$log"; then
  cat "$log"
  echo "ThreadSanitizer no longer reports a lock-order inversion between the project's own mutexes (see tests/sanitizers/tsan.supp)"
  exit 1
fi
exit 0
