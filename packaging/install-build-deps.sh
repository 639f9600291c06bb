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

bash "$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" install-build-deps "${missing[@]}"
