#!/usr/bin/env bash
# The main job: the reference host loads the registered runtime and shows what it finds.
set -uo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
export OSMIRA_REGISTRY_DIR="$BUILD/registry"
HOST="$BUILD/bin/osmira-host"
if [ ! -x "$HOST" ]; then
  echo "The reference host is not built yet; the registry holds:"
  "$BUILD/bin/osreg" dump HKLM
  exit 0
fi
"$HOST" --runtime "$BUILD/runtime/Osmira4.so" list
status=$?
if [ $status -ne 0 ]; then
  echo "The runtime did not start (see above). Built modules:" >&2
  (cd "$BUILD/runtime" && find . -name '*.so' | sort) >&2
fi
exit $status
