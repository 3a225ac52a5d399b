#!/usr/bin/env bash
# Makes sure the Debian packages veldor builds and tests with are installed: installs what is
# missing with apt-get when run as root, otherwise stops and prints the exact line to run. Then
# checks that every command our scripts run from those packages is there.
# Usage: scripts/ensure-deps.sh [extra-package ...]
set -euo pipefail

# What the build and the suite need: the compiler and build tools, the libraries with their
# headers, tmux for the terminal tests and python3 for the screen pictures.
packages=(cmake g++ make libncurses-dev libgtest-dev libicu-dev nlohmann-json3-dev tmux python3
  "$@")

# The commands our scripts and tests run, by the package that gives them; a package not named
# here (a library, bash-completion's scripts) is known by dpkg alone.
declare -A commands=(
  [cmake]="cmake ctest cpack" [g++]="g++ objdump" [make]=make [tmux]=tmux [python3]=python3
  [clang]="clang clang++" [clang-format]=clang-format [clang-tidy]="clang-tidy run-clang-tidy"
  [dpkg-dev]=dpkg-shlibdeps [file]=file [man-db]=man [systemd]=systemd-analyze
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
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
fi

absent=()
for package in "${packages[@]}"; do
  for command in ${commands[$package]:-}; do
    command -v "$command" >/dev/null || absent+=("$command (from $package)")
  done
done
if ((${#absent[@]} > 0)); then
  echo "veldor: these commands are not on PATH: ${absent[*]}" >&2
  exit 1
fi
