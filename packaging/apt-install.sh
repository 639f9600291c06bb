#!/usr/bin/env bash
# Installs Debian packages with apt-get, through sudo when not run as root; the project's install
# scripts call it with the packages they found missing. Says what it installs, prefixed by NAME.
#
# Usage: packaging/apt-install.sh NAME PACKAGE...
set -euo pipefail

name=$1
shift
if ! command -v apt-get >/dev/null 2>&1; then
  echo "$name: missing $*, and apt-get is not available to install them" >&2
  exit 1
fi
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "$name: missing $*; run as root or install sudo" >&2
    exit 1
  }
  as_root=(sudo)
fi

echo "$name: installing $*"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
