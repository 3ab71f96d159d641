#!/usr/bin/env bash
# Fails when a C++ line changed since the commit in .ci/format-base is not
# in the code's format (.clang-format), printing the change that would fix
# it. Only changed lines are held to it: existing files are not reformatted
# wholesale. The command the failure prints formats them (limited to C++ files:
# git clang-format would otherwise reformat the pages' JavaScript and JSON).
set -euo pipefail
cd "$(dirname "$0")/.."
base=$(cat .ci/format-base)
if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "format check: the base commit $base is not in this clone (shallow?); not checked"
  exit 0
fi
scope=(--extensions c,cc,cpp,h,hpp "$base" -- src tests bench fuzz tools)
out=$(git-clang-format-14 --binary clang-format-14 --diff "${scope[@]}")
case "$out" in
  "" | "no modified files to format" | "clang-format did not modify any files")
    echo "format check: the lines changed since ${base:0:12} are formatted"
    ;;
  *)
    echo "$out"
    echo "format check: the lines above are not in the code's format; run: git clang-format-14 --binary clang-format-14 ${scope[*]}"
    exit 1
    ;;
esac
