#!/bin/sh
# Runs a GUI test on a virtual X display of its own. The first display number
# tried is random, so that parallel test runs (several build trees at once)
# rarely race for the same free number.
n=$(( $(od -An -N2 -tu2 /dev/urandom) % 4000 + 200 ))
exec xvfb-run -a -n "$n" -s "-screen 0 1280x1024x24" "$@"
