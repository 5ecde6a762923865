#!/usr/bin/env bash
# Recovered versus lost operations when the window program is killed with SIGKILL at random
# moments of scripted editing (tests/scripted/scriptedwindow.cpp: the real main window
# offscreen, edits, effects, undo, redo and tag changes through its own actions on a 30-second
# stereo FLAC).
#
#   bench/kill_recovery.sh [BUILD-FOLDER] [KILLS]      (defaults: build 100)
#
# Each kill uses its own script (a seed). The script runs once whole to learn every version it
# makes, then again, killed after a random 0-1 s; the engine then recovers what the killed
# window left. Outcomes:
#   exact    the version after the last operation the window reported complete
#   ahead    the version after the operation running at the kill, which had completed but not
#            yet been reported (nothing lost)
#   lost     an older version: completed operations lost
#   corrupt  a version the script never made, or refused
set -euo pipefail
build=${1:-build}
kills=${2:-100}
window=$(realpath "$build/tests/corvalent-scripted-window")
root=$(mktemp -d /tmp/corvalent-bench-kills-XXXXXX)
trap 'rm -rf "$root"' EXIT
export TMPDIR=$root/tmp XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root
export QT_QPA_PLATFORM=offscreen
mkdir -p "$TMPDIR"
take=$root/take.flac
sox -n -r 44100 -c 2 -b 16 "$take" synth 30 sine 440 sine 660
ops=40

# Starts the script SEED with its report in LOG; waits for a line matching PATTERN, then sleeps
# DELAY seconds and kills it.
run_and_kill() {
  local seed=$1 log=$2 pattern=$3 delay=$4
  : >"$log"
  "$window" "$take" "$seed" "$ops" >"$log" 2>>"$root/stderr" &
  local pid=$! waited=0
  until grep -qs "$pattern" "$log"; do
    sleep 0.01
    waited=$((waited + 1))
    if [ $waited -gt 6000 ]; then echo "seed $seed: no '$pattern' in a minute" >&2; break; fi
  done
  sleep "$delay"
  kill -9 $pid
  wait $pid 2>/dev/null || true
}

digests() { sed -n 's/^done [0-9]* [a-z]* //p' "$1"; }

exact=0 ahead=0 lost=0 corrupt=0 midop=0 ineffect=0 completed=0 lostops=0
for ((i = 1; i <= kills; i++)); do
  run_and_kill "$i" "$root/whole.log" '^idle' 0
  "$window" --recovered >/dev/null
  mapfile -t versions < <(digests "$root/whole.log")

  run_and_kill "$i" "$root/killed.log" '^done 0 ' "$(printf '0.%03d' $((RANDOM % 1000)))"
  mapfile -t reported < <(digests "$root/killed.log")
  read -r state _ running < <(tail -n 1 "$root/killed.log")
  if [ "$state" = begin ]; then
    midop=$((midop + 1))
    case $running in invert | reverse | amplify | normalize | fadein) ineffect=$((ineffect + 1)) ;; esac
  fi
  n=${#reported[@]}
  if [ "$n" -eq 0 ]; then
    echo "seed $i: the window reported nothing before the kill; its errors:" >&2
    tail -n 5 "$root/stderr" >&2
    exit 1
  fi
  completed=$((completed + n - 1))
  line=$("$window" --recovered)
  case "$line" in
    "") recovered=${versions[0]} ;;  # nothing unsaved: the file itself is the version
    recovered\ *) recovered=$(cut -d' ' -f3- <<<"$line") ;;
    *) recovered="refused: $line" ;;
  esac
  if [ "$recovered" = "${reported[n - 1]}" ]; then
    exact=$((exact + 1))
  elif [ $n -lt ${#versions[@]} ] && [ "$recovered" = "${versions[n]}" ]; then
    ahead=$((ahead + 1))
  else
    older=-1
    for ((j = 0; j < n; j++)); do [ "$recovered" = "${versions[j]}" ] && older=$j; done
    if [ $older -ge 0 ]; then
      lost=$((lost + 1))
      lostops=$((lostops + n - 1 - older))
      echo "seed $i: lost back to version $older of $((n - 1))" >&2
    else
      corrupt=$((corrupt + 1))
      echo "seed $i: corrupt: $recovered" >&2
    fi
  fi
done
echo "kills: $kills ($midop during an operation, $ineffect of them during an effect); completed operations: $completed," \
  "recovered: $((completed - lostops)), lost: $lostops"
echo "documents: exact $exact, ahead $ahead (the running operation had completed), lost $lost," \
  "corrupt $corrupt"
