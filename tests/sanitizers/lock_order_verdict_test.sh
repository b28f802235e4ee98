#!/usr/bin/env bash
# Runs the lock-order verdict against stand-in probes: only a probe that fails with the inversion
# reported may pass it. Usage: lock_order_verdict_test.sh VERDICT
set -uo pipefail
verdict="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
report='WARNING: ThreadSanitizer: lock-order-inversion (potential deadlock) (pid=4242)'
failures=0

# case <name> <probe's exit status> <what it prints> <expected verdict: pass or fail>
case_of() {
  local name="$1" status="$2" output="$3" expected="$4"
  local probe="$work/$name.probe" log="$work/$name.log"
  printf '#!/usr/bin/env bash\nprintf "%%s\\n" %q\nexit %d\n' "$output" "$status" >"$probe"
  chmod +x "$probe"
  local said rc
  said="$("$verdict" "$probe" "$log" 2>&1)"
  rc=$?
  local got=fail
  [ "$rc" -eq 0 ] && got=pass
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: the verdict says $got (status $rc), expected $expected; it printed: $said"
    failures=$((failures + 1))
    return
  fi
  if ! grep -qF -- "$output" "$log"; then
    echo "FAIL $name: the probe's output is not in the log"
    failures=$((failures + 1))
    return
  fi
  if [ "$expected" = fail ] && ! grep -q 'no longer reports a lock-order inversion' <<<"$said"; then
    echo "FAIL $name: a failed verdict does not say why; it printed: $said"
    failures=$((failures + 1))
    return
  fi
  echo "ok $name: $got"
}

case_of ends-well-reporting-nothing 0 'tsan_lock_order_probe: both orders taken' fail
case_of ends-well-with-the-report 0 "$report" fail
case_of fails-without-the-report 1 'Segmentation fault' fail
case_of fails-with-the-report 66 "$report" pass

# A probe that is not there fails the verdict too.
if "$verdict" "$work/missing.probe" "$work/missing.log" >/dev/null 2>&1; then
  echo "FAIL missing-probe: the verdict passes a probe that does not exist"
  failures=$((failures + 1))
else
  echo "ok missing-probe: fail"
fi

[ "$failures" -eq 0 ]
