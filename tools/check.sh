#!/usr/bin/env bash
# Builds the package tarball and runs R CMD check --as-cran on it in
# build/check. Passes when the check reports no error, no warning and no
# note other than the one on a new submission.
#
# The system tools the check uses (pandoc for the vignette, tidy for the HTML
# help, qpdf for the size of PDF files) come from apt when it can be used.
# The PDF manual is built only when this TeX installation can build one (it
# needs pdflatex and the fonts R's manual style asks for, inconsolata among
# them); otherwise the check runs with --no-manual. The HTML help is checked
# either way.
set -euo pipefail
cd "$(dirname "$0")/.."

can_apt() { command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; }
missing_tools=()
for tool in pandoc tidy qpdf; do
  command -v "$tool" >/dev/null 2>&1 || missing_tools+=("$tool")
done
if [ "${#missing_tools[@]}" -gt 0 ] && can_apt; then
  echo "installing ${missing_tools[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing_tools[@]}"
fi
command -v tidy >/dev/null 2>&1 || export _R_CHECK_RD_VALIDATE_RD2HTML_=false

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

# R's default flags build the shared library with debugging information,
# which alone takes it past the size limit of the check (5 MB, against
# 0.4 MB without). The check builds it without -g, through a Makevars file of
# its own that leaves every other flag as it is.
# The check asks a time server whether file times lie in the future; this
# machine cannot reach one, and the note would say only that.
export _R_CHECK_SYSTEM_CLOCK_=false

rm -rf build/check
mkdir -p build/check
cat > build/check/Makevars <<'MAKEVARS'
CXXFLAGS := $(filter-out -g,$(CXXFLAGS))
CXX11FLAGS := $(filter-out -g,$(CXX11FLAGS))
CXX14FLAGS := $(filter-out -g,$(CXX14FLAGS))
CXX17FLAGS := $(filter-out -g,$(CXX17FLAGS))
MAKEVARS
export R_MAKEVARS_USER="$PWD/build/check/Makevars"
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
