#pragma once
// The host's complex FFT: N complex points (N a power of two) in place, double precision.
//
// a holds 2N doubles, real and imaginary parts interleaved, input and output in natural order.
// isgn >= 0 computes X[k] = sum_j x[j] e^{+2 pi i jk/N}, isgn < 0 the negative exponent; there is
// no scaling, so a transform with one sign and then the other multiplies every point by N.
//
// ip and w are the caller's tables and go together: ip[0] is the number of entries w holds (0:
// none), ip[1] is 1 once built, ip[2] onward the block offsets of the bit-reversal order; w holds
// the cosine/sine table for N = 2 ip[0] points and, after it, the tables of every smaller size
// (each indexed back from ip[0]), so a table built for a larger N serves every smaller one. The
// tables are rebuilt only when the transform needs a larger one (L > 4 ip[0]).
//
// Sizes the caller provides: a 2N doubles, ip at least 2 + sqrt(N) entries, w at least N/2.

#include <cstdint>

// L = 2N, the data length in doubles. Nothing is checked and nothing is reported.
void complex_fft(int L, int isgn, double* a, int32_t* ip, double* w);

// Builds w for nw entries (N = 2 nw points) and, for nw > 8, the bit-reversal offsets of ip.
void make_twiddle_table(int nw, int32_t* ip, double* w);
void make_bit_reversal_table(int nw, int32_t* ip);
