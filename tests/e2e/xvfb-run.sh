#!/usr/bin/env bash
# Runs a command against a private virtual X server.
#
#   tests/e2e/xvfb-run.sh [--timeout SECONDS] [--screen WxHxD] COMMAND [ARGS...]
#
# Starts Xvfb on a display number the server picks itself (-displayfd), so
# runs in parallel never collide; exports DISPLAY (and QT_QPA_PLATFORM=xcb)
# for COMMAND; exits with COMMAND's status. The server is always stopped by
# its own PID, on success, failure, timeout or interruption.
#
# --timeout ends COMMAND (TERM, then KILL 5 s later) after that many seconds
# and exits 124, so that nothing outlives a hung run. No window manager runs.
#
# COMMAND also finds the server's PID in XVFB_PID.
#
# Sourcing the file instead gives the two functions for scripts that manage
# the server themselves: xvfb_start (sets DISPLAY and XVFB_PID) and xvfb_stop.

xvfb_start() {
    local screen="${1:-1280x1024x24}"
    local dir
    dir="$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run.XXXXXX")" || return 1
    mkfifo "$dir/displayfd" || { rm -rf "$dir"; return 1; }
    # The server writes its display number to fd 3 once it accepts clients.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$dir/displayfd" 2>"$dir/log" </dev/null &
    XVFB_PID=$!
    export XVFB_PID
    local number=""
    # Blocks until the server has written the number or has closed the fifo
    # by dying; the timeout only guards against a server that hangs.
    read -r -t 30 number <"$dir/displayfd" || true
    if [ -z "$number" ]; then
        echo "xvfb-run: Xvfb did not start:" >&2
        cat "$dir/log" >&2
        rm -rf "$dir"
        xvfb_stop
        return 1
    fi
    rm -rf "$dir"
    export DISPLAY=":$number"
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
    return 0
}

xvfb_stop() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}

xvfb_run_main() {
    local timeout="" screen="1280x1024x24"
    while [ $# -gt 0 ]; do
        case "$1" in
            --timeout) timeout="$2"; shift 2 ;;
            --screen) screen="$2"; shift 2 ;;
            --) shift; break ;;
            -*) echo "xvfb-run: unknown option $1" >&2; return 2 ;;
            *) break ;;
        esac
    done
    if [ $# -eq 0 ]; then
        echo "usage: xvfb-run.sh [--timeout SECONDS] [--screen WxHxD] COMMAND [ARGS...]" >&2
        return 2
    fi

    # The command runs in the background so that a signal to this script is
    # handled at once (bash would run the trap only after a foreground
    # command ends); the signal is passed on, then the server is stopped.
    XVFB_RUN_CHILD=""
    trap 'xvfb_run_forward TERM; xvfb_stop' EXIT
    trap 'xvfb_run_forward INT; exit 130' INT
    trap 'xvfb_run_forward TERM; exit 143' TERM
    xvfb_start "$screen" || return 1

    if [ -n "$timeout" ]; then
        timeout -k 5 "$timeout" "$@" <&0 &
    else
        "$@" <&0 &
    fi
    XVFB_RUN_CHILD=$!
    local status=0
    wait "$XVFB_RUN_CHILD" || status=$?
    XVFB_RUN_CHILD=""
    if [ -n "$timeout" ] && [ "$status" -eq 124 ]; then
        echo "xvfb-run: '$1' did not finish within ${timeout} s" >&2
    fi
    return "$status"
}

xvfb_run_forward() {
    if [ -n "${XVFB_RUN_CHILD:-}" ]; then
        kill -s "$1" "$XVFB_RUN_CHILD" 2>/dev/null || true
        wait "$XVFB_RUN_CHILD" 2>/dev/null || true
        XVFB_RUN_CHILD=""
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -u
    xvfb_run_main "$@"
    exit $?
fi
