#!/usr/bin/env bash
# Checks tests/e2e/xvfb-run.sh with small commands in place of the player:
# the command gets a working display, its status comes back, parallel runs
# get their own servers, and the server is gone after every kind of ending.
#
#   xvfb-run-test.sh PATH/TO/xvfb-run.sh
set -u

RUN="${1:?usage: xvfb-run-test.sh PATH/TO/xvfb-run.sh}"
work="$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
check() {  # check NAME CONDITION-COMMAND...
    local name="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
    fi
}

# Inside a run: the server's PID, for checking later that it has gone.
SERVER_PID='echo "$XVFB_PID"'

server_gone() {  # server_gone PID
    [[ "$1" =~ ^[0-9]+$ ]] && ! kill -0 "$1" 2>/dev/null
}

# --- the command sees a display of the stated size and Qt is sent to it
out="$("$RUN" sh -c 'echo "display=$DISPLAY qpa=$QT_QPA_PLATFORM"; xdpyinfo | grep dimensions;
                     echo "server=$(ps -p "$XVFB_PID" -o comm=)"; '"$SERVER_PID")"
status=$?
pid="$(echo "$out" | tail -n 1)"
check "XVFB_PID names the running server" grep -q '^server=Xvfb$' <<<"$out"
check "exit status 0 passes through" [ "$status" -eq 0 ]
check "DISPLAY is set" grep -Eq '^display=:[0-9]+ qpa=xcb$' <<<"$out"
check "the server answers, 1280x1024" grep -q '1280x1024 pixels' <<<"$out"
check "server stopped after a clean run" server_gone "$pid"

# --- a failing command's status comes back, and the server still goes
out="$("$RUN" sh -c "$SERVER_PID; exit 7")"
status=$?
check "exit status 7 passes through" [ "$status" -eq 7 ]
check "server stopped after a failed run" server_gone "$out"

# --- a run inside a run gets a display of its own
cat >"$work/inner.sh" <<'EOF_INNER'
echo "$DISPLAY"
xdpyinfo >/dev/null && echo inner-ok
EOF_INNER
out="$("$RUN" sh -c 'echo "$DISPLAY"; "$0" sh "$1"; xdpyinfo >/dev/null && echo outer-ok' "$RUN" "$work/inner.sh")"
outer="$(sed -n 1p <<<"$out")"
inner="$(sed -n 2p <<<"$out")"
check "nested runs use different displays" [ -n "$outer" ] && [ -n "$inner" ] && [ "$outer" != "$inner" ]
check "both nested servers answer" grep -q inner-ok <<<"$out"
check "the outer server still answers after the inner one stopped" grep -q outer-ok <<<"$out"

# --- --timeout ends a hung command with 124 and stops the server
started=$(date +%s)
out="$("$RUN" --timeout 1 sh -c "$SERVER_PID; exec sleep 60" 2>"$work/timeout.err")"
status=$?
check "the timeout is reported" grep -q 'did not finish within 1 s' "$work/timeout.err"
check "a hung command ends with 124" [ "$status" -eq 124 ]
check "it ends at the timeout, not when it would finish" [ $(($(date +%s) - started)) -lt 20 ]
check "server stopped after a timeout" server_gone "$out"

# --- a TERM to the harness ends the command and the server at once
mkfifo "$work/ready"
"$RUN" sh -c "$SERVER_PID > '$work/pid'; echo \$\$ > '$work/cmd'; echo > '$work/ready'; exec sleep 60" &
harness=$!
read -r _ <"$work/ready"  # the command is running
kill -TERM "$harness"
wait "$harness"
status=$?
check "TERM ends the harness with 143" [ "$status" -eq 143 ]
check "TERM reaches the command" server_gone "$(cat "$work/cmd")"
check "server stopped after TERM" server_gone "$(cat "$work/pid")"

# --- no command is a usage error
"$RUN" >/dev/null 2>&1
check "no command: status 2" [ $? -eq 2 ]

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
