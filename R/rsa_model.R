# The model frame of rsa(): response, design and locations of the rows that
# survive `subset` and `na.action`, with everything predict() needs to build
# the design of new data the same way.

# The locations as a list: `coords`, a numeric matrix with one row per row
# of `data` (missing values allowed: na.action deals with them), `crs`, the
# coordinate reference system of an sf or sp object (an sf "crs" object, or
# NULL), and `names`, the columns of `data` they came from (or NULL). `arg`
# names the argument in messages.
rsa_sites <- function(coords, data, arg = "coords") {
  crs <- NULL
  names <- NULL
  if (inherits(coords, "formula")) {
    names <- rsa_coord_names(coords, arg)
  } else if (is.character(coords)) {
    if (length(coords) != 2 || anyNA(coords) || coords[1] == coords[2]) {
      varnholt_abort("{.arg {arg}} given as names must name two different columns of {.arg data}, not {describe(coords)}.")
    }
    names <- coords
  } else if (rsa_is_spatial(coords)) {
    crs <- rsa_spatial_crs(coords)
    coords <- rsa_spatial_coords(coords, arg)
  }
  if (!is.null(names)) {
    missing <- setdiff(names, names(data))
    if (length(missing) > 0) {
      abort("`", arg, "` names `", missing[1], "`, which is not a column of ",
            "`data`.")
    }
    coords <- data[names]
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
  rsa_check_nan(coords, rownames(data), arg)
  list(coords = coords, crs = crs, names = names)
}

# The two column names of a coordinate formula, which must be `~ a + b` with
# plain names: a transformation or an interaction there would be ignored.
rsa_coord_names <- function(coords, arg) {
  if (length(coords) != 2 || length(all.vars(coords)) != 2) {
    abort("`", arg, "` given as a formula must be one-sided and name two ",
          "columns of `data` (~ x + y).")
  }
  rhs <- coords[[2]]
  plain <- is.call(rhs) && identical(rhs[[1]], as.name("+")) &&
    length(rhs) == 3 && is.name(rhs[[2]]) && is.name(rhs[[3]])
  if (!plain) {
    text <- deparse1(coords)
    varnholt_abort(c(
      "{.arg {arg}} must name two columns of {.arg data} as they are ({.code ~ x + y}), not {.code {text}}.",
      i = "Transform or combine the coordinates in {.arg data} first."
    ))
  }
  c(as.character(rhs[[2]]), as.character(rhs[[3]]))
}

rsa_is_spatial <- function(x) {
  inherits(x, c("sf", "sfc", "SpatialPoints"))
}

rsa_spatial_coords <- function(x, arg) {
  if (inherits(x, "SpatialPoints")) {
    return(unname(sp::coordinates(x))[, 1:2, drop = FALSE])
  }
  geometry <- if (inherits(x, "sf")) sf::st_geometry(x) else x
  if (!all(sf::st_is(geometry, "POINT"))) {
    varnholt_abort("{.arg {arg}} must hold points only, one per observation.")
  }
  coords <- sf::st_coordinates(geometry)[, 1:2, drop = FALSE]
  colnames(coords) <- c("X", "Y")
  coords
}

# The coordinate reference system of an sf or sp object as an sf "crs", or
# NULL when it has none.
rsa_spatial_crs <- function(x) {
  if (!requireNamespace("sf", quietly = TRUE)) return(NULL)
  crs <- sf::st_crs(x)
  if (is.na(crs)) NULL else crs
}

# NA is a missing location, for na.action; NaN is not one and is refused.
rsa_check_nan <- function(coords, rows, arg) {
  bad <- which(is.nan(coords))
  if (length(bad) > 0) {
    row <- (bad[1] - 1) %% nrow(coords) + 1
    column <- colnames(coords)[(bad[1] - 1) %/% nrow(coords) + 1]
    abort("`", arg, "` column `", column, "` has a non-finite value (NaN) ",
          "in row ", if (is.null(rows)) row else rows[row], ".")
  }
}

# The data of an sf or sp object without its geometry, for a call of rsa()
# that gives the points as `coords` and no `data`.
rsa_spatial_data <- function(x) {
  if (inherits(x, "sf")) return(sf::st_drop_geometry(x))
  if (inherits(x, "SpatialPointsDataFrame")) return(x@data)
  NULL
}

# Evaluates the model frame as lm() does, from rsa()'s own call, with the
# locations carried along as the frame's "(sites)" variable so that
# `subset` and `na.action` drop the same rows from them.
rsa_frame <- function(call, env, locations, data) {
  mf <- call[c(1L, match(c("formula", "data", "subset", "na.action"),
                         names(call), 0L))]
  mf[[1L]] <- quote(stats::model.frame)
  mf$data <- data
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
  offset <- stats::model.offset(frame)
  if (is.null(offset)) offset <- numeric(length(y))
  model_contrasts <- attr(x, "contrasts")
  attr(x, "assign") <- NULL
  attr(x, "contrasts") <- NULL
  model <- list(y = as.double(y), x = x, offset = as.double(offset),
                coords = unname(locations), terms = terms,
                contrasts = model_contrasts,
                xlevels = stats::.getXlevels(terms, frame),
                na.action = attr(frame, "na.action"))
  rsa_check_identifiable(model)
  model
}

# The coefficients and the three covariance parameters need more
# observations than parameters, and a range needs at least three sites.
rsa_check_identifiable <- function(model) {
  n <- length(model$y)
  p <- ncol(model$x)
  if (n < p + 3) {
    needed <- p + 3
    varnholt_abort("{.arg data} has {n} observation{?s}, too few for a model with {p} coefficient{?s} and 3 covariance parameters: it needs at least {needed}.")
  }
  sites <- max(rsa_site_index(model$coords))
  if (sites < 3) {
    varnholt_abort("{.arg coords} has {sites} distinct site{?s}; the covariance of the field needs at least 3.")
  }
}

# The number of every row's site, counting the distinct sites from 1 in the
# order of their coordinates: one sort, where duplicated() of a matrix would
# paste every row into a string.
rsa_site_index <- function(coords) {
  n <- nrow(coords)
  order <- order(coords[, 1], coords[, 2])
  sorted <- coords[order, , drop = FALSE]
  new <- c(TRUE, sorted[-1, 1] != sorted[-n, 1] |
             sorted[-1, 2] != sorted[-n, 2])
  index <- integer(n)
  index[order] <- cumsum(new)
  index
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
# the columns before them (in the order of a pivoted QR). The covariates are
# centred and scaled first: a covariate of large mean and small spread (a
# year, a time in seconds) is not a multiple of the intercept.
check_collinear <- function(x) {
  covariates <- x[, -1, drop = FALSE]
  spread <- apply(covariates, 2, stats::sd)
  spread[spread == 0] <- 1
  standard <- cbind(1, sweep(sweep(covariates, 2, colMeans(covariates)), 2,
                             spread, "/"))
  decomposition <- qr(standard, tol = 1e-7)
  if (decomposition$rank < ncol(x)) {
    aliased <- colnames(x)[decomposition$pivot[-seq_len(decomposition$rank)]]
    abort("`formula` has collinear covariates: ",
          paste0("`", aliased, "`", collapse = ", "),
          if (length(aliased) == 1) " is" else " are",
          " a linear combination of the intercept and the other columns.")
  }
}
