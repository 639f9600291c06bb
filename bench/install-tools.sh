#!/usr/bin/env bash
# Installs the two tools the whole-run benchmark needs, from Debian's packages, when missing:
# hyperfine (repeated timed runs, median) and GNU time (/usr/bin/time -v, peak resident memory).
# Does nothing, quickly, when both are present; uses sudo only when not running as root.
set -euo pipefail

missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

echo "installing ${missing[*]} from Debian's packages" >&2
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may not know the packages yet; try the install first, update only if it fails.
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; then
  "${as_root[@]}" apt-get update >/dev/null
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
