#!/bin/sh
# A private PulseAudio sound server for end-to-end tests that must prove sound
# really comes out, on a machine without a sound card.
#
# The server runs with its own runtime directory, home and cookie in a state
# directory, outputs to a null sink, and the sink's monitor is recorded while
# a program plays. Everything it starts is stopped by the PID it recorded.
#
# As a command:
#   pulse-harness.sh start DIR          start the server; prints the environment
#                                       lines a client needs (also written to
#                                       DIR/env; PIPEWIRE_REMOTE must be unset)
#   pulse-harness.sh record DIR OUT.wav start recording the sink in the background
#   pulse-harness.sh stop-record DIR    stop that recording (waits until written)
#   pulse-harness.sh check FILE [HZ]    judge a recording: not empty, a clear
#                                       level, and (with HZ) that pitch within 5%
#   pulse-harness.sh stop DIR           stop the server
#
# Or sourced (". pulse-harness.sh"), which defines the same steps as the
# functions pulse_start, pulse_record, pulse_stop_record, pulse_check and
# pulse_stop without running anything. pulse_start also exports the
# environment into the calling shell.
#
# With SORVANTA_PULSE_DEBUG=1 in the environment the server logs at debug
# level into DIR/pulse.log (its rewinds on cork, uncork and underrun).
#
# Judging uses `sox FILE -n stat` on the recording with its leading and
# trailing silence cut: "RMS amplitude" for the level and "Rough frequency"
# for the pitch (a 440 Hz sine reads as about 441 Hz).

PULSE_HARNESS_SINK=sorvanta_sink
# Below this RMS a recording counts as silence (measured: the 440 Hz test
# tone 0.06, the MIDI test song 0.03, an idle sink 0).
PULSE_HARNESS_MIN_RMS=${PULSE_HARNESS_MIN_RMS:-0.01}

pulse__env() {
  # The environment a client of the private server needs.
  echo "XDG_RUNTIME_DIR=$1/runtime"
  echo "HOME=$1/home"
  echo "PULSE_COOKIE=$1/cookie"
  echo "PULSE_SERVER=unix:$1/runtime/pulse/native"
}

pulse__run() {
  # Runs a command as a client of the server in state directory $1.
  dir=$1; shift
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SINK -u PULSE_SOURCE \
    -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" PULSE_COOKIE="$dir/cookie" \
    PULSE_SERVER="unix:$dir/runtime/pulse/native" "$@"
}

pulse_start() {
  dir=$1
  mkdir -p "$dir/runtime" "$dir/home" || return 1
  chmod 700 "$dir/runtime"
  # No default script (-n): only what is loaded here. Root may run it as a
  # per-user daemon with --system=no.
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" PULSE_COOKIE="$dir/cookie" \
    pulseaudio --system=no -n --exit-idle-time=-1 --daemonize=no \
      --disallow-exit --log-target=file:"$dir/pulse.log" ${SORVANTA_PULSE_DEBUG:+--log-level=debug} \
      --load=module-native-protocol-unix </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/pulse.pid"

  # Wait (bounded) until the server answers.
  tries=0
  until pulse__run "$dir" pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$(cat "$dir/pulse.pid")" 2>/dev/null; then
      echo "pulse-harness: the server did not start (see $dir/pulse.log)" >&2
      return 1
    fi
    sleep 0.05
  done

  # The null sink is what players output to. A null source looped into it
  # keeps the sink running, so its monitor delivers fresh (not stale) data
  # even between plays.
  #
  # The sink never takes back what it has mixed ahead (norewinds), so that
  # its monitor records exactly what it plays. A sink that rewinds does so
  # whenever a stream is corked (a pause), uncorked (a resume) or fed again
  # after running dry (a join into a picture), and its monitor has already
  # handed out part of what is rewound: PulseAudio dates the data it may
  # still change by the sink's latency before the block just mixed is
  # counted. The recording then repeats what a cork took back, or lacks
  # what an uncork mixed anew, by up to a block (measured: up to about 270
  # samples either way at a pause, for mpv's command line as for this
  # program), although the stream itself goes on from the very sample
  # where it stopped. SORVANTA_PULSE_REWINDS=1
  # in the environment loads the rewinding sink, to see that.
  rewinds=norewinds=1
  [ -n "${SORVANTA_PULSE_REWINDS:-}" ] && rewinds=
  pulse__run "$dir" pactl load-module module-null-sink sink_name=$PULSE_HARNESS_SINK $rewinds \
    sink_properties=device.description=sorvanta >/dev/null || return 1
  pulse__run "$dir" pactl load-module module-null-source source_name=sorvanta_silence >/dev/null || return 1
  pulse__run "$dir" pactl load-module module-loopback source=sorvanta_silence \
    sink=$PULSE_HARNESS_SINK latency_msec=20 >/dev/null || return 1
  pulse__run "$dir" pactl set-default-sink $PULSE_HARNESS_SINK || return 1
  pulse__run "$dir" pactl set-default-source $PULSE_HARNESS_SINK.monitor || return 1

  # The first stream on a fresh server stalls for a second or two: take
  # that hit with a short silent play now.
  sox -n -r 44100 -c 2 -b 16 "$dir/warmup.wav" trim 0 0.2 2>/dev/null &&
    pulse__run "$dir" paplay "$dir/warmup.wav" || return 1

  pulse__env "$dir" >"$dir/env"
  while IFS= read -r line; do export "${line?}"; done <"$dir/env"
  # A PipeWire server of the desktop must not be found instead.
  unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR 2>/dev/null || true
  return 0
}

pulse_record() {
  dir=$1 out=$2
  # Started directly (env execs parecord), not through a function: a
  # backgrounded function would be a subshell, and its PID not parecord's.
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" PULSE_COOKIE="$dir/cookie" \
    PULSE_SERVER="unix:$dir/runtime/pulse/native" \
    parecord --device=$PULSE_HARNESS_SINK.monitor --file-format=wav \
      --rate=44100 --channels=2 --format=s16le "$out" </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/parecord.pid"
  # Recording has begun once the monitor shows a source output.
  tries=0
  until pulse__run "$dir" pactl list short source-outputs 2>/dev/null | grep -q .; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "pulse-harness: parecord did not start" >&2; return 1; }
    sleep 0.02
  done
}

pulse_stop_record() {
  dir=$1
  [ -f "$dir/parecord.pid" ] || return 0
  pid=$(cat "$dir/parecord.pid")
  # SIGTERM: a background parecord ignores SIGINT. It writes the WAV header
  # sizes on the way out; wait for it.
  kill -TERM "$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
  rm -f "$dir/parecord.pid"
}

pulse_check() {
  file=$1 hz=${2:-}
  if [ ! -s "$file" ]; then
    echo "pulse-harness: $file is empty" >&2
    return 1
  fi
  all=$(sox "$file" -n stat 2>&1) || { echo "pulse-harness: sox cannot read $file" >&2; return 1; }
  samples=$(echo "$all" | awk -F: '/Samples read/ {gsub(/ /, "", $2); print $2}')
  if [ -z "$samples" ] || [ "$samples" -eq 0 ]; then
    echo "pulse-harness: $file holds no samples" >&2
    return 1
  fi
  # Level and pitch of the sound itself: the silence before and after it
  # (the recording runs longer than the play) is cut off first.
  # Mixed down to one channel first: stat reads interleaved channels as one
  # signal, which ruins its frequency estimate.
  sound=$(sox "$file" -n remix - silence 1 0.005 0.1% reverse silence 1 0.005 0.1% reverse stat 2>&1)
  heard=$(echo "$sound" | awk -F: '/Samples read/ {gsub(/ /, "", $2); print $2}')
  rms=$(echo "$sound" | awk -F: '/RMS     amplitude/ {gsub(/ /, "", $2); print $2}')
  freq=$(echo "$sound" | awk -F: '/Rough   frequency/ {gsub(/ /, "", $2); print $2}')
  echo "pulse-harness: $file: samples=$samples sounding=${heard:-0} rms=${rms:-0} frequency=${freq:-none}"
  if [ -z "$heard" ] || [ "$heard" -eq 0 ] ||
     ! awk -v r="$rms" -v m="$PULSE_HARNESS_MIN_RMS" 'BEGIN { exit !(r >= m) }'; then
    echo "pulse-harness: $file is silent (RMS ${rms:-0} < $PULSE_HARNESS_MIN_RMS)" >&2
    return 1
  fi
  if [ -n "$hz" ] && ! awk -v f="$freq" -v h="$hz" 'BEGIN { exit !(f >= h * 0.95 && f <= h * 1.05) }'; then
    echo "pulse-harness: $file has pitch $freq Hz, not about $hz Hz" >&2
    return 1
  fi
  return 0
}

pulse_stop() {
  dir=$1
  pulse_stop_record "$dir"
  [ -f "$dir/pulse.pid" ] || return 0
  pid=$(cat "$dir/pulse.pid")
  kill -TERM "$pid" 2>/dev/null
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { kill -KILL "$pid" 2>/dev/null; break; }
    sleep 0.02
  done
  rm -f "$dir/pulse.pid"
}

# Run as a command (not sourced): dispatch.
case "${0##*/}" in
  pulse-harness.sh)
    set -u
    cmd=${1:-}
    [ $# -gt 0 ] && shift
    case "$cmd" in
      start) [ $# -eq 1 ] && pulse_start "$1" && cat "$1/env" ;;
      record) [ $# -eq 2 ] && pulse_record "$1" "$2" ;;
      stop-record) [ $# -eq 1 ] && pulse_stop_record "$1" ;;
      check) [ $# -ge 1 ] && pulse_check "$@" ;;
      stop) [ $# -eq 1 ] && pulse_stop "$1" ;;
      *) sed -n '2,27p' "$0" >&2; exit 2 ;;
    esac
    ;;
esac
