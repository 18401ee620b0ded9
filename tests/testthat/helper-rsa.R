# Fixtures of the rsa() tests: sites of GpGp's argo floats and planar
# sites in units of about 1.

# Part of GpGp's argo2016 floats: the central Pacific band, across the
# antimeridian, thinned to `n` floats.
argo_band <- function(n = NULL) {
  argo <- get(utils::data("argo2016", package = "GpGp", envir = environment()))
  band <- argo[argo$lon >= 180 & argo$lon < 210, ]
  if (!is.null(n)) band <- band[round(seq(1, nrow(band), length.out = n)), ]
  band
}

# Planar sites in units of about 1, on a field whose Matern fit has a
# regular information.
unit_plane <- function() {
  d <- simulate_sites(150, seed = 31)
  transform(d, east = east / 1000, north = north / 1000)
}
