#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb, 1920x1080x24) with
# an EWMH window manager (openbox) and a session bus of its own, as the
# desktop tests need:
#
#   tests/desktop/session.sh ctest --test-dir build -L desktop
set -euo pipefail
if [ "${QS_DESKTOP_SESSION:-}" != inner ]; then
  export QS_DESKTOP_SESSION=inner
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi
# The tests wait for the window manager themselves before their first window.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true' EXIT
"$@"
