# The first example of the vignette "Getting started": SAMC on an energy
# with four minima, its log-weights beside the exact log masses of the
# cells, and its plot, saved as a PNG file (the one the README shows).
#
# Run from the repository root after `make install` (make demo does both).
library(Varnholt)

output <- commandArgs(trailingOnly = TRUE)
output <- if (length(output) > 0) output[1] else "man/figures/samc-minima.png"

# The example ends with plot(fit), which draws into this file.
dir.create(dirname(output), recursive = TRUE, showWarnings = FALSE)
grDevices::png(output, width = 1100, height = 850, res = 110)
source("vignettes/four-minima.R", echo = TRUE, keep.source = TRUE,
       max.deparse.length = Inf, spaced = FALSE)
invisible(grDevices::dev.off())
cat("\nplot saved as", output, "\n")
