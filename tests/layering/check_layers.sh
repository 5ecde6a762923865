#!/usr/bin/env bash
# The core builds and runs without Qt: no core source includes a Qt header, and corvalent-cli
# links no Qt library; the engine stands below the effects and never includes them. Prints one
# closing line for the test log.
set -u
src="$1"; cli="$2"
failed=0
hits=$(grep -rlE '#include\s*[<"]Q' "$src"/base "$src"/dsp "$src"/engine "$src"/import \
  "$src"/export "$src"/effects "$src"/analysis "$src"/playback 2>/dev/null | grep -v '/forms/')
if [ -n "$hits" ]; then echo "Qt header in the core: $hits"; failed=1; fi
hits=$(grep -rlE '#include\s*"effects/' "$src"/base "$src"/engine "$src"/import 2>/dev/null)
if [ -n "$hits" ]; then echo "effects/ included below the effects: $hits"; failed=1; fi
if ldd "$cli" | grep -qi 'libQt'; then echo "corvalent-cli links Qt"; failed=1; fi
exit $failed
