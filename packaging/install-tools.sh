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

bash "$(dirname "${BASH_SOURCE[0]}")/apt-install.sh" install-tools "${missing[@]}"
