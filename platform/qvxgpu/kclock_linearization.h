#pragma once
// The linearization function the GPU NUFFT stand-in computes from a k-clock record
// (QVX_GPU_NUFFT_GetLinearizationFromKclock), defined here so that a test can compute the same
// values on its own.
//
// For the N samples x of the record:
// 1. The analytic signal z = x + i·H(x): the discrete Fourier transform X of x, its bins weighted
//    by h (h[0] = 1; for even N h[N/2] = 1; h[k] = 2 for 0 < k < N/2; every other weight 0), and
//    transformed back (divided by N). All in double precision.
// 2. The phase p[n] = atan2(Im z[n], Re z[n]), unwrapped: each step p[n] - p[n-1] is brought into
//    [-pi, pi) by whole turns (a step of exactly -pi after an increase counts as +pi), and the
//    turns accumulate.
// 3. Scaled to the record: f[n] = (p[n] - p[0]) × (N - 1) / (p[N-1] - p[0]), so that f runs from 0
//    to N - 1 along the k-clock's phase. A record whose phase does not advance (a span of 0, or
//    one that is not finite), and a record of one sample, give f[n] = n.
// The values are stored as floats. Mode 1 is the only mode; any other, a null pointer or N = 0
// is refused.

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qvxgpu_kclock {

inline bool linearize(const float* kclock, float* out, uint32_t n) {
    if (!kclock || !out || n == 0)
        return false;
    std::vector<double> phase(n, 0.0);
    if (n > 1) {
        fftw_complex* data = fftw_alloc_complex(n);
        if (!data)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            data[i][0] = kclock[i];
            data[i][1] = 0.0;
        }
        {
            // Planning is not thread-safe in FFTW.
            static std::mutex planning;
            std::unique_lock lock(planning);
            fftw_plan forward = fftw_plan_dft_1d(int(n), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
            fftw_plan backward = fftw_plan_dft_1d(int(n), data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
            lock.unlock();
            fftw_execute(forward);
            for (uint32_t k = 0; k < n; ++k) {
                const double h = k == 0 || (n % 2 == 0 && k == n / 2) ? 1.0 : (k < (n + 1) / 2 ? 2.0 : 0.0);
                data[k][0] *= h;
                data[k][1] *= h;
            }
            fftw_execute(backward);
            lock.lock();
            fftw_destroy_plan(forward);
            fftw_destroy_plan(backward);
        }
        constexpr double pi = 3.14159265358979323846;
        double turns = 0.0;
        double previous = 0.0;
        for (uint32_t i = 0; i < n; ++i) {
            const double raw = std::atan2(data[i][1] / n, data[i][0] / n);
            if (i > 0) {
                const double step = raw - previous;
                double wrapped = std::fmod(step + pi, 2.0 * pi);
                if (wrapped < 0)
                    wrapped += 2.0 * pi;
                wrapped -= pi;
                if (wrapped == -pi && step > 0)
                    wrapped = pi;
                turns += wrapped - step;
            }
            phase[i] = raw + turns;
            previous = raw;
        }
        fftw_free(data);
    }
    const double span = n > 1 ? phase[n - 1] - phase[0] : 0.0;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = span == 0.0 || !std::isfinite(span) ? float(i) : float((phase[i] - phase[0]) * (n - 1) / span);
    return true;
}

} // namespace qvxgpu_kclock
