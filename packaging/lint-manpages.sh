#!/usr/bin/env bash
# Lints manual pages and fails on any warning: mandoc -Tlint (warnings and worse) and groff -ww,
# whichever of them is installed (at least one must be), and man's own formatting warnings, read
# as lintian reads them, where man-db is installed.
#
# Usage: packaging/lint-manpages.sh PAGE...
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: lint-manpages.sh PAGE..." >&2; exit 2; }

has() { command -v "$1" >/dev/null 2>&1; }
if ! has mandoc && ! has groff; then
  echo "lint-manpages: neither mandoc nor groff is installed (see packaging/install-tools.sh)" >&2
  exit 1
fi

# Runs a checker whose only output is its messages; true when it succeeds and says nothing.
is_silent() {
  local messages
  if ! messages=$("$@" 2>&1) || [[ -n $messages ]]; then
    echo "${messages:-$1 failed on ${*: -1}}" >&2
    return 1
  fi
}

# man writes the formatted page to standard output; its warnings go to standard error.
formats_silently() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" >/dev/null
}

status=0
for page in "$@"; do
  if has mandoc; then is_silent mandoc -Tlint -W warning "$page" || status=1; fi
  if has groff; then is_silent groff -ww -z -man "$page" || status=1; fi
  if has man; then is_silent formats_silently "$page" || status=1; fi
done
if [[ $status -eq 0 ]]; then echo "manual pages: no warnings in $# pages"; fi
exit $status
