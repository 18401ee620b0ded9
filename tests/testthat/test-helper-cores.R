# The cores the tests may use: R CMD check's limit of two wins over every
# setting that asks for more.
test_that("test_cores() keeps to the check's limit and to VARNHOLT_TEST_CORES", {
  cases <- list(
    list(env = c(VARNHOLT_TEST_CORES = "3"), wanted = Inf, cores = 3L),
    list(env = c(VARNHOLT_TEST_CORES = "3"), wanted = 8, cores = 3L),
    list(env = c(VARNHOLT_TEST_CORES = "3"), wanted = 1, cores = 1L),
    list(env = c(VARNHOLT_TEST_CORES = "8", "_R_CHECK_LIMIT_CORES_" = "TRUE"), wanted = Inf, cores = 2L),
    list(env = c(VARNHOLT_TEST_CORES = "8", "_R_CHECK_LIMIT_CORES_" = "warn"), wanted = 8, cores = 2L),
    list(env = c(VARNHOLT_TEST_CORES = "8", "_R_CHECK_LIMIT_CORES_" = "false"), wanted = 8, cores = 8L),
    list(env = c(VARNHOLT_TEST_CORES = "8", "_R_CHECK_PACKAGE_NAME_" = "Varnholt"), wanted = 8, cores = 2L),
    list(env = c(VARNHOLT_TEST_CORES = "1", "_R_CHECK_LIMIT_CORES_" = "TRUE"), wanted = 8, cores = 1L)
  )
  unset <- c(VARNHOLT_TEST_CORES = NA, "_R_CHECK_LIMIT_CORES_" = NA, "_R_CHECK_PACKAGE_NAME_" = NA)
  for (case in cases) {
    env <- unset
    env[names(case$env)] <- case$env
    withr::with_envvar(env, expect_identical(test_cores(case$wanted), case$cores,
                                             info = paste(names(case$env), case$env, collapse = ", ")))
  }
  withr::with_envvar(c(unset[-1], VARNHOLT_TEST_CORES = "none"),
                     expect_error(test_cores(), "VARNHOLT_TEST_CORES must be a positive whole number"))
})
