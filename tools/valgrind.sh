#!/usr/bin/env bash
# Runs the test suite under valgrind's memcheck against the package built
# into build/valgrind/lib (R's flags include debugging information),
# valgrind itself installed from Debian when missing. Fails on an invalid read or write, a use of
# uninitialised memory, or a definite leak, in a stack that passes through
# the package's code; the full log is build/valgrind/memcheck.log.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v valgrind >/dev/null 2>&1; then
  [ "$(id -u)" = 0 ] || { echo "valgrind is missing; install it as root" >&2; exit 1; }
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind
fi

out=$PWD/build/valgrind
lib=$out/lib
mkdir -p "$lib" build/deps
log=$out/memcheck.log
export R_LIBS=$lib:$PWD/build/deps${R_LIBS:+:$R_LIBS}
MAKEFLAGS=-j$(nproc) R CMD INSTALL --preclean --no-multiarch --library="$lib" . > "$out/install.log" 2>&1 ||
  { cat "$out/install.log"; exit 1; }

# The fuzz test runs its calls in child processes, which memcheck does not
# follow; it is left to make fuzz and make sanitize.
status=0
TEST_EXCLUDE=fuzz R -d "valgrind --tool=memcheck --leak-check=full \
  --errors-for-leak-kinds=definite --track-origins=yes --num-callers=40 \
  --log-file=$log" --no-save --no-restore -f tools/run-tests.R > "$out/tests.log" 2>&1 || status=$?
tail -n 3 "$out/tests.log"
grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:" "$log" || true
Rscript tools/valgrind-report.R "$log"
[ "$status" = 0 ] || { echo "test run failed: see $out/tests.log" >&2; exit 1; }
