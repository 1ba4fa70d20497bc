#!/usr/bin/env bash
# The main job: the reference host loads the registered runtime and shows what it finds.
set -uo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
export OSMIRA_REGISTRY_DIR="$BUILD/registry"
# Per-user data (user dictionaries) stays inside the build tree too.
export XDG_DATA_HOME="$BUILD/home/data"
export XDG_DOCUMENTS_DIR="$BUILD/home/Documents"
mkdir -p "$XDG_DATA_HOME" "$XDG_DOCUMENTS_DIR"
HOST="$BUILD/bin/osmira-host"
if [ ! -x "$HOST" ]; then
  echo "The reference host is not built yet; the registry holds:"
  "$BUILD/bin/osreg" dump HKLM
  exit 0
fi
"$HOST" --runtime "$BUILD/runtime/Osmira4.so" list
status=$?
if [ $status -eq 0 ]; then
  echo
  "$HOST" --runtime "$BUILD/runtime/Osmira4.so" convert 0 "さくら さくら" || status=$?
  echo
  "$HOST" --runtime "$BUILD/runtime/Osmira4.so" convert 1 "hello little star" || status=$?
  echo
  "$HOST" --runtime "$BUILD/runtime/Osmira4.so" convert 5 "ni hao ㄓㄨㄥ quan" || status=$?
  echo
  "$HOST" --runtime "$BUILD/runtime/Osmira4.so" convert 4 "학교 국물 좋아" || status=$?
  echo
  "$HOST" --runtime "$BUILD/runtime/Osmira4.so" convert 2 "la guerra de la casa" || status=$?
  # The main job: the example score sung by the synthetic singer into a WAV file.
  echo
  SOURCE=$(cd "$(dirname "$0")/.." && pwd)
  "$HOST" --runtime "$BUILD/runtime/Osmira4.so" render "$SOURCE/tools/host/example.score" "$BUILD/example.wav" \
    || status=$?
fi
if [ $status -ne 0 ]; then
  echo "The runtime did not start (see above). Built modules:" >&2
  (cd "$BUILD/runtime" && find . -name '*.so' | sort) >&2
fi
exit $status
