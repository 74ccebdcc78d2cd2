#!/usr/bin/env bash
# Runs tests/check_atspi.py on a private session bus (with its own AT-SPI
# bus) and a virtual display: nothing of the desktop it runs on is reached.
set -euo pipefail
here=$(dirname "$0")
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 "$here/check_atspi.py" "$1" 2> >(grep -v "^dbus-daemon\|SpiRegistry" >&2)
