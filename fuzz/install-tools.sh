#!/usr/bin/env bash
# Installs what the fuzz targets need from Debian's packages: clang (the compiler with libFuzzer's
# instrumentation) and libclang-rt-14-dev (the libFuzzer, AddressSanitizer and UBSan runtimes).
# Does nothing when both are there, so it is cheap to call before every fuzz run.
set -euo pipefail

packages=(clang libclang-rt-14-dev)

is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

missing=()
for package in "${packages[@]}"; do
  is_installed "$package" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
echo "installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  --no-install-recommends "${missing[@]}"
