#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The windows' frames under a real window manager: Xvfb at 1366 x 768 and openbox keeping the
# bottom 40 pixels for a taskbar, so that the screen's free room is 1366 x 728.
#   window_manager_test.sh UI_TESTS
set -eu
tests=$1
dir=$(mktemp -d)
xvfb=
wm=
cleanup() {
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM
cat >"$dir/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>40</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$dir/display")"
openbox --config-file "$dir/rc.xml" >"$dir/openbox.log" 2>&1 &
wm=$!
# Until the window manager tells the free room it leaves.
ready=false
for _ in $(seq 100); do
  if xprop -root _NET_WORKAREA 2>/dev/null | grep -q '0, 0, 1366, 728'; then ready=true; break; fi
  sleep 0.1
done
$ready || { echo "openbox did not start" >&2; cat "$dir/openbox.log" >&2; exit 1; }
XDG_RUNTIME_DIR=$dir QT_QPA_PLATFORM=xcb QUINTARO_WINDOW_MANAGER=openbox \
  "$tests" --gtest_filter='WindowFrames.EveryWindowsFrameLiesInsideTheWorkAreaUnderAWindowManager' >"$dir/out.txt" 2>&1 &&
  status=0 || status=$?
cat "$dir/out.txt"
[ "$status" -eq 0 ] || exit "$status"
# One test ran and passed, none skipped.
grep -q '^\[  PASSED  \] 1 test' "$dir/out.txt" && ! grep -q 'SKIPPED' "$dir/out.txt"
