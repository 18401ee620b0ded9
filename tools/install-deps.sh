#!/usr/bin/env bash
# Installs the R packages that building, testing and the demo need and that
# this machine lacks: Debian's r-cran-* packages where apt can be used, else
# packages from the repositories R is configured with (getOption("repos"):
# a CRAN mirror, a local repository) into build/deps.
set -euo pipefail

packages=(Rcpp RcppArmadillo dqrng testthat fields FNN GpGp future.apply generics future parallelly posterior sf coda processx withr mcmc "$@")
missing=$(Rscript -e 'p <- commandArgs(TRUE); cat(p[!vapply(p, requireNamespace, logical(1), quietly = TRUE)])' "${packages[@]}")
[ -z "$missing" ] && exit 0

echo "installing R packages: $missing"
if command -v apt-get >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  # Only the packages apt knows: one it lacks (GpGp has none in Debian)
  # would make apt refuse them all.
  apt-get update -qq || echo "apt-get update failed; trying what apt has"
  debs=()
  for p in $missing; do
    deb="r-cran-$(echo "$p" | tr '[:upper:]' '[:lower:]')"
    if apt-cache show "$deb" >/dev/null 2>&1; then debs+=("$deb"); fi
  done
  if [ ${#debs[@]} -gt 0 ] &&
     ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}"; then
    echo "apt could not install ${debs[*]}; trying R's repositories"
  fi
  missing=$(Rscript -e 'p <- commandArgs(TRUE); cat(p[!vapply(p, requireNamespace, logical(1), quietly = TRUE)])' $missing)
  [ -z "$missing" ] && exit 0
fi
mkdir -p build/deps
Rscript -e '
repos <- getOption("repos")
if (length(repos) == 0 || any(repos == "@CRAN@")) {
  stop("R has no repository to install from: set one with options(repos = ...) ",
       "in an R profile (for instance ~/.Rprofile)", call. = FALSE)
}
install.packages(commandArgs(TRUE), lib = "build/deps", repos = repos)
' $missing
