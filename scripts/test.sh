#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the interface's unit tests, the back end's unit and integration tests, the
# end-to-end tests of the real window under Xvfb, and the engine's tests once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, built by GCC and by clang.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh
source scripts/node-path.sh  # after install-deps.sh, which may have just installed it
scripts/build.sh build

echo "== interface unit tests"
(cd ui && npm test)

echo "== back end unit and integration tests"
(cd build && ctest --output-on-failure -j "$jobs" -LE e2e)

# The window tests drive a real web engine under Xvfb; a run that fails is run once
# more, so that a slow moment of the machine does not fail the whole suite (a real
# fault fails both runs).
echo "== end-to-end tests in the real window"
(cd build && ctest --output-on-failure -L e2e --repeat until-pass:2)

# The engine's tests once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# built by GCC and by clang: the two compilers lay out objects and temporaries
# differently, so each shows faults that the other hides.
sanitized_engine_tests() {
  local build_dir=$1 asan_options=$2
  shift 2
  cmake -S . -B "$build_dir" -G Ninja -DVELOXA_WERROR=ON -DVELOXA_SANITIZE=ON -DVELOXA_BUILD_DESKTOP=OFF \
    -DVELOXA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "$@"
  cmake --build "$build_dir" -j "$jobs"
  (cd "$build_dir" && ASAN_OPTIONS=$asan_options UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -L engine)
}

echo "== engine tests under AddressSanitizer + UndefinedBehaviorSanitizer (GCC)"
sanitized_engine_tests build-asan detect_leaks=1

echo "== engine tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang)"
sanitized_engine_tests build-clang-asan detect_leaks=1:detect_stack_use_after_return=1 -DCMAKE_CXX_COMPILER=clang++
