#!/usr/bin/env bash
# Runs the test suite under valgrind's memcheck against the package built
# into build/valgrind/lib (R's flags include debugging information),
# valgrind itself found on the PATH. Fails when a test
# fails, or on an invalid read or write, a use of uninitialised memory, or
# a definite leak, in a stack that passes through the package's code; the
# logs are build/valgrind/memcheck-<test file>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v valgrind >/dev/null 2>&1 || {
  echo "valgrind is missing: install it (Debian, Ubuntu: sudo apt-get install valgrind)" >&2
  exit 1
}

out=$PWD/build/valgrind
lib=$out/lib
mkdir -p "$lib" build/deps
export R_LIBS=$lib:$PWD/build/deps${R_LIBS:+:$R_LIBS}
# memcheck's reports name source lines: the library keeps its symbols.
export VARNHOLT_KEEP_SYMBOLS=1
MAKEFLAGS=-j${JOBS:-2} R CMD INSTALL --preclean --no-multiarch --library="$lib" . > "$out/install.log" 2>&1 ||
  { cat "$out/install.log"; exit 1; }

# One memcheck process per test file, JOBS of them at a time: under
# memcheck the suite runs tens of times slower, too slow for one process.
# The fuzz test (tools/fuzz) runs its calls in child processes, which
# memcheck does not follow; it is left to make fuzz and make sanitize.
jobs=${JOBS:-2}
rm -f "$out"/memcheck-*.log "$out"/tests-*.log "$out/failed"
export out
run_file() {
  TEST_FILTER="^$1\$" R -d "valgrind --tool=memcheck --leak-check=full \
    --errors-for-leak-kinds=definite --track-origins=yes --num-callers=40 \
    --log-file=$out/memcheck-$1.log" --no-save --no-restore \
    -f tools/run-tests.R > "$out/tests-$1.log" 2>&1 || echo "$1" >> "$out/failed"
  echo "$1: $(grep -E '^[0-9]+ passed, [0-9]+ failed' "$out/tests-$1.log" | tail -n 1)"
}
export -f run_file
ls tests/testthat/test-*.R | sed 's|.*/test-||; s|\.R$||' |
  xargs -P "$jobs" -I{} bash -c 'run_file {}'
grep -hE "ERROR SUMMARY|definitely lost:" "$out"/memcheck-*.log | sed 's/^==[0-9]*== *//' |
  sort | uniq -c || true
Rscript tools/valgrind-report.R "$out"/memcheck-*.log
[ ! -s "$out/failed" ] || {
  echo "test files that failed under memcheck: $(tr '\n' ' ' < "$out/failed")(see $out/tests-*.log)" >&2
  exit 1
}
