#!/usr/bin/env bash
# Draws docs/example-map.png, the picture of the bundled example that the README shows: gridcheck
# --map on examples/periods-latlon.csv, in a scratch directory holding the example's monthly
# files. `make docs` runs it; run it again whenever the pictures or the example change.
#
# Usage: bash docs/draw-example-map.sh PATH-TO-GRIDCHECK
set -euo pipefail

if [[ $# -ne 1 || ! -x $1 ]]; then
  echo "usage: $0 PATH-TO-GRIDCHECK (build it first: make build)" >&2
  exit 2
fi
checker=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
picture=$repo/docs/example-map.png

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gridexposure-docs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$repo"/examples/monthly/*.csv "$repo"/examples/periods-latlon.csv "$scratch"/
status=0
(cd "$scratch" && "$checker" --map map.png < periods-latlon.csv > audit.csv 2> summary.txt) ||
  status=$?
# Status 1 only says the run would stop or fail on the example: the picture is drawn all the same.
if [[ $status -ge 2 || ! -s $scratch/map.png ]]; then
  echo "$0: gridcheck ended with status $status:" >&2
  cat "$scratch/summary.txt" >&2
  exit 1
fi
cp "$scratch/map.png" "$picture"
echo "wrote $picture ($(wc -c < "$picture") bytes)"
