# Reads memcheck logs and fails when a report (an invalid read or write, a
# use of uninitialised memory, a definite leak) has a stack that passes
# through the package's library or the test suite's compiled files; reports
# whose stacks stay inside R and its libraries are counted, not failed.
log <- unlist(lapply(commandArgs(TRUE), readLines, warn = FALSE))
body <- sub("^==[0-9]+== ?", "", log)
starts <- grep("^(Invalid (read|write|free)|Conditional jump|Use of uninitialised|Syscall param|Mismatched free|[0-9,]+ bytes in [0-9,]+ blocks are definitely lost)", body)
ends <- c(starts[-1] - 1, length(body))
# A frame is the package's when it is in its library or a test's compiled
# file, or at a line of one of its sources (memcheck names the file only).
sources <- basename(c(list.files("src", pattern = "[.](cpp|h)$", recursive = TRUE),
                      Sys.glob("inst/include/*.h"), Sys.glob("tests/testthat/*.cpp")))
ours <- paste(c("Varnholt\\.so", "sourceCpp_", "_Varnholt_",
                paste0("[ (]", gsub(".", "\\.", sources, fixed = TRUE), ":[0-9]+")),
              collapse = "|")
own <- 0
other <- 0
for (k in seq_along(starts)) {
  block <- body[starts[k]:ends[k]]
  block <- block[seq_len(max(1, which(block == "")[1] - 1, na.rm = TRUE))]
  if (any(grepl(ours, block))) {
    own <- own + 1
    cat(block, sep = "\n")
    cat("\n")
  } else {
    other <- other + 1
  }
}
cat(sprintf("memcheck: %d reports through the package's code, %d elsewhere (R and its libraries)\n",
            own, other))
quit(status = if (own > 0) 1 else 0)
