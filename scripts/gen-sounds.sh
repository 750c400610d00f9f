#!/usr/bin/env bash
# Makes the interface's short sound cues (pop-alert, error, notification) as
# MP3 files with sox, from the tone parameters below. Usage: gen-sounds.sh OUTDIR
# Without sox or its MP3 writer the cues are skipped: the page plays nothing
# and carries on.
set -euo pipefail
OUT=${1:?usage: gen-sounds.sh OUTDIR}
RATE=44100

if ! command -v sox >/dev/null 2>&1 || ! sox -h 2>/dev/null | grep -qw mp3; then
  echo "[sounds] sox with MP3 support not found; sound cues skipped" >&2
  exit 0
fi

mkdir -p "$OUT"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# tone NAME SECONDS WAVE FREQ GAIN_DB : one note with a soft attack and release.
tone() {
  sox -R -n -r "$RATE" -c 1 -b 16 "$TMP/$1.wav" synth "$2" "$3" "$4" gain "$5" fade q 0.004 "$2" 0.035
}

# cue NAME NOTE... : the notes joined, a little room ambience, then MP3.
cue() {
  local name=$1; shift
  local parts=()
  for n in "$@"; do parts+=("$TMP/$n.wav"); done
  sox -R "${parts[@]}" -C 128 "$OUT/$name.mp3" reverb 12 50 30 gain -n -3
}

# pop-alert: a short rising two-note pop (success, information, warning).
tone pop1 0.06 sine 880 -6
tone pop2 0.09 sine 1318.5 -6
cue pop-alert pop1 pop2

# error: two falling, slightly buzzy notes.
tone err1 0.11 triangle 392 -4
tone err2 0.16 triangle 293.7 -4
cue error err1 err2

# notification: a three-note chime.
tone ch1 0.08 sine 659.3 -6
tone ch2 0.08 sine 880 -6
tone ch3 0.18 sine 1174.7 -6
cue notification ch1 ch2 ch3

echo "[sounds] pop-alert, error, notification written to $OUT"
