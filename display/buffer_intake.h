#pragma once
// Pieces of the buffer intake that stand on their own: the natural cubic spline that
// resamples a trace for the logarithmic horizontal axis. (The intake operations themselves
// are displayEngine members, display_engine.h.)

#include <cstddef>
#include <vector>

// Points a trace is resampled to for the logarithmic horizontal axis.
inline constexpr size_t bode_sample_count = 1000;

// The natural cubic spline (second derivative 0 at both ends) through points u_0 < u_1 <
// ... with values y_i. Beyond the ends it continues with the end segment's quadratic part.
class natural_cubic_spline {
  public:
    // u strictly increasing, at least two points, as many values as positions.
    natural_cubic_spline(std::vector<double> u, std::vector<double> y);
    double operator()(double t) const;

  private:
    std::vector<double> m_u, m_y, m_b, m_c, m_d;
};
