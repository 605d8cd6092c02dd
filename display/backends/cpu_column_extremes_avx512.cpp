// The column reduction for processors with AVX-512 F, BW, VL and DQ (this file is compiled
// with them, and called only when the processor has them).
#include "display/backends/cpu_column_extremes_kernel.h"

#define PELORIN_REDUCE_ENTRY_reduce_avx512(T) template column_extremes<T> reduce_avx512<T>(const T*, int64_t);
PELORIN_REDUCE_ENTRIES(reduce_avx512, 64)
