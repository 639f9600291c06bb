#!/usr/bin/env bash
# Installs the tools that the manual-page lint and the Debian package need, when they are missing:
# mandoc (mandoc -Tlint), groff (groff -ww), man-db (man -l, as lintian reads pages), lintian,
# and dpkg-dev (dpkg-shlibdeps, which works out the package's Depends). When every tool is there
# it does nothing and touches no package list, so `make check` can call it on every run.
#
# Installs with apt-get, through sudo when not run as root. Usage: packaging/install-tools.sh
set -euo pipefail

# Command that shows the tool is there, and the Debian package that brings it.
tools=(
  "mandoc:mandoc"
  "groff:groff"
  "man:man-db"
  "lintian:lintian"
  "dpkg-shlibdeps:dpkg-dev"
  "dpkg-deb:dpkg"
  "gzip:gzip"
)

missing=()
for tool in "${tools[@]}"; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-tools: missing ${missing[*]}, and apt-get is not available to install them" >&2
  exit 1
fi
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "install-tools: missing ${missing[*]}; run as root or install sudo" >&2
    exit 1
  }
  as_root=(sudo)
fi

echo "install-tools: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
