// The SAMC samplers' inner functions, which the entry layer calls.
#ifndef VARNHOLT_SAMC_INNER_H
#define VARNHOLT_SAMC_INNER_H

#include <RcppArmadillo.h>

// Declares one sampler that takes an R function and five that take a SEXP in its place; after that
// they share one parameter list, and those five differ only in whether a data argument follows and
// in its type. The partition, domain, vecpi and trange come by non-const reference, so a write to
// them inside a sampler reaches the caller's object, while stepsize is a copy.
Rcpp::List exec_SAMC(Rcpp::Function func, int nv, arma::vec& energy,
                     arma::mat& domain, double tau, int niter,
                     arma::vec& vecpi, double t0, double xi,
                     arma::vec stepsize, arma::mat& trange, arma::vec& init);

// Unlike exec_SAMC(), init is a copy here, so changes to it stay inside the call.
Rcpp::List exec_samcfast_type0(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init);
Rcpp::List exec_samcfast_type1(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::vec data);
Rcpp::List exec_samcfast_type2(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, arma::mat data);
// Copying an Rcpp::List copies the handle and not the elements, so data still shares its contents
// with the caller's list.
Rcpp::List exec_samcfast_type3(SEXP fptr, int nv, arma::vec& energy,
                               arma::mat& domain, double tau, int niter,
                               arma::vec& vecpi, double t0, double xi,
                               arma::vec stepsize, arma::mat& trange,
                               arma::vec init, Rcpp::List data);
// A bare SEXP does not protect its object from R's garbage collector, so the caller must keep data
// protected for the whole call.
Rcpp::List exec_samcfast_sexpdata(SEXP fptr, int nv, arma::vec& energy,
                                  arma::mat& domain, double tau, int niter,
                                  arma::vec& vecpi, double t0, double xi,
                                  arma::vec stepsize, arma::mat& trange,
                                  arma::vec init, SEXP data);

#endif
