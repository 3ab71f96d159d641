#!/usr/bin/env bash
# The compiler launcher of the test programs when QS_TEST_CXX names another
# compiler than the build's (CI gives clang++: its -O0 compile of a test
# program takes about two thirds of GCC's CPU time). The modules, the code
# under test, stay with the build's compiler; the two share libstdc++ and
# the C++ ABI, so the test programs link against them as they are.
#
#   test_compiler.sh <test compiler> <ccache or -> <build's compiler> <argument>...
#
# GCC's own options are left out; the test programs' precompiled header is
# made with its templates instantiated once (what CMake asks of clang
# itself), and clang finds it under the name CMake gives GCC's (.gch). That
# header is compiled without ccache: clang records the header's absolute
# path in it, which the cache's key (the same for every clone's folder)
# leaves out, so a cached one could name a file of another folder.
set -euo pipefail
compiler=$1
cache=$2
shift 3
args=()
for a in "$@"; do
  case $a in
    --param=ggc-min-heapsize=*) ;;
    -Winvalid-pch) ;;
    c++-header)
      args+=("$a" -fpch-instantiate-templates -Xclang -fno-pch-timestamp)
      cache=-
      ;;
    *) args+=("$a") ;;
  esac
done
if [ "$cache" = - ]; then exec "$compiler" "${args[@]}"; fi
exec "$cache" "$compiler" "${args[@]}"
