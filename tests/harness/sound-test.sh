#!/bin/sh
# Proves that sound really comes out: plays a 440 Hz WAV and a MIDI song
# through the media player component into a private PulseAudio server and
# judges recordings of its output: the level of both, and the pitch of the
# sine tone (the synthesized flute's overtones make its rough frequency
# meaningless).
#
# Usage: sound-test.sh PLAY_FILES_PROGRAM FIXTURE_DIR
set -u
play=$1
fixtures=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pulse-harness.sh"

state=$(mktemp -d "${TMPDIR:-/tmp}/sorvanta-sound.XXXXXX")
cleanup() { pulse_stop "$state"; rm -rf "$state"; }
trap cleanup EXIT INT TERM

pulse_start "$state" || exit 1
status=0
# file, expected pitch (empty: level only)
for entry in "tone.wav 440" "song.mid"; do
  set -- $entry
  pulse_record "$state" "$state/$1.rec.wav" || { status=1; continue; }
  "$play" "$fixtures/$1" || status=1
  pulse_stop_record "$state"
  pulse_check "$state/$1.rec.wav" "${2:-}" || status=1
done
exit $status
