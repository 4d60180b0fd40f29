#!/usr/bin/env bash
# Runs lintian on the Debian package of the build tree, as a distribution's archive would: any error or
# warning fails the test, and so does any hint that a program lacks the distribution's hardening.
# Usage: lintian_test.sh BUILD_DIR VERSION BUILD_TYPE
set -euo pipefail
build=$1 version=$2 type=$3

case $type in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "SKIP: a $type build is not hardened (fortification needs the optimiser): build RelWithDebInfo"; exit 77 ;;
esac

for tool in cpack dpkg lintian; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (tools/setup installs it)"; exit 77; }
done

. "$(dirname "$0")/make_deb.sh"
make_deb "$build" "$version"

# Its exit status says only whether errors were found (1) or lintian itself failed (above 1): the hints
# are read instead. Overridden hints are shown with their reasons, and do not count.
status=0
lintian -EvIL +pedantic --show-overrides "$deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err" || status=$?
cat "$scratch/lintian.out"
[ "$status" -le 1 ] || fail "lintian failed with status $status: $(cat "$scratch/lintian.err")"
# An override that matches nothing any more gives a reason that no longer holds: it goes.
bad=$(grep -E '^[EW]: |^I: [^ ]+ (hardening-|unused-override )' "$scratch/lintian.out" || true)
[ -z "$bad" ] || fail "lintian: $bad"
echo "PASS: lintian -EvIL +pedantic $(basename "$deb"): no errors, no warnings, no hardening hints, no unused overrides"
