#!/usr/bin/env bash
# Builds the package with GCC's AddressSanitizer and UndefinedBehaviorSanitizer
# into build/sanitize/lib and runs the whole test suite and the fuzz test
# (tools/fuzz) against it. The tests' own native files (compiled by
# Rcpp::sourceCpp) get the same flags. Fails on any sanitizer report or
# failed test; the logs are build/sanitize/tests.log and fuzz.log.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$PWD/build/sanitize
lib=$out/lib
mkdir -p "$lib" build/deps
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cat > "$out/Makevars" <<MAKEVARS
CFLAGS = $flags
CXXFLAGS = $flags
CXX11FLAGS = $flags
CXX14FLAGS = $flags
CXX17FLAGS = $flags
LDFLAGS = -fsanitize=address,undefined
MAKEVARS

asan=$(gcc -print-file-name=libasan.so)
[ -f "$asan" ] || { echo "GCC's libasan is missing" >&2; exit 1; }

export R_MAKEVARS_USER=$out/Makevars
# The sanitizers' reports name source lines: the library keeps its symbols.
export VARNHOLT_KEEP_SYMBOLS=1
export R_LIBS=$lib:$PWD/build/deps${R_LIBS:+:$R_LIBS}
# R CMD INSTALL --preclean cleans the top folder of src/ only.
rm -f src/*/*.o
MAKEFLAGS=-j${JOBS:-2} R CMD INSTALL --preclean --no-multiarch --no-test-load --library="$lib" . > "$out/install.log" 2>&1 ||
  { cat "$out/install.log"; exit 1; }

# The runtime is preloaded into R only: each R process takes it out of the
# environment of the tools it starts (make, the compiler), and hands it to
# the child R processes of the fuzz test through VARNHOLT_CHILD_PRELOAD.
cat > "$out/Rprofile" <<'PROFILE'
local({
  preload <- Sys.getenv("LD_PRELOAD")
  if (nzchar(preload)) {
    Sys.setenv(VARNHOLT_CHILD_PRELOAD = preload)
    Sys.unsetenv("LD_PRELOAD")
  }
})
PROFILE
export R_PROFILE_USER=$out/Rprofile

# R leaks by design at exit, so leak detection is off; an allocation too
# large to make returns NULL, as R's own allocator expects (the suite asks
# for one on purpose); every other report ends the process with an error.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sanitized_run() {
  local log=$out/$1.log status=0
  TEST_DIR=$2 LD_PRELOAD=$asan Rscript tools/run-tests.R > "$log" 2>&1 || status=$?
  tail -n 3 "$log"
  if grep -E "ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer" "$log"; then
    echo "sanitizer report: see $log" >&2
    exit 1
  fi
  [ "$status" = 0 ] || { echo "test run failed: see $log" >&2; exit 1; }
}
sanitized_run tests tests/testthat
sanitized_run fuzz tools/fuzz
echo "sanitizers: no report"
