#!/usr/bin/env bash
# The main job: the reference host loads the registered runtime and shows what it finds.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
export OSMIRA_REGISTRY_DIR="$BUILD/registry"
HOST="$BUILD/bin/osmira-host"
if [ ! -x "$HOST" ]; then
  echo "The reference host is not built yet; the registry holds:"
  "$BUILD/bin/osreg" dump HKLM
  exit 0
fi
exec "$HOST" --runtime "$BUILD/runtime/Osmira4.so" list
