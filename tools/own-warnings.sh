#!/usr/bin/env bash
# Reads a build log made with -Wall -Wextra and fails on any warning located
# in the package's own sources. Rcpp's and cli's headers cast between
# function pointer types, which -Wextra reports inside those headers; those
# warnings are listed separately, since they are not the package's to fix (a
# pragma to silence them would itself be refused by R CMD check).
set -euo pipefail
log=$1
deps=$(Rscript -e 'cat(system.file("include", package = "Rcpp"), system.file("include", package = "RcppArmadillo"), system.file("include", package = "cli"), sep = "\n")')
all=$(grep "warning:" "$log" || true)
theirs=$(printf '%s\n' "$all" | grep -F "$deps" || true)
ours=$(printf '%s\n' "$all" | grep -v -F "$deps" | grep . || true)
if [ -n "$theirs" ]; then
  echo "warnings inside the dependencies' headers (not ours): $(printf '%s\n' "$theirs" | wc -l)"
fi
if [ -n "$ours" ]; then
  printf '%s\n' "$ours"
  exit 1
fi
echo "no compiler warnings in the package's own code"
