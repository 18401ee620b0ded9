# Runs the R snippets of README.md (its ```r blocks) in order, in one R
# session, as a reader pastes them; the first one that fails stops the run
# with an error. Plots go to a null device.
#
# Run from the repository root after `make install` (make demo does both).
snippets <- function(lines) {
  starts <- grep("^```r\\s*$", lines)
  ends <- grep("^```\\s*$", lines)
  lapply(starts, function(start) {
    end <- ends[ends > start][1]
    if (is.na(end)) stop("README.md: the R snippet at line ", start, " is not closed")
    lines[seq_len(end - start - 1) + start]
  })
}

blocks <- snippets(readLines("README.md"))
if (length(blocks) == 0) stop("README.md has no R snippet")
grDevices::pdf(NULL)
for (k in seq_along(blocks)) {
  cat(sprintf("\n== README snippet %d of %d\n", k, length(blocks)))
  source(exprs = parse(text = blocks[[k]], keep.source = TRUE), echo = TRUE,
         max.deparse.length = Inf, local = globalenv())
}
invisible(grDevices::dev.off())
cat("\nall", length(blocks), "R snippets of README.md ran\n")
