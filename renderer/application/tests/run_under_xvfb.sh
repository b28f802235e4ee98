#!/usr/bin/env bash
# Runs a command on a virtual X display of its own. Xvfb picks a free display number itself and
# reports it, so parallel test runs never race for one; the display goes when the command ends.
set -euo pipefail
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 20 display <"$fifo"
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export SDL_VIDEODRIVER=x11
# No message bus either: the test talks to nothing of the machine's, and SDL keeps no bus
# connection that outlives it.
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/quarn-test-bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/quarn-test-bus"
"$@"
