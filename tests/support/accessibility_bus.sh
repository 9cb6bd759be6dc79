#!/bin/sh
# Runs a command beside an accessibility bus of its own. Start it under dbus-run-session, so that
# the session bus is the test's too: Qt's accessibility is then active as on a desktop where a
# screen reader runs (with QT_LINUX_ACCESSIBILITY_ALWAYS_ON set), and its events reach the test,
# while the user's own session is left alone.
/usr/libexec/at-spi-bus-launcher &
launcher=$!
# Qt looks for the bus once, at its start: wait until its name is taken.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ]; then
    echo "accessibility_bus.sh: the accessibility bus did not start" >&2
    kill "$launcher" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
kill "$launcher" 2>/dev/null
exit "$status"
