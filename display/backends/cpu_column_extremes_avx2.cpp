// The column reduction for processors with AVX2 (this file is compiled with it, and called
// only when the processor has it).
#include "display/backends/cpu_column_extremes_kernel.h"

#define PELORIN_REDUCE_ENTRY_reduce_avx2(T) template column_extremes<T> reduce_avx2<T>(const T*, int64_t);
PELORIN_REDUCE_ENTRIES(reduce_avx2, 32)
