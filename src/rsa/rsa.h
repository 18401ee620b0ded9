// The RSA estimator of the Gaussian spatial regression model.
#ifndef VARNHOLT_RSA_RUN_H
#define VARNHOLT_RSA_RUN_H

#include <varnholt/rsa.h>

// Estimates beta, phi, sigma^2 and tau^2 from the nobs x ncols data matrix
// (column-major: x and y of the location, response, covariates) by niter
// iterations on random subsets of subsize observations. Returns the list
// "pbeta", "pPhi", "pSigmasq", "pTausq". burnin does not affect the result.
//
// Rejected before any work: niter < 1, subsize >= 1 with subsize > nobs,
// t0 < 0. One iteration may be truncated (restarted from new starting
// values) at most 10000 times in a row; the next truncation is an error.
Rcpp::List RSAarma(arma::vec data, int ncols, int nobs, int subsize, int t0,
                   int niter, int burnin);

#endif
