# Sourced by the package tests: builds the Debian package of the build tree into a directory of the test's
# own, so that a test never meets a package a user built. Sourcing it gives the test its scratch directory
# ($scratch, removed however the test ends) and fail.
# Usage: make_deb BUILD_DIR VERSION; sets $deb to the package made.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

make_deb() {
  local build=$1 version=$2
  if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack failed"
  fi
  deb=$scratch/out/zorvant_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$scratch/out")"
}
