// Student's t distribution, for intervals whose spread comes from a few
// replays: its distribution function from the regularised incomplete beta
// function, and its quantiles by bisection on it.
#pragma once

namespace bv::evaluate {

// I_x(a, b), the regularised incomplete beta function, for a, b > 0 and x
// in [0, 1].
double incomplete_beta(double a, double b, double x);
// P(T <= t) for T with `degrees` degrees of freedom (> 0, infinity for the
// normal distribution).
double student_t_cdf(double t, double degrees);
// The t with P(T <= t) = p, for p in (0, 1).
double student_t_quantile(double p, double degrees);
// The standard normal distribution function.
double normal_cdf(double z);

}  // namespace bv::evaluate
