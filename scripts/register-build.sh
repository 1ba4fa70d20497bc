#!/usr/bin/env bash
# Registers a build: writes its runtime folder and its modules into a registry kept
# inside the build tree (build/registry), so the build runs without installing anything.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
export OSMIRA_REGISTRY_DIR="$BUILD/registry"
mkdir -p "$OSMIRA_REGISTRY_DIR"
REG="$BUILD/bin/osreg"
COMMON='HKLM\SOFTWARE\CantavisApi4\COMMON'
"$REG" write "$COMMON" ROOT_PATH "$BUILD/runtime/"
# One LANGUAGE subkey per lyric language whose module was built.
register_language() {  # id r2er-path udm-path
  local key="$COMMON\\LANGUAGE\\$1"
  if [ -f "$BUILD/runtime/$2" ]; then "$REG" write "$key" r2er "$2"; fi
  if [ -n "${3:-}" ] && [ -f "$BUILD/runtime/$3" ]; then "$REG" write "$key" udm "$3"; fi
}
# Language ids: 0 Japanese, 1 English, 2 Spanish (3 is Catalan, which has no lyric module),
# 4 Korean, 5 Mandarin.
register_language 0 r2er/cx_z2av4_JPN.so
register_language 1 r2er/cx_z2av4_ENG.so udm/cx_udm4_ENG.so
register_language 2 r2er/cx_z2av4_ESP.so
register_language 4 r2er/cx_z2av4_KOR.so
register_language 5 r2er/cx_z2av4_CHS.so
# A voice installation for the build: the project's synthetic singer, its UVoice
# definition and the expression library, below the runtime folder.
"$BUILD/bin/voicelib_builder" "$BUILD/runtime"
echo "Registered $BUILD/runtime in $OSMIRA_REGISTRY_DIR"
