#!/bin/sh
# Runs a Python script that drives the real program through X (the test
# driver, tests/driver): with Debian's python3, which has python3-xlib, and
# tests/ on PYTHONPATH so that `import driver` finds the package.
#
#   scripts/with-driver.sh SCRIPT.py [ARGS...]
#   e.g. scripts/with-driver.sh scripts/screenshots.py -b build
set -eu
[ $# -ge 1 ] || { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
PYTHONPATH="$root/tests${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONPATH
exec /usr/bin/python3 -W ignore "$@"
