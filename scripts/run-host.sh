#!/usr/bin/env bash
# The main job: the reference host loads the registered runtime and shows what it finds.
# Exits 0 only when the host started the runtime, converted every lyric line and rendered
# the example score.
set -uo pipefail
# The build folder is checked before anything is made: every folder made below is inside it.
if [ $# -gt 1 ]; then
  echo "run-host.sh: one build folder at most, not $# arguments (usage: run-host.sh [BUILD], default build)" >&2
  exit 2
fi
GIVEN=${1-build}
if [ -z "$GIVEN" ] || [ ! -d "$GIVEN" ]; then
  echo "run-host.sh: '$GIVEN' is not a folder; name the build folder that 'make run' makes (default build)" >&2
  exit 1
fi
if ! BUILD=$(CDPATH='' cd -- "$GIVEN" && pwd) || [ -z "$BUILD" ]; then
  echo "run-host.sh: cannot enter the build folder '$GIVEN'" >&2
  exit 1
fi
HOST="$BUILD/bin/osmira-host"
RUNTIME="$BUILD/runtime/Osmira4.so"
if [ ! -x "$HOST" ] || [ ! -f "$RUNTIME" ] || [ ! -d "$BUILD/registry" ]; then
  echo "run-host.sh: $BUILD holds no registered build (bin/osmira-host, runtime/Osmira4.so and registry/ are made by 'make run')" >&2
  exit 1
fi
export OSMIRA_REGISTRY_DIR="$BUILD/registry"
# Per-user data (user dictionaries) stays inside the build tree too.
export XDG_DATA_HOME="$BUILD/home/data"
export XDG_DOCUMENTS_DIR="$BUILD/home/Documents"
mkdir -p "$XDG_DATA_HOME" "$XDG_DOCUMENTS_DIR"
if ! "$HOST" --runtime "$RUNTIME" list; then
  echo "The runtime did not start (see above). Built modules:" >&2
  (cd "$BUILD/runtime" 2>/dev/null && find . -name '*.so' | sort) >&2 || echo "  none ($BUILD/runtime is missing)" >&2
  exit 1
fi
status=0
convert() {
  echo
  if ! "$HOST" --runtime "$RUNTIME" convert "$1" "$2"; then
    echo "Converting \"$2\" (language $1) failed (see above)." >&2
    status=1
  fi
}
convert 0 "さくら さくら"
convert 1 "hello little star"
convert 5 "ni hao ㄓㄨㄥ quan"
convert 4 "학교 국물 좋아"
convert 2 "la guerra de la casa"
# The main job: the example score sung by the synthetic singer into a WAV file.
echo
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
if ! "$HOST" --runtime "$RUNTIME" render "$SOURCE/tools/host/example.score" "$BUILD/example.wav"; then
  echo "The example score was not sung into $BUILD/example.wav (see above)." >&2
  status=1
fi
exit $status
