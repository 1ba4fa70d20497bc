#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, when missing. Run as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev libcrypto++-dev zlib1g-dev libminizip-dev picojson-dev
  libboost-filesystem-dev libboost-thread-dev libboost-regex-dev libboost-date-time-dev libboost-chrono-dev
  libboost-program-options-dev libboost-dev
  zip openssl python3
  libsoxr-dev festlex-cmu
  libsndfile1-dev  # the reference host writes WAV files
  wspanish  # tests: the Spanish word list /usr/share/dict/spanish
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
