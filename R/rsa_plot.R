#' Plot of an RSA fit
#'
#' Two panels: the empirical semivariogram of the residuals (the response
#' minus the fitted mean), in `bins` classes of distance up to half the
#' largest distance between two sites, with the semivariogram of the fitted
#' model, \eqn{\tau^2 + \sigma^2 (1 - \rho(d))}{tausq + sigmasq * (1 -
#' rho(d))} for \eqn{d > 0}{d > 0} with \eqn{\rho}{rho} the correlation of
#' the fit's covariance (\eqn{\exp(-d/\phi)}{exp(-d / phi)} for the
#' exponential), drawn over it; and the residuals
#' against the fitted values. The distances are those of the fit: in the
#' units of the coordinates, or with `lonlat = TRUE` chords on the unit
#' sphere. Above 2000 observations the semivariogram uses
#' 2000 of the sites, evenly spaced in the order of the data.
#'
#' @param x An object of class `"rsa"`, as returned by [rsa()].
#' @param which The panels to draw: 1, the semivariogram; 2, residuals
#'   against fitted values.
#' @param bins The number of distance classes of the semivariogram.
#' @param ... Further graphical parameters for [graphics::plot()].
#' @return The empirical semivariogram, invisibly: a data frame with the
#'   mean distance `dist`, the semivariance `gamma` (half the mean squared
#'   difference of the residuals) and the number of pairs `pairs` of every
#'   class that holds a pair.
#' @examples
#' set.seed(8)
#' n <- 120
#' sites <- data.frame(east = runif(n), north = runif(n))
#' field <- t(chol(exp(-as.matrix(dist(sites)) / 0.2))) %*% rnorm(n)
#' sites$y <- drop(field) + rnorm(n, sd = 0.3)
#' fit <- rsa(y ~ 1, data = sites, coords = ~ east + north)
#' plot(fit)
#' @export
plot.rsa <- function(x, which = 1:2, bins = 15, ...) {
  if (!is.numeric(which) || length(which) == 0 || anyNA(which) ||
      !all(which %in% 1:2)) {
    varnholt_abort("{.arg which} must hold panel numbers among 1 and 2, not {describe(which)}.")
  }
  bins <- check_count(bins, "bins", lower = 1)
  variogram <- rsa_semivariogram(x, bins)
  if (length(which) > 1) {
    old <- graphics::par(mfrow = c(1, length(which)))
    on.exit(graphics::par(old))
  }
  if (1 %in% which) rsa_plot_variogram(x, variogram, ...)
  if (2 %in% which) {
    graphics::plot(x$fitted.values, x$residuals, xlab = "Fitted values",
                   ylab = "Residuals", main = "Residuals against fitted", ...)
    graphics::abline(h = 0, lty = 2)
  }
  invisible(variogram)
}

rsa_semivariogram <- function(x, bins) {
  rows <- seq_len(x$nobs)
  if (x$nobs > 2000) rows <- unique(round(seq(1, x$nobs, length.out = 2000)))
  distance <- stats::dist(site_geometry(x$covariance,
                                        x$coords[rows, , drop = FALSE]))
  difference <- stats::dist(x$residuals[rows])
  limit <- max(distance) / 2
  keep <- distance > 0 & distance <= limit
  class <- cut(distance[keep], seq(0, limit, length.out = bins + 1),
               include.lowest = TRUE)
  d <- as.vector(distance[keep])
  g <- as.vector(difference[keep])^2 / 2
  pairs <- as.vector(table(class))
  out <- data.frame(dist = as.vector(tapply(d, class, mean)),
                    gamma = as.vector(tapply(g, class, mean)),
                    pairs = pairs)
  out[pairs > 0, , drop = FALSE]
}

rsa_plot_variogram <- function(x, variogram, ...) {
  limit <- max(variogram$dist, 0) * 1.05
  covariance <- fitted_covariance(x)
  model <- function(d) {
    x$tausq + x$sigmasq * (1 - drop(correlation_at(
      matrix(d), covariance$kind, covariance$parameters
    )))
  }
  top <- max(variogram$gamma, model(limit), na.rm = TRUE)
  label <- if (covariance$lonlat) "Chord on the unit sphere" else "Distance"
  graphics::plot(variogram$dist, variogram$gamma, xlim = c(0, limit),
                 ylim = c(0, top), xlab = label, ylab = "Semivariance",
                 main = "Semivariogram of the residuals", ...)
  graphics::curve(model, from = limit / 1000, to = limit, add = TRUE)
}
