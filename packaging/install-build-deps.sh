#!/usr/bin/env bash
# Installs the Debian packages the build and its tests need beyond a compiler, CMake and
# GoogleTest, when any is missing: Cairo's development files (gridcheck draws its pictures with
# it), pkg-config (which CMake finds Cairo through), the DejaVu fonts the pictures' text is set in,
# and xmllint (the tests check the SVG output with it). When all are there it does nothing and
# touches no package list, so every configure can call it.
#
# Installs with apt-get, through sudo when not run as root. Usage: packaging/install-build-deps.sh
set -euo pipefail

packages=(libcairo2-dev pkg-config fonts-dejavu-core libxml2-utils)

is_installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}

missing=()
for package in "${packages[@]}"; do
  is_installed "$package" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-build-deps: missing ${missing[*]}, and apt-get is not available to install them" >&2
  exit 1
fi
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "install-build-deps: missing ${missing[*]}; run as root or install sudo" >&2
    exit 1
  }
  as_root=(sudo)
fi

echo "install-build-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
