#!/usr/bin/env bash
# Checks the Debian package of a build directory: its name, its control fields, its contents
# against what cmake/packaging.cmake says it must hold, the installed tools and manual pages
# (unpacked into a scratch directory, never installed), and lintian: an error fails the check,
# warnings are shown.
#
# Usage: packaging/check-package.sh [BUILD-DIR]   (default: build)
set -euo pipefail

build_dir=${1:-build}
facts=$build_dir/packaging/package.env
[[ -f $facts ]] || { echo "check-package: $facts is missing: configure $build_dir first" >&2; exit 1; }
# shellcheck source=/dev/null
source "$facts"

failures=0
fail() {
  echo "check-package: $*" >&2
  failures=$((failures + 1))
}

architecture=$(dpkg --print-architecture)
deb=$build_dir/${package_name}_${package_version}_${architecture}.deb
[[ -f $deb ]] || { echo "check-package: $deb is missing: run make package" >&2; exit 1; }
echo "checking $deb"

# --- Control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == "$package_name" ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$package_version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == "$architecture" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == "$package_section" ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == "$package_maintainer" ]] || fail "Maintainer is '$(field Maintainer)'"
depends=$(field Depends)
# The package names of Depends, without versions: "libc6 libgcc-s1 libstdc++6".
depends_names=" $(tr ',' '\n' <<<"$depends" | awk '{print $1}' | xargs) "
for runtime in libc6 libstdc++6; do
  [[ $depends_names == *" $runtime "* ]] || fail "Depends '$depends' lacks $runtime"
done
description=$(field Description)
[[ $(wc -l <<<"$description") -ge 3 ]] || fail "Description has no long part"

# --- Contents ---
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in $package_files; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
shipped_tools=$(grep -E '^\./usr/bin/.' <<<"$contents" | sed 's|^\./usr/bin/||' | sort | xargs)
[[ $shipped_tools == "$(xargs -n1 <<<"$package_tools" | sort | xargs)" ]] ||
  fail "usr/bin holds '$shipped_tools', the build has '$package_tools'"
grep -q '^\./usr/share/doc/gridexposure/examples/.' <<<"$contents" ||
  fail "the examples directory is empty"
if grep -vE '^\./($|usr/($|bin/|share/($|man/|doc/)))' <<<"$contents"; then
  fail "files outside usr/bin, usr/share/man and usr/share/doc (listed above)"
fi

# --- The unpacked tools and pages ---
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr
for tool in $package_tools; do
  [[ -x $usr/bin/$tool ]] || fail "usr/bin/$tool is not executable"
  page=$usr/share/man/man1/$tool.1.gz
  [[ -f $page ]] || { fail "$tool has no manual page"; continue; }
  zcat "$page" | grep -q "^\.TH .*\"$package_name $package_version\"" ||
    fail "the manual page of $tool does not carry version $package_version"
  if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man -l "$page" 2>&1 | grep -q '^NAME' || fail "man cannot show $page"
  fi
done
for tool in gridproj gridcheck; do
  [[ $("$usr/bin/$tool" --version) == "$tool $package_version" ]] ||
    fail "$tool --version says '$("$usr/bin/$tool" --version)'"
done

# Shared libraries (the NEEDED entries of each tool): gridexposure and gridproj need the C and C++
# runtimes only; gridcheck needs Cairo besides (and may need fontconfig) for its pictures, and
# Depends must name Cairo's runtime package (shlibdeps finds it from the NEEDED entry).
standard_libraries=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 "
picture_libraries="libcairo.so.2 libfontconfig.so.1 "
needed_by() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
for tool in $package_tools; do
  allowed=$standard_libraries
  [[ $tool == gridcheck ]] && allowed+=$picture_libraries
  for library in $(needed_by "$usr/bin/$tool"); do
    [[ $allowed == *" $library "* ]] || fail "$tool needs $library, which it must not"
  done
  if [[ $tool == gridcheck ]] && ! needed_by "$usr/bin/$tool" | grep -qx 'libcairo\.so\.2'; then
    fail "gridcheck does not link libcairo.so.2"
  fi
  if needed_by "$usr/bin/$tool" | grep -qx 'libcairo\.so\.2' &&
    [[ $depends_names != *" libcairo2 "* ]]; then
    fail "$tool links libcairo.so.2 but Depends '$depends' lacks libcairo2"
  fi
done

# The bundled example, run by the packaged tool from a scratch directory.
examples=$usr/share/doc/$package_name/examples
run_dir=$scratch/run
mkdir "$run_dir"
cp "$examples"/monthly/*.csv "$examples"/periods-latlon.csv "$run_dir"/
status=0
(cd "$run_dir" && "$usr/bin/gridexposure" < periods-latlon.csv > averages.txt 2> errors.txt) ||
  status=$?
placed=$(grep -c '^ *[0-9][0-9]*, *[0-9]*, *[0-9]*,' "$run_dir/averages.txt" || true)
if [[ $status -ne 0 || -s $run_dir/errors.txt || $placed -eq 0 ]]; then
  fail "the packaged gridexposure ran the example with status $status and $placed records placed"
  cat "$run_dir/errors.txt" >&2
fi

# The packaged gridcheck draws the example's map with the Cairo runtime that Depends names.
if [[ " $package_tools " == *" gridcheck "* ]]; then
  status=0
  (cd "$run_dir" && "$usr/bin/gridcheck" --map map.png < periods-latlon.csv > audit.csv \
    2> summary.txt) || status=$?
  if [[ $status -ne 0 || $(head -c 8 "$run_dir/map.png" 2>/dev/null | od -An -tx1 | tr -d ' ') != \
    89504e470d0a1a0a ]]; then
    fail "the packaged gridcheck drew no map of the example (status $status)"
    cat "$run_dir/summary.txt" >&2
  fi
fi

# --- lintian ---
if command -v lintian >/dev/null 2>&1; then
  # CI and the developers' machines run as root, which lintian only advises against.
  lintian_output=$(lintian --fail-on none --display-info "$deb" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
  [[ -n $lintian_output ]] && echo "lintian:" && sed 's/^/  /' <<<"$lintian_output"
  if grep -q '^E: ' <<<"$lintian_output"; then fail "lintian reports errors"; fi
else
  fail "lintian is not installed (see packaging/install-tools.sh)"
fi

if [[ $failures -ne 0 ]]; then
  echo "check-package: $failures problems in $deb" >&2
  exit 1
fi
echo "package check passed: $deb ($(wc -l <<<"$contents") entries, Depends: $depends)"
