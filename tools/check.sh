#!/usr/bin/env bash
# Builds the package tarball and runs R CMD check --as-cran on it in
# build/check. Passes when the check reports no error, no warning and no
# note other than the one on a new submission.
#
# It installs nothing: what the check needs and this machine lacks is
# reported with the command that installs it. Without pandoc (the vignette)
# or one of the R packages the package names in DESCRIPTION, the check
# cannot pass and does not start; without tidy it skips the validation of
# the HTML help, without qpdf the size check of PDF files (the package has
# none). The PDF manual is built only when this TeX installation can build
# one (it needs pdflatex and the fonts R's manual style asks for,
# inconsolata among them); otherwise the check runs with --no-manual.
#
# R CMD check runs make itself; it gets a make of its own with two jobs
# (JOBS), not the jobserver of a make that runs this script, and its tests
# keep to two cores (_R_CHECK_LIMIT_CORES_, which --as-cran sets).
set -euo pipefail
cd "$(dirname "$0")/.."
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
export MAKEFLAGS=-j${JOBS:-2}

missing_packages=$(Rscript -e '
fields <- read.dcf("DESCRIPTION", fields = c("Depends", "Imports", "LinkingTo", "Suggests"))
names <- unlist(lapply(strsplit(fields[!is.na(fields)], ","), function(entry) {
  sub("[[:space:]]*\\(.*$", "", trimws(entry))
}))
names <- setdiff(unique(names[nzchar(names)]), c("R", rownames(installed.packages(priority = "base"))))
cat(names[!vapply(names, requireNamespace, logical(1), quietly = TRUE)])
')
failed=0
if [ -n "$missing_packages" ]; then
  echo "R packages the check needs are missing: $missing_packages"
  echo "  install them with: make deps EXTRA_DEPS='$missing_packages'"
  failed=1
fi
if ! command -v pandoc >/dev/null 2>&1; then
  echo "pandoc, which builds the vignette, is missing"
  echo "  install it with: sudo apt-get install pandoc (Debian, Ubuntu), or see https://pandoc.org/installing.html"
  failed=1
fi
[ "$failed" = 0 ] || { echo "R CMD check not run"; exit 1; }
if ! command -v tidy >/dev/null 2>&1; then
  echo "tidy is missing: the HTML help is not validated (install it with: sudo apt-get install tidy)"
  export _R_CHECK_RD_VALIDATE_RD2HTML_=false
fi
command -v qpdf >/dev/null 2>&1 ||
  echo "qpdf is missing: PDF sizes are not checked (install it with: sudo apt-get install qpdf)"

# Whether R CMD Rd2pdf builds the manual of a one-page package here.
can_build_manual() {
  local probe
  probe=$(mktemp -d)
  cat > "$probe/probe.Rd" <<'RD'
\name{probe}
\alias{probe}
\title{Probe}
\description{\code{probe()}}
RD
  local status=0
  R CMD Rd2pdf --batch --no-preview --quiet --output="$probe/probe.pdf" "$probe/probe.Rd" \
    > "$probe/log" 2>&1 || status=$?
  [ "$status" = 0 ] && [ -s "$probe/probe.pdf" ] || status=1
  rm -rf "$probe"
  return "$status"
}

manual=()
if ! command -v pdflatex >/dev/null 2>&1; then
  echo "no pdflatex: the PDF manual is not built"
  manual=(--no-manual)
elif ! can_build_manual; then
  echo "this TeX installation cannot build R's PDF manual (missing fonts such as inconsolata): the manual is not built"
  manual=(--no-manual)
fi

# The check asks a time server whether file times lie in the future, and
# asks the web whether the package's URLs answer; this machine reaches
# neither, and the notes would say only that. Set VARNHOLT_CHECK_ONLINE to
# keep the URL check on a machine with a network.
export _R_CHECK_SYSTEM_CLOCK_=false
# A check may keep two cores busy, as CRAN's does. GpGp, which rsa()
# calls, runs its likelihood on OpenMP threads, one per core unless
# OpenMP is told otherwise, and the CPU time of its examples would pass
# the check's limit on a machine of many cores.
export OMP_THREAD_LIMIT="${OMP_THREAD_LIMIT:-2}"
if [ -z "${VARNHOLT_CHECK_ONLINE:-}" ]; then
  export _R_CHECK_CRAN_INCOMING_REMOTE_=false
fi

rm -rf build/check
mkdir -p build/check
(cd build/check && R CMD build ../..)
tarball=$(ls build/check/Varnholt_*.tar.gz)
(cd build/check && R CMD check --as-cran "${manual[@]}" "$(basename "$tarball")") || true

log=build/check/Varnholt.Rcheck/00check.log
[ -f "$log" ] || { echo "R CMD check did not run"; exit 1; }
status=$(grep '^Status:' "$log" || echo "Status: unknown")
echo "$status"
# Every line that ends a check with ERROR, WARNING or NOTE, but the note on
# the incoming feasibility that only says "New submission".
problems=$(grep -E '\.\.\. (ERROR|WARNING|NOTE)$' "$log" | grep -v 'checking CRAN incoming feasibility' || true)
incoming=$(awk '/checking CRAN incoming feasibility/{on=1; next} on && /^\* /{on=0} on' "$log" |
  grep -v -E '^(Maintainer:|New submission|\s*$)' || true)
if [ -n "$problems" ] || [ -n "$incoming" ] || ! echo "$status" | grep -qE '^Status: (OK|1 NOTE)$'; then
  echo "R CMD check found problems:"
  [ -n "$problems" ] && echo "$problems"
  [ -n "$incoming" ] && echo "$incoming"
  exit 1
fi
echo "R CMD check --as-cran: clean"
