#!/usr/bin/env bash
# Makes sure the Debian packages veldor builds and tests with are installed: installs what is
# missing with apt-get when run as root, otherwise stops and prints the exact line to run.
# Usage: scripts/ensure-deps.sh [extra-package ...]
set -euo pipefail

packages=(cmake g++ make libncurses-dev libgtest-dev libicu-dev nlohmann-json3-dev tmux "$@")
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  echo "veldor: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "veldor: these packages are missing: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
