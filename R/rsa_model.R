# The model frame of rsa(): response, design and locations of the rows that
# survive `subset` and `na.action`, with everything predict() needs to build
# the design of new data the same way.

# The locations as a numeric matrix with one row per row of `data`, missing
# values allowed (na.action deals with them); `arg` names the argument in
# messages.
rsa_coords <- function(coords, data, arg = "coords") {
  if (inherits(coords, "formula")) {
    if (length(coords) != 2 || length(all.vars(coords)) != 2) {
      abort("`", arg, "` given as a formula must be one-sided and name two ",
            "columns of `data` (~ x + y).")
    }
    vars <- all.vars(coords)
    missing <- setdiff(vars, names(data))
    if (length(missing) > 0) {
      abort("`", arg, "` names `", missing[1], "`, which is not a column of ",
            "`data`.")
    }
    coords <- data[vars]
  }
  if (is.data.frame(coords) && ncol(coords) == 2 &&
      all(vapply(coords, is.numeric, logical(1)))) {
    coords <- as.matrix(coords)
  }
  if (!is.numeric(coords) || !is.matrix(coords) || ncol(coords) != 2) {
    abort("`", arg, "` must be a one-sided formula naming two columns of ",
          "`data`, a numeric matrix with two columns or a data frame of two ",
          "numeric columns, not ", describe(coords), ".")
  }
  if (nrow(coords) != nrow(data)) {
    abort("`", arg, "` must have one row per row of `data` (", nrow(data),
          "), not ", nrow(coords), ".")
  }
  if (is.null(colnames(coords))) colnames(coords) <- c("[, 1]", "[, 2]")
  storage.mode(coords) <- "double"
  coords
}

# Evaluates the model frame as lm() does, from rsa()'s own call, with the
# locations carried along as the frame's "(sites)" variable so that
# `subset` and `na.action` drop the same rows from them.
rsa_frame <- function(call, env, locations) {
  mf <- call[c(1L, match(c("formula", "data", "subset", "na.action"),
                         names(call), 0L))]
  mf[[1L]] <- quote(stats::model.frame)
  mf$drop.unused.levels <- TRUE
  if (is.null(mf$na.action)) mf$na.action <- quote(stats::na.omit)
  mf$sites <- locations
  tryCatch(
    eval(mf, env),
    error = function(e) {
      abort("`formula` could not be evaluated in `data`: ",
            conditionMessage(e))
    }
  )
}

rsa_model <- function(formula, frame, contrasts) {
  terms <- attr(frame, "terms")
  y <- stats::model.response(frame)
  if (!is.numeric(y) || !is.null(dim(y))) {
    abort("`formula` must have a numeric response.")
  }
  if (length(y) < 2) {
    abort("`data` must hold at least two observations, not ", length(y), ".")
  }
  response <- deparse1(formula[[2]])
  check_finite_column(y, rownames(frame), paste0("`formula`'s response `",
                                                 response, "`"))
  for (name in setdiff(names(frame), c(names(frame)[1], "(sites)"))) {
    if (is.numeric(frame[[name]])) {
      check_finite_column(frame[[name]], rownames(frame),
                          paste0("`formula`'s covariate `", name, "`"))
    }
  }
  locations <- frame[["(sites)"]]
  for (j in 1:2) {
    check_finite_column(locations[, j], rownames(frame),
                        paste0("`coords` column `", colnames(locations)[j],
                               "`"))
  }
  x <- stats::model.matrix(terms, frame, contrasts.arg = contrasts)
  check_collinear(x)
  model_contrasts <- attr(x, "contrasts")
  attr(x, "assign") <- NULL
  attr(x, "contrasts") <- NULL
  list(y = as.double(y), x = x, coords = unname(locations), terms = terms,
       contrasts = model_contrasts,
       xlevels = stats::.getXlevels(terms, frame),
       na.action = attr(frame, "na.action"))
}

rsa_check_intercept <- function(formula, data) {
  terms <- tryCatch(stats::terms(formula, data = data),
                    error = function(e) {
                      abort("`formula` could not be evaluated in `data`: ",
                            conditionMessage(e))
                    })
  if (attr(terms, "intercept") == 0) {
    abort("`formula` removes the intercept (`- 1` or `+ 0`), but the model ",
          "always has one; drop that term.")
  }
}

check_finite_column <- function(values, rows, what) {
  bad <- which(!is.finite(as.matrix(values)))
  if (length(bad) > 0) {
    row <- (bad[1] - 1) %% NROW(values) + 1
    abort(what, " has a non-finite value (",
          format(as.matrix(values)[bad[1]]), ") in row ", rows[row], ".")
  }
}

# Columns of the design that are linear combinations of the intercept and
# the columns before them (in the order of a pivoted QR).
check_collinear <- function(x) {
  decomposition <- qr(x, tol = 1e-7)
  if (decomposition$rank < ncol(x)) {
    aliased <- colnames(x)[decomposition$pivot[-seq_len(decomposition$rank)]]
    abort("`formula` has collinear covariates: ",
          paste0("`", aliased, "`", collapse = ", "),
          if (length(aliased) == 1) " is" else " are",
          " a linear combination of the intercept and the other columns.")
  }
}
