#' Spatial regression by resampling stochastic approximation
#'
#' Fits the Gaussian spatial regression model
#' \deqn{y_i = x_i^\top \beta + w(s_i) + e_i,}{y_i = x_i' beta + w(s_i) + e_i,}
#' where \eqn{w} is a zero-mean Gaussian field with covariance
#' \eqn{\sigma^2 \exp(-d / \phi)}{sigmasq * exp(-d / phi)} between two
#' locations at distance \eqn{d} (or a Matern covariance, see Covariance
#' models), and \eqn{e_i} is independent noise of
#' variance \eqn{\tau^2}{tausq} (the nugget), at the maximum of the
#' likelihood.
#'
#' The fit has two stages. First the resampling stochastic approximation
#' (RSA) estimator: each iteration draws `subsize` observations at random and
#' moves the parameters along the score of their Gaussian log-likelihood;
#' steps that are too long, or that leave the current bounds of the
#' parameters, restart it from random starting values with wider bounds. Its
#' cost does not grow with the number of observations, but it converges to
#' the root of the expected score of a subset, which for small subsets is not
#' the maximum of the full-data likelihood: on its own (`polish = FALSE`) it
#' is biased, by more the smaller `subsize` is.
#'
#' Then (`polish = TRUE`, the default) the RSA estimate is the start of a
#' maximisation of Vecchia's approximation of the full-data Gaussian
#' likelihood, as computed by the GpGp package: the sites are put in maxmin
#' order (see Covariance models) and every observation is conditioned on its
#' `neighbours` nearest predecessors. The coefficients are profiled out (their generalised least
#' squares estimate under the approximation) and the covariance parameters
#' are found by Fisher scoring on their log scale, for at most `max_iter`
#' iterations, until the gain a step promises falls below 1e-4 (1e-2 when
#' the exact maximisation below follows and finishes it). The
#' maximisation always works on centred and scaled data (the response and
#' every covariate centred and divided by its standard deviation, the
#' coordinates centred and divided by one common scale, except longitudes
#' and latitudes, which stay as they are; `fixed` values are scaled alike)
#' and maps the
#' estimates, their covariances and the log-likelihood back, so that its
#' answer does not depend on the units of the covariates or of the
#' coordinates.
#'
#' Up to 500 observations the likelihood maximised is the exact one: from
#' the maximum of the approximation, the exact Gaussian log-likelihood,
#' with the coefficients profiled out (their generalised least squares
#' estimate), is maximised over the logarithms of the covariance parameters
#' by quasi-Newton steps (the approximation's Fisher information refined by
#' BFGS updates from the exact gradients), for at most `max_iter` further
#' iterations, until the gain a step promises falls below 1e-7. The
#' coefficients, covariance parameters, standard errors (from the exact
#' Fisher information) and `logLik()` then all refer to the exact maximum,
#' which does not depend on `neighbours`. Each iteration costs a Cholesky
#' factor and an inverse of the full covariance matrix, and the information
#' a product of such matrices per range or smoothness parameter: at 500
#' observations this stage takes one to two times as long as the rest of
#' the fit (a fraction of a second for the exponential covariance, one or
#' two seconds for the Matern family with R's reference BLAS), at 1000 six
#' to ten times, and its cost grows as the cube of the number of
#' observations.
#' Between 500 and 2000 observations the fit is the maximum of the
#' approximation (its exact log-likelihood falls short of the exact
#' maximum's by a few thousandths to a few tenths in simulations), with standard
#' errors from the approximation's information, while `logLik()` is still
#' the exact log-likelihood at those estimates (one Cholesky factor). Above
#' 2000 observations both are the approximation's.
#'
#' The fit records the RSA estimate (`start`) and how the
#' maximisation ended (`polish`: the Fisher scoring iterations on the
#' approximation, `exact_iterations`, the likelihood maximised (`"exact"` or
#' `"Vecchia"`), whether it converged); it warns
#' (a warning of class `"varnholt_convergence_warning"`) when it did not
#' converge, and (class `"varnholt_numerical_warning"`) when the Fisher
#' information is singular at the estimates, whose standard errors are then
#' `NA`, or when the exact likelihood cannot be evaluated at the maximum of
#' the approximation (a covariance matrix singular in floating point), whose
#' estimates are then kept. The Fisher information of the likelihood
#' maximised gives the standard errors of [summary.rsa()]. The fit is by
#' maximum likelihood; REML is not offered (GpGp's Vecchia likelihood has
#' no restricted form).
#'
#' `polish = FALSE` keeps the RSA estimate as the fit. It is hardly faster:
#' its default 1000 iterations on subsets of 100 cost about what the
#' maximisation costs on a few hundred sites, and the inference still
#' evaluates the Vecchia likelihood and its information at the estimate.
#' And the estimate of small subsets can end hundreds of log-likelihood
#' units below the maximum, with standard errors and prediction intervals
#' that are far too narrow. It is there to study the estimator, not to
#' report a fit.
#'
#' The RSA estimator draws its starting values from a fixed box (each
#' coefficient in \[-2, 2\], \eqn{\log\phi}{log(phi)} in \[0, 4\],
#' \eqn{\log\sigma^2}{log(sigmasq)} and \eqn{\log\tau^2}{log(tausq)} in
#' \[-2, 2\]) and uses fixed gains, so it suits data on the scale of that
#' box. With `standardize = TRUE` (the default) `rsa()` therefore centres
#' the response and every covariate and divides them by their standard
#' deviations, and divides both coordinates by one twentieth of the diagonal
#' of the locations' bounding box (which keeps distances in proportion), and
#' maps the estimates back to the units of the data. With
#' `standardize = FALSE` the data go to the estimator as they are; data far
#' from the scale of the box can then make it restart without end (it stops
#' with an error after 10000 restarts in a row) or end far from the
#' maximum of the likelihood.
#'
#' The gains are 0.01 for the step and 100 for the largest step length
#' during the first `t0` iterations, then fall as `t0 / t` and
#' `(t0 / t)^0.55`. The RSA estimates are the parameters after the last
#' iteration. Each iteration inverts a `subsize` by `subsize` covariance
#' matrix. As a start for the maximisation, 200 iterations on subsets of 40
#' are enough; on its own the estimator defaults to 1000 iterations on
#' subsets of 100.
#'
#' @section Covariance models:
#' The field's covariance is `covariance` (exponential or Matern) of the
#' distance \eqn{d} between two sites; the nugget \eqn{\tau^2}{tausq} is
#' added for observations at one site. On the plane \eqn{d} is the
#' Euclidean distance in the units of the coordinates. With
#' `lonlat = TRUE` the sites are points of the unit sphere and \eqn{d} is
#' the chord between them, \eqn{2\sin(\theta/2)}{2 sin(theta / 2)} for the
#' angle \eqn{\theta}{theta} between them (for nearby sites the
#' great-circle distance in units of the sphere's radius, radians: multiply
#' `phi` by 6371 for kilometres on the Earth), as in GpGp's `*_sphere`
#' covariances, which are valid for every smoothness; the longitude
#' convention (\[-180, 180\] or \[0, 360\]) does not matter. The RSA
#' estimator itself works in the plane: on the sphere it sees the Lambert
#' azimuthal projection of the sites about their mean direction, and its
#' exponential estimate, with smoothness 0.5, is the start of the
#' maximisation.
#'
#' The sites are put in exact maxmin order (each next site is the one
#' farthest from those before it, starting from the site nearest the
#' centroid), and their ordered nearest neighbours found, by a k-d tree in
#' \eqn{O(n \log^2 n)}{O(n log^2 n)} time and \eqn{O(n)}{O(n)} memory.
#' Nothing in the ordering is random, so that the approximation, hence
#' `logLik()`, `AIC()` and `BIC()`, does not depend on the random seed; only
#' the RSA start does, and the maximisation ends at the same maximum from
#' it.
#'
#' The model frame is built as [stats::lm()] builds it: `subset` and
#' `na.action` act on the rows of `data` and of `coords` alike, factors
#' enter through their contrasts, and an `offset()` term is subtracted from
#' the response (and added to `fitted()` and to the predictions). The model
#' always has an intercept: a formula that removes it is refused, and so are
#' collinear covariates and non-finite values in the response, the
#' covariates or the locations (an `NA` counts as missing and goes to
#' `na.action`; `NaN` in the locations is refused). A model the data cannot
#' identify is refused: fewer observations than the number of coefficients
#' plus 3, or fewer than 3 distinct sites.
#'
#' Several observations at one site are measurement replicates: the nugget
#' is their variance about the field there, and the fit and [predict.rsa()]
#' take them as they are. When they agree exactly (noise-free data), the
#' nugget's estimate vanishes and the covariance matrix becomes singular: a
#' model without a nugget cannot have two observations at one site, and the
#' fit is refused with an error of class `"varnholt_numerical_error"`.
#'
#' @param formula A model formula, `response ~ covariates`. The model always
#'   has an intercept.
#' @param data A data frame holding the variables of `formula` and, when
#'   `coords` names columns, the coordinates. It may be left out when
#'   `coords` is an sf or sp points object that carries the variables.
#' @param coords The locations, one per row of `data`: a one-sided formula
#'   naming the two coordinate columns of `data` as they are (`~ x + y`;
#'   transformations and interactions are refused), a character vector of
#'   their two names, a numeric matrix with two columns, a data frame of two
#'   numeric columns, or an sf or sp points object. The coordinate reference
#'   system of an sf or sp object is kept in the fit as `crs` (an sf `"crs"`
#'   object; `NULL` for the other forms). With an sf or sp points `data`,
#'   `coords` may be left out: the points of `data` are the locations.
#' @param subset An optional expression, evaluated in `data`, or an index
#'   vector that selects the rows to use, as in [stats::lm()].
#' @param na.action What to do with rows that hold missing values in the
#'   variables of `formula` or in `coords`: [stats::na.omit()] by default,
#'   which drops them (`print()` and `summary()` report how many).
#' @param contrasts An optional list of contrasts for factors, as in
#'   [stats::model.matrix()].
#' @param subsize The number of observations drawn in every RSA iteration;
#'   at most 40 by default when the fit is polished, 100 otherwise.
#' @param niter The number of RSA iterations; 200 by default when the fit is
#'   polished, 1000 otherwise.
#' @param t0 The number of RSA iterations with constant gains.
#' @param standardize Whether to standardise the data before the RSA
#'   estimation (see Details); the maximisation works on standardised data
#'   either way.
#' @param polish Whether to take the RSA estimate to the maximum of the
#'   likelihood, exact up to 500 observations and Vecchia's approximation
#'   above (see Details; `FALSE` is for studying the estimator).
#' @param neighbours The number of neighbours of every observation in the
#'   Vecchia likelihood (also used by `logLik()` above 2000 observations and
#'   by the inference of a fit that is not polished).
#' @param max_iter The largest number of Fisher scoring iterations on the
#'   Vecchia likelihood, and of iterations on the exact one (up to 500
#'   observations).
#' @param covariance The covariance family of the field: `"exponential"`
#'   (the default, the model of the RSA estimator), or `"matern"`,
#'   \eqn{\sigma^2 2^{1-\nu} / \Gamma(\nu) (d/\phi)^\nu K_\nu(d/\phi)}{sigmasq
#'   2^(1 - nu) / Gamma(nu) (d / phi)^nu K_nu(d / phi)} with smoothness
#'   \eqn{\nu}{nu}, estimated unless `fixed` gives it (smoothness 0.5 is the
#'   exponential). See Covariance models.
#' @param lonlat Whether the locations are longitudes and latitudes in
#'   degrees (first column longitude, any value, second latitude, in
#'   \[-90, 90\]). `NULL` (the default): from the
#'   coordinate reference system of the locations when they carry one, else
#'   `FALSE`, with a warning of class `"varnholt_argument_warning"` when
#'   the locations look like degrees (every first coordinate in
#'   \[-180, 540\], every second in \[-90, 90\], and one of them spanning
#'   more than 10 degrees). Give `FALSE` for planar coordinates that look
#'   like degrees.
#' @param fixed Covariance parameters held at known values, as a named
#'   numeric vector with names among `phi`, `sigmasq`, `tausq` and (for the
#'   Matern family) `smoothness`, in the units of the fit (for example
#'   `c(tausq = 0.1)` for a known nugget variance, `c(smoothness = 1.5)`). At
#'   least one parameter must be left free. Needs `polish = TRUE`.
#' @return An object of class `"rsa"`: a list with `coefficients` (named
#'   after the model's terms), `phi` (the range), `sigmasq` (the partial
#'   sill), `tausq` (the nugget), `covariance` (the covariance model: its
#'   `kind`, `lonlat`, the `fixed` parameters and all the estimated
#'   `parameters`, with `smoothness` for the Matern family), `start` (the
#'   RSA estimate), `polish` (how
#'   the maximisation ended, or `NULL`), `vcov` and `covariance_vcov` (the
#'   covariances of the coefficients and of the covariance parameters, with
#'   zeros for fixed ones), `loglik`, `fitted.values`, `residuals`, the
#'   settings of the fit, the model's formula, terms, contrasts, response,
#'   design matrix, offset (zero without one) and locations, and `crs`.
#' @references
#' Liang, F., Cheng, Y., Song, Q., Park, J. and Yang, P. (2013). A
#' resampling-based stochastic approximation method for analysis of large
#' geostatistical data. *Journal of the American Statistical Association*,
#' 108, 325--339.
#'
#' Vecchia, A. V. (1988). Estimation and model identification for
#' continuous spatial processes. *Journal of the Royal Statistical Society,
#' Series B*, 50, 297--312.
#'
#' Guinness, J. (2018). Permutation and grouping methods for sharpening
#' Gaussian process approximations. *Technometrics*, 60, 415--429.
#' @seealso [rsa-methods] for the methods of the fit, [summary.rsa()],
#'   [predict.rsa()], [simulate.rsa()], [anova.rsa()], [plot.rsa()] and
#'   [rsa-tidy].
#' @examples
#' set.seed(1)
#' n <- 150
#' sites <- data.frame(east = runif(n, 0, 2000), north = runif(n, 0, 2000),
#'                     x = rnorm(n))
#' field <- t(chol(4 * exp(-as.matrix(dist(sites[, 1:2])) / 300))) %*% rnorm(n)
#' sites$y <- 50 + 3 * sites$x + drop(field) + rnorm(n)
#' fit <- rsa(y ~ x, data = sites, coords = ~ east + north)
#' fit
#' summary(fit)
#' # The RSA estimate alone, from which the maximisation started:
#' unlist(fit$start)
#' # With a known nugget variance:
#' rsa(y ~ x, data = sites, coords = ~ east + north, fixed = c(tausq = 1))
#' @export
rsa <- function(formula, data, coords, subset, na.action = stats::na.omit,
                contrasts = NULL, subsize = NULL, niter = NULL, t0 = 100,
                standardize = TRUE, polish = TRUE, neighbours = 30,
                max_iter = 40, covariance = "exponential", lonlat = NULL,
                fixed = NULL) {
  if (!inherits(formula, "formula") || length(formula) != 3) {
    abort("`formula` must be a two-sided model formula (response ~ ",
          "covariates), not ", describe(formula), ".")
  }
  points_data <- !missing(data) &&
    inherits(data, c("sf", "SpatialPointsDataFrame"))
  if (missing(coords)) {
    if (!points_data) {
      varnholt_abort("{.arg coords} is missing: give the locations of the observations.")
    }
    coords <- data
  }
  if (missing(data)) {
    data <- if (rsa_is_spatial(coords)) rsa_spatial_data(coords)
    if (is.null(data)) {
      varnholt_abort("{.arg data} is missing: give the data frame that holds the variables of {.arg formula}.")
    }
  }
  if (points_data) data <- rsa_spatial_data(data)
  if (!is.data.frame(data)) {
    abort("`data` must be a data frame, not ", describe(data), ".")
  }
  polish <- check_flag(polish, "polish")
  standardize <- check_flag(standardize, "standardize")
  rsa_check_intercept(formula, data)
  sites <- rsa_sites(coords, data)
  frame <- rsa_frame(match.call(), parent.frame(), sites$coords, data)
  model <- rsa_model(formula, frame, contrasts)
  n <- length(model$y)
  subsize <- rsa_subsize(subsize, n, polish)
  niter <- check_count(if (is.null(niter)) if (polish) 200 else 1000 else niter,
                       "niter", lower = 1)
  t0 <- check_count(t0, "t0", lower = 0)
  neighbours <- check_count(neighbours, "neighbours", lower = 1)
  max_iter <- check_count(max_iter, "max_iter", lower = 1)
  covariance <- rsa_covariance_spec(covariance, lonlat, fixed, model$coords,
                                    sites$crs, polish)

  rsa_check_replicates(model, covariance)
  start <- rsa_estimate(
    replace(model, "coords", list(planar_sites(covariance, model$coords))),
    subsize, t0, niter, standardize
  )
  fit <- rsa_likelihood_fit(model, start, polish, neighbours, max_iter,
                            covariance)
  rsa_check_fit(model, fit, polish, max_iter)
  rsa_object(model, start, fit, polish,
             list(call = match.call(), formula = formula, crs = sites$crs,
                  coord_names = sites$names, subsize = subsize, niter = niter,
                  t0 = t0, standardize = standardize, neighbours = neighbours))
}

# The likelihood stage on centred and scaled data: the Vecchia likelihood is
# maximised (or evaluated at the RSA estimate) in the units of
# rsa_standard(), then up to exact_fit_limit observations the exact
# likelihood from its maximum, and everything is mapped back to the units
# of the data.
# GpGp's scoring and its profiled coefficients lose their precision when a
# covariate or a coordinate is far from the scale of the others. Longitudes
# and latitudes stay as they are: their distances are chords on the sphere.
rsa_likelihood_fit <- function(model, start, polish, neighbours, max_iter,
                               covariance = plane_exponential()) {
  scale <- rsa_standard(model, scale_coordinates = !covariance$lonlat)
  y <- model$y - model$offset
  standard <- scale$to(y, model$x, model$coords, start, covariance)
  fit <- with_error_kind(if (polish) {
    exact_follows <- length(y) <= exact_fit_limit
    tol <- if (exact_follows) vecchia_tol_before_exact else 1e-4
    vecchia <- vecchia_fit(standard$y, standard$x, standard$coords,
                           standard$start, neighbours, max_iter,
                           standard$covariance, tol)
    exact <- if (exact_follows) {
      exact_fit(standard$y, standard$x, standard$coords, vecchia, max_iter,
                standard$covariance)
    }
    if (is.null(exact)) vecchia else exact
  } else {
    vecchia_at(standard$y, standard$x, standard$coords, standard$start,
               neighbours, standard$covariance)
  }, "numerical")
  scale$back(fit, covariance)
}

# Centring and scaling for the likelihood stage: the response and every
# covariate centred and divided by its standard deviation, the coordinates
# centred and divided by one scale (which keeps distances in proportion).
# In these units the design is X A, with A the matrix below, so that
# beta = sd(y) A beta_s + mean(y) e_1. Coordinates whose distances are not
# Euclidean in the plane (longitude and latitude) must stay as they are:
# scale_coordinates = FALSE. The covariance parameters scale as phi with
# the coordinates, sigmasq and tausq with the response's variance; the
# smoothness does not.
rsa_standard <- function(model, scale_coordinates = TRUE) {
  y <- model$y - model$offset
  x <- model$x
  centre_y <- mean(y)
  spread_y <- stable_sd(y)
  if (!(spread_y > 0)) {
    abort("`formula` has a response that does not vary.")
  }
  centre <- colMeans(x)
  spread <- apply(x, 2, stable_sd)
  centre[1] <- 0
  spread[1] <- 1
  a <- diag(1 / spread, ncol(x))
  a[1, -1] <- -centre[-1] / spread[-1]
  site_centre <- if (scale_coordinates) colMeans(model$coords) else c(0, 0)
  unit <- if (scale_coordinates) max(apply(model$coords, 2, stable_sd)) else 1
  scales <- c(phi = unit, sigmasq = spread_y^2, tausq = spread_y^2,
              smoothness = 1)
  n <- length(y)
  list(
    to = function(y, x, coords, start, covariance = plane_exponential()) {
      beta <- drop(solve(a, start$coefficients - c(centre_y, rep(0, ncol(x) - 1)))) /
        spread_y
      fixed <- covariance$fixed
      covariance$fixed <- fixed / scales[names(fixed)]
      list(y = (y - centre_y) / spread_y, x = x %*% a,
           coords = sweep(coords, 2, site_centre) / unit,
           start = list(coefficients = beta, phi = start$phi / unit,
                        sigmasq = start$sigmasq / spread_y^2,
                        tausq = start$tausq / spread_y^2),
           covariance = covariance)
    },
    # `covariance` is the model in the units of the data: its fixed values
    # are restored exactly rather than through a round trip of rounding.
    back = function(fit, covariance = plane_exponential()) {
      fit$phi <- fit$phi * unit
      fit$sigmasq <- fit$sigmasq * spread_y^2
      fit$tausq <- fit$tausq * spread_y^2
      fixed <- covariance$fixed
      fit[names(fixed)[names(fixed) != "smoothness"]] <-
        as.list(fixed[names(fixed) != "smoothness"])
      p <- fit$covariance$parameters
      p <- p * scales[names(p)]
      p[names(fixed)] <- fixed
      fit$covariance$parameters <- p
      fit$covariance$fixed <- fixed
      fit$beta <- spread_y * drop(a %*% fit$beta) +
        c(centre_y, rep(0, ncol(a) - 1))
      fit$beta_vcov <- spread_y^2 * a %*% fit$beta_vcov %*% t(a)
      on <- scales[rownames(fit$covariance_vcov)]
      fit$covariance_vcov <- fit$covariance_vcov * outer(on, on)
      shift <- n * log(spread_y)
      if (!is.null(fit$polish)) fit$polish$loglik <- fit$polish$loglik - shift
      if (!is.null(fit$vecchia_loglik)) {
        fit$vecchia_loglik <- fit$vecchia_loglik - shift
      }
      fit
    }
  )
}

# The standard deviation of v without overflow: values near the largest
# double have squares beyond it, so v is divided by its largest magnitude
# first.
stable_sd <- function(v) {
  top <- max(abs(v))
  if (!is.finite(top) || top == 0) return(stats::sd(v))
  stats::sd(v / top) * top
}

# Observations at one site that agree exactly in response, offset and
# covariates leave the nugget no variance to estimate; a nugget fixed at
# zero leaves repeated sites none at all, and one fixed above zero needs
# no estimate.
rsa_check_replicates <- function(model, covariance = plane_exponential()) {
  site <- rsa_site_index(model$coords)
  repeated <- site %in% site[duplicated(site)]
  if (!any(repeated)) return(invisible())
  if ("tausq" %in% names(covariance$fixed)) {
    if (covariance$fixed[["tausq"]] == 0) rsa_refuse_replicates(fixed = TRUE)
    return(invisible())
  }
  rows <- cbind(model$y - model$offset, model$x)[repeated, , drop = FALSE]
  first <- rows[match(site[repeated], site[repeated]), , drop = FALSE]
  if (all(rows == first)) rsa_refuse_replicates()
}

rsa_refuse_replicates <- function(fixed = FALSE) {
  problem <- if (fixed) {
    "The nugget is fixed at zero, but several observations share a site, so their covariance matrix is singular."
  } else {
    "The observations at repeated sites agree, so the nugget is estimated as zero and the likelihood has no maximum."
  }
  varnholt_abort(c(
    problem,
    i = "A model without a nugget cannot have two observations at one site: keep one observation per site."
  ), kind = "numerical")
}

# Warnings for a fit that cannot be trusted as it stands, and the refusal of
# a nugget that vanishes on repeated sites: their observations then agree,
# the covariance matrix is singular and the likelihood has no maximum.
rsa_check_fit <- function(model, fit, polish, max_iter) {
  repeated <- anyDuplicated(rsa_site_index(model$coords)) > 0 &&
    !"tausq" %in% names(fit$covariance$fixed)
  if (repeated && fit$tausq <= 1e-8 * (fit$sigmasq + fit$tausq)) {
    rsa_refuse_replicates()
  }
  if (polish && length(model$y) <= exact_fit_limit &&
      fit$polish$likelihood != "exact") {
    varnholt_warn(c(
      "The exact likelihood cannot be evaluated at the maximum of the Vecchia approximation (its covariance matrix is singular in floating point), so the estimates maximise the approximation.",
      i = "A nugget or a range near zero, or a large smoothness, can make it so."
    ), kind = "numerical")
  }
  if (polish && !fit$polish$converged) {
    varnholt_warn(paste0(
      "the maximisation of the ", if (fit$polish$likelihood == "exact") {
        "exact"
      } else {
        "Vecchia"
      }, " likelihood did not converge in ", max_iter,
      " iterations; the estimates may not be at the maximum."
    ), kind = "convergence")
  }
  singular <- anyNA(fit$beta_vcov) || anyNA(fit$covariance_vcov) ||
    any(diag(fit$covariance_vcov) < 0)
  if (singular) {
    varnholt_warn(c(
      "The Fisher information of the likelihood is singular at the estimates, so some standard errors are NA.",
      i = "A parameter is at the edge of its range (often a nugget or a range near zero) or is not identified by the data."
    ), kind = "numerical")
  }
}

rsa_subsize <- function(subsize, n, polish) {
  if (is.null(subsize)) return(min(n, if (polish) 40L else 100L))
  subsize <- check_count(subsize, "subsize", lower = 1)
  if (subsize > n) {
    abort("`subsize` must not exceed the number of observations (", n,
          "), not ", subsize, ".")
  }
  subsize
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    abort("`", arg, "` must be TRUE or FALSE, not ", describe(x), ".")
  }
  x
}

# The RSA estimate in the units of the data.
rsa_estimate <- function(model, subsize, t0, niter, standardize) {
  covariates <- model$x[, -1, drop = FALSE]
  y <- model$y - model$offset
  scaling <- rsa_scaling(y, covariates, model$coords, standardize)
  native <- rsa_call(scaling$apply(y, covariates, model$coords),
                     length(model$y), subsize, t0, niter)
  estimates <- scaling$back(native)
  names(estimates$coefficients) <- colnames(model$x)
  estimates
}

rsa_object <- function(model, start, fit, polish, settings) {
  beta <- if (polish) fit$beta else start$coefficients
  names(beta) <- colnames(model$x)
  vcov <- fit$beta_vcov
  dimnames(vcov) <- list(names(beta), names(beta))
  covariance <- if (polish) fit else start
  fit[c("phi", "sigmasq", "tausq")] <- covariance[c("phi", "sigmasq", "tausq")]
  fitted <- drop(model$x %*% beta) + model$offset
  loglik <- rsa_loglik(model, beta, fit, polish)
  structure(
    c(list(coefficients = beta, phi = fit$phi, sigmasq = fit$sigmasq,
           tausq = fit$tausq, covariance = fit$covariance, start = start,
           polish = if (polish) fit$polish, vcov = vcov,
           covariance_vcov = fit$covariance_vcov, loglik = loglik,
           fitted.values = fitted, residuals = model$y - fitted,
           nobs = length(model$y)),
      settings,
      model[c("terms", "contrasts", "xlevels", "na.action", "y", "x",
              "offset", "coords")]),
    class = "rsa"
  )
}

# The log-likelihood at the estimates: exact up to exact_loglik_limit
# observations (the maximised one of a polished fit), else the Vecchia
# approximation.
rsa_loglik <- function(model, beta, fit, polish) {
  n <- length(model$y)
  if (polish && fit$polish$likelihood == "exact") {
    return(structure(fit$polish$loglik, method = "exact"))
  }
  if (n <= exact_loglik_limit) {
    value <- exact_loglik(model$y - model$offset, model$x, model$coords,
                          beta, fitted_covariance(fit))
    return(structure(value, method = "exact"))
  }
  value <- if (polish) fit$polish$loglik else fit$vecchia_loglik
  structure(value, method = "Vecchia")
}

# How the data go to the estimator and the estimates come back: identity,
# or centring and scaling of response and covariates with one scale for
# both coordinates.
rsa_scaling <- function(y, covariates, locations, standardize) {
  k <- ncol(covariates)
  if (!standardize) {
    centre <- c(0, rep(0, k))
    spread <- c(1, rep(1, k))
    unit <- 1
  } else {
    centre <- c(mean(y), colMeans(covariates))
    spread <- c(stats::sd(y), apply(covariates, 2, stats::sd))
    if (spread[1] == 0) {
      abort("`formula` has a response that does not vary.")
    }
    unit <- sqrt(sum(apply(locations, 2, function(v) diff(range(v)))^2)) / 20
    if (unit == 0) unit <- 1
  }
  list(
    apply = function(y, covariates, locations) {
      cbind(locations / unit, (y - centre[1]) / spread[1],
            sweep(sweep(covariates, 2, centre[-1]), 2, spread[-1], "/"))
    },
    back = function(native) {
      b <- drop(native$pbeta)
      spread <- unname(spread)
      centre <- unname(centre)
      slopes <- spread[1] * b[-1] / spread[-1]
      list(
        coefficients = c(centre[1] + spread[1] * b[1] -
                           sum(slopes * centre[-1]), slopes),
        phi = native$pPhi * unit,
        sigmasq = native$pSigmasq * spread[1]^2,
        tausq = native$pTausq * spread[1]^2
      )
    }
  )
}

rsa_call <- function(matrix, n, subsize, t0, niter) {
  with_error_kind(
    .Call("_Varnholt_RSAarma", as.double(matrix), ncol(matrix), n, subsize,
          t0, niter, 0L, PACKAGE = "Varnholt"),
    rsa_error_kind)
}

# The estimator's own refusals of an argument ("RSAarma: niter must ...");
# an iteration that no step let pass, which did not settle; else a failure
# of the matrix library, numerical.
rsa_error_kind <- function(e) {
  message <- conditionMessage(e)
  if (grepl("^RSAarma: [a-z0-9]+ must", message)) return("argument")
  if (grepl("was truncated more than", message, fixed = TRUE)) {
    return("convergence")
  }
  "numerical"
}

