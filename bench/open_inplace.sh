#!/usr/bin/env bash
# Opening uncompressed files where they lie: `corvalent-cli open F info` against `cat F` on the
# same page-cached file (1 hour and, with --long, 10 hours of 44.1 kHz stereo 16-bit WAV), the
# temporary folder on a 100 MB file system (when run as root), and whole-file pipelines on 10
# minutes against the single sox command (when sox is installed).
# Usage: bench/open_inplace.sh BUILD_DIR [--long]
set -eu
build=${1:-build}
cli="$build/src/corvalent-cli"
work=$(mktemp -d)
trap 'umount "$work/small" 2>/dev/null || true; rm -rf "$work"' EXIT

# A WAV of $2 seconds of noise at $1 (44.1 kHz stereo 16-bit).
make_wav() {
  local path=$1 seconds=$2
  local bytes=$((seconds * 44100 * 4))
  python3 - "$path" "$bytes" <<'EOF'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", min(n + 36, 0xFFFFFFFF)) + b"WAVEfmt ")
    f.write(struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16))
    f.write(b"data" + struct.pack("<I", min(n, 0xFFFFFFFF)))
EOF
  head -c "$bytes" /dev/urandom >> "$path"
}

seconds() { # the wall seconds of a command, best of three
  local best=
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" > /dev/null 2>&1; e=$(date +%s.%N)
    local t; t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  printf '%.3f' "$best"
}

open_vs_cat() {
  local label=$1 file=$2
  cat "$file" > /dev/null
  local ours cat_s
  ours=$(seconds "$cli" open "$file" info)
  cat_s=$(seconds cat "$file")
  printf '%-28s open+info %7ss   cat %7ss   ratio %.2f\n' "$label" "$ours" "$cat_s" \
    "$(echo "$ours / $cat_s" | bc -l)"
}

make_wav "$work/hour.wav" 3600
open_vs_cat "1 h WAV (635 MB)" "$work/hour.wav"
/usr/bin/time -f '1 h WAV open+info: %e s wall, %M KiB resident at most' \
  "$cli" open "$work/hour.wav" info > /dev/null

if [ "$(id -u)" = 0 ]; then
  mkdir -p "$work/small"
  if mount -t tmpfs -o size=100m tmpfs "$work/small" 2>/dev/null; then
    if TMPDIR="$work/small" "$cli" open "$work/hour.wav" info > /dev/null; then
      echo "1 h WAV opens with TMPDIR on a 100 MB file system: yes"
    else
      echo "1 h WAV opens with TMPDIR on a 100 MB file system: NO"
    fi
    umount "$work/small"
  fi
fi

if [ "${2:-}" = --long ]; then
  rm -f "$work/hour.wav"
  make_wav "$work/ten.wav" 36000
  open_vs_cat "10 h WAV (6.35 GB, RF64-less)" "$work/ten.wav"
  rm -f "$work/ten.wav"
fi

if command -v sox > /dev/null; then
  make_wav "$work/ten_minutes.wav" 600
  cat "$work/ten_minutes.wav" > /dev/null
  pipeline() {
    local label=$1 ours peer; shift
    local steps=$1 soxeffect=$2
    # shellcheck disable=SC2086
    ours=$(seconds "$cli" open "$work/ten_minutes.wav" select-all $steps save-as "$work/out.wav")
    # shellcheck disable=SC2086
    peer=$(seconds sox "$work/ten_minutes.wav" "$work/out_sox.wav" $soxeffect)
    printf '%-10s ours %6ss   sox %6ss   ratio %.2f\n' "$label" "$ours" "$peer" \
      "$(echo "$ours / $peer" | bc -l)"
  }
  pipeline reverse "reverse" "reverse"
  pipeline volume "amplify percent=50" "vol 0.5"
  pipeline invert "invert" "vol -1"
  pipeline "to mono" "convert 44100 1" "remix -"
  pipeline normalize "normalize percent=95" "norm -0.45"
  pipeline "fade in" "fade-in" "fade q 600"
  pipeline "low pass" "filter" "lowpass 3000"
fi
