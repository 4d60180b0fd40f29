#!/usr/bin/env bash
# Every C++ source and header of the tree is laid out as .clang-format says.
# Usage: format_test.sh SOURCE_DIR
set -euo pipefail
top=$1
skip() { echo "SKIP: $*"; exit 77; }

command -v clang-format >/dev/null || skip "clang-format is not installed (tools/setup installs it)"
# The layout is that of Debian 12's clang-format 14; another version breaks some lines elsewhere.
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
[ "$version" = 14 ] || skip "clang-format $version is not the version 14 the tree is laid out by"

cd "$top"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files only: whatever a build or an editor leaves beside them is not the tree's.
    mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
    mapfile -d '' files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no C++ files found under $top" >&2; exit 1; }
if ! clang-format --dry-run -Werror --style=file "${files[@]}"; then
    echo "FAIL: the files above are not laid out as .clang-format says; clang-format -i fixes them" >&2
    exit 1
fi
echo "${#files[@]} files laid out as .clang-format says"
