#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test: once in a normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer, once
# under ThreadSanitizer; then a short fuzzing pass beside the Debian package.
set -euo pipefail
# A step that fails ends the run: what still runs behind it goes too.
trap 'jobs -p | xargs -r kill 2>/dev/null || true' EXIT
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

jobs=$(nproc)
# Half the tests wait on sound played in real time: twice as many at once as
# there are processors keeps the processors busy.
test_jobs=$((2 * jobs))
# A test that hangs fails with its name instead of holding the run up: the
# longest (a VITAL waiting out another station's slot on a sound server)
# takes a few minutes under the sanitizers.
test_timeout=900
# Line tables are all a failure's stack trace needs; full debugging
# information was a third of each build's time, and the build is done three
# times over.
lines_only=-g1
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0

# Each build after the first compiles while the tests of the one before
# run: those mostly wait on sound played in real time, and the processors
# would idle. The builds run at a lower priority, so that the tests keep
# theirs (they hold on a busy machine either way: a send is exact, or said
# disturbed). A build's output goes to its log, shown if it fails.
background_build() {
  local log=$1
  shift
  (
    renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
    "$@"
  ) >"$log" 2>&1 &
  background=$!
}
wait_build() {
  if ! wait "$background"; then
    cat "$1"
    echo "build failed: $1"
    exit 1
  fi
  tail -n 1 "$1"
}
tsan_build() {
  # Only what starts threads (the tests labelled « threads », the programs
  # their command-line tests run): the single-threaded tests are checked by
  # the two other passes, and building them once more cost a minute.
  cmake -S . -B build-tsan -G Ninja -DNAVTEX_WERROR=ON -DNAVTEX_TSAN=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="$lines_only" >/dev/null
  cmake --build build-tsan --target threaded_tests journal_tests station_tests device_tests cli_tests audio_tests \
    window_tests messages_window_tests receiver_window_tests
}
fuzz_build() {
  # Only the fuzzers and what they link: the programs were built three times.
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNAVTEX_WERROR=ON -DNAVTEX_FUZZ=ON -DNAVTEX_SANITIZE=ON \
    -DNAVTEX_GUI=OFF -DNAVTEX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $lines_only -DNDEBUG" >/dev/null
  cmake --build build-fuzz --target receiver_fuzz text_fuzz demodulator_fuzz demodulator_seeds
}
mkdir -p build-logs

echo "== build"
scripts/build.sh build -DNAVTEX_TESTS=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $lines_only -DNDEBUG"

echo "== tests (the build under AddressSanitizer and UndefinedBehaviorSanitizer beside them)"
background_build build-logs/sanitize.log scripts/build.sh build-sanitize -DNAVTEX_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$lines_only"
ctest --test-dir build --output-on-failure --timeout "$test_timeout" -j "$test_jobs"
wait_build build-logs/sanitize.log

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer (the build under ThreadSanitizer beside them)"
background_build build-logs/tsan.log tsan_build
ctest --test-dir build-sanitize --output-on-failure --timeout "$test_timeout" -j "$test_jobs"
wait_build build-logs/tsan.log

echo "== tests under ThreadSanitizer (the fuzzers' build beside them)"
background_build build-logs/fuzz.log fuzz_build
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure --timeout "$test_timeout" -j "$test_jobs" -L threads
wait_build build-logs/fuzz.log

echo "== fuzzing (libFuzzer, with the sanitizers) and the package, side by side"
# The three fuzzers run at once, each for its time, while the package is
# made and checked: none waits on another.
fuzzers=()
for target in receiver text demodulator; do
  mkdir -p build-fuzz/corpus-$target
  # Sound needs room: a whole short emission at 4 000 Hz, 8 s, is 64 KiB;
  # and real emissions to start from, or no input ever holds a phasing.
  max_len=4096
  if [ "$target" = demodulator ]; then
    max_len=65536
    build-fuzz/fuzz/demodulator_seeds build-fuzz/corpus-$target
  fi
  build-fuzz/fuzz/${target}_fuzz -max_total_time=30 -timeout=5 -max_len=$max_len -print_final_stats=1 \
    build-fuzz/corpus-$target >build-logs/fuzz-$target.log 2>&1 &
  fuzzers+=("$target:$!")
done

echo "== package"
# CPack packages the normal build above: its install rules take the
# programs and never the tests, so the package holds the same files as one
# from scripts/package.sh, whose build of its own (Debian's flags, no tests)
# would cost one more build of everything. Then its contents are checked.
missing=()
for tool in scdoc dpkg-shlibdeps dpkg-deb; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -eq 0 ]; then
  scripts/package.sh --from build
  bash tests/package_test.sh build/navtex-station_*.deb
else
  echo "package: skipped, ${missing[*]} missing (bash scripts/install-deps.sh --tests installs them)"
fi

fuzz_failed=0
for fuzzer in "${fuzzers[@]}"; do
  target=${fuzzer%%:*}
  if wait "${fuzzer#*:}"; then
    echo "-- $target"
    tail -n 4 "build-logs/fuzz-$target.log"
  else
    cat "build-logs/fuzz-$target.log"
    echo "fuzzing: $target failed"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" -eq 0 ] || exit 1
echo "fuzzing: no crash, no hang"
