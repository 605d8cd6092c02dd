// record_copy: plain and strided copies of samples into display buffers, and their tally.
#include "graphs/record_copy.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::atomic<uint64_t> record_copy_copies{0};
std::atomic<uint64_t> record_copy_bytes{0};
std::atomic<uint64_t> record_copy_spanned{0};

void record_copy_count(uint64_t copies, uint64_t bytes, uint64_t spanned) {
    record_copy_copies.fetch_add(copies, std::memory_order_relaxed);
    record_copy_bytes.fetch_add(bytes, std::memory_order_relaxed);
    record_copy_spanned.fetch_add(spanned, std::memory_order_relaxed);
}

// Samples of each output one sweep block moves before it turns to the next output: with eight
// outputs of two bytes, 32 KiB of the record, which stay in the core's cache for all of them.
constexpr uint64_t record_copy_block = 2048;

// A stride the compiler knows lets it pick the elements with shuffles rather than one by one.
template <typename E, uint64_t Stride>
void record_copy_gather_fixed(E* __restrict to, const E* __restrict from, uint64_t first, uint64_t end) {
    for (uint64_t i = first; i < end; ++i)
        to[i] = from[i * Stride];
}

template <typename E>
void record_copy_gather_run(E* __restrict to, const E* __restrict from, uint64_t first, uint64_t end,
                            uint64_t stride) {
    switch (stride) {
    case 2: return record_copy_gather_fixed<E, 2>(to, from, first, end);
    case 4: return record_copy_gather_fixed<E, 4>(to, from, first, end);
    case 8: return record_copy_gather_fixed<E, 8>(to, from, first, end);
    default:
        for (uint64_t i = first; i < end; ++i)
            to[i] = from[i * stride];
    }
}

template <typename E>
void record_copy_sweep(std::span<void* const> to, std::span<const void* const> from, uint64_t count,
                       uint64_t stride) {
    for (uint64_t first = 0; first < count; first += record_copy_block) {
        const uint64_t end = std::min(count, first + record_copy_block);
        for (size_t j = 0; j < to.size(); ++j)
            record_copy_gather_run(static_cast<E*>(to[j]), static_cast<const E*>(from[j]), first, end, stride);
    }
}

#if defined(__SSE2__)
// Samples of each output the streaming transpose gathers in the core's cache before it writes
// them out: 512 bytes of each of eight outputs, whole cache lines, 4 KiB in all.
constexpr uint64_t record_copy_stage = 256;
// From this many bytes written on, the display buffers are written past the cache (streaming
// stores, whole lines, no read of the old contents): a record this large does not stay in the
// cache until the display reads it, and of what it writes the display reads only the view.
constexpr uint64_t record_copy_streamed_bytes = uint64_t(4) << 20;

// Turns eight loads of one sample of every output (rows `base` on, eight samples apart) into
// eight stores of eight samples of one output, `count` (a multiple of 8) samples of each.
template <typename Store>
void record_copy_transpose_rows(const uint16_t* base, uint64_t count, Store&& store) {
    for (uint64_t i = 0; i + 8 <= count; i += 8) {
        const uint16_t* row = base + i * 8;
        __m128i r[8];
        for (ptrdiff_t k = 0; k < 8; ++k)
            r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k * 8));
        const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
        const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
        const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
        const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
        const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
        const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
        const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
        const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
        store(i, 0, _mm_unpacklo_epi64(u0, u4));
        store(i, 1, _mm_unpackhi_epi64(u0, u4));
        store(i, 2, _mm_unpacklo_epi64(u1, u5));
        store(i, 3, _mm_unpackhi_epi64(u1, u5));
        store(i, 4, _mm_unpacklo_epi64(u2, u6));
        store(i, 5, _mm_unpackhi_epi64(u2, u6));
        store(i, 6, _mm_unpacklo_epi64(u3, u7));
        store(i, 7, _mm_unpackhi_epi64(u3, u7));
    }
}

bool record_copy_aligned(void* const* to) {
    for (int g = 0; g < 8; ++g)
        if (reinterpret_cast<uintptr_t>(to[g]) % 16 != 0)
            return false;
    return true;
}
#endif

// Eight outputs of 16-bit samples, interleaved sample by sample and all of them copied: eight
// samples of each output at a time, turned from eight loads of one sample of every output into
// eight stores of eight samples of one output. `to[g]` is the target of the output at offset g.
// A large record goes through a small stage in the cache, from which each output's samples are
// streamed out a run of whole lines at a time.
bool record_copy_transpose_8x16(void* const* to, const uint16_t* base, uint64_t count) {
#if defined(__SSE2__)
    uint64_t i = 0;
    if (count * 16 >= record_copy_streamed_bytes && record_copy_aligned(to)) {
        alignas(64) uint16_t stage[8][record_copy_stage];
        for (; i + record_copy_stage <= count; i += record_copy_stage) {
            record_copy_transpose_rows(base + i * 8, record_copy_stage, [&](uint64_t k, int g, __m128i v) {
                _mm_store_si128(reinterpret_cast<__m128i*>(&stage[g][k]), v);
            });
            for (int g = 0; g < 8; ++g) {
                auto* out = reinterpret_cast<__m128i*>(static_cast<uint16_t*>(to[g]) + i);
                const auto* in = reinterpret_cast<const __m128i*>(stage[g]);
                for (uint64_t k = 0; k < record_copy_stage / 8; ++k)
                    _mm_stream_si128(out + k, _mm_load_si128(in + k));
            }
        }
        // The streamed lines are written before the display is told of them.
        _mm_sfence();
    }
    const uint64_t whole = i + (count - i) / 8 * 8;
    record_copy_transpose_rows(base + i * 8, whole - i, [&](uint64_t k, int g, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<uint16_t*>(to[g]) + i + k), v);
    });
    for (i = whole; i < count; ++i)
        for (int g = 0; g < 8; ++g)
            static_cast<uint16_t*>(to[g])[i] = base[i * 8 + uint64_t(g)];
    return true;
#else
    (void)to, (void)base, (void)count;
    return false;
#endif
}

// Two outputs of 16-bit samples, interleaved sample by sample, both copied: sixteen samples of
// the record at a time split into eight of each, each half widened with its sign and packed
// back, which gives its bits unchanged.
bool record_copy_split_2x16(void* const* to, const uint16_t* base, uint64_t count) {
#if defined(__SSE2__)
    auto* first = static_cast<uint16_t*>(to[0]);
    auto* second = static_cast<uint16_t*>(to[1]);
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i * 2));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i * 2 + 8));
        const __m128i even = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                             _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i odd = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), even);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i), odd);
    }
    for (; i < count; ++i) {
        first[i] = base[i * 2];
        second[i] = base[i * 2 + 1];
    }
    return true;
#else
    (void)to, (void)base, (void)count;
    return false;
#endif
}

// The transpose when the outputs are all those of the stride (two or eight 16-bit ones), each
// once; false otherwise.
bool record_copy_try_transpose(std::span<void* const> to, std::span<const void* const> from, uint64_t count,
                               uint32_t element_bytes, uint64_t stride) {
    if (element_bytes != 2 || (stride != 8 && stride != 2) || to.size() != stride)
        return false;
    const auto* base = static_cast<const uint16_t*>(
        *std::min_element(from.begin(), from.end(), [](const void* a, const void* b) { return std::less<>()(a, b); }));
    void* by_offset[8] = {};
    for (size_t j = 0; j < to.size(); ++j) {
        const ptrdiff_t g = static_cast<const uint16_t*>(from[j]) - base;
        if (g < 0 || g >= ptrdiff_t(stride) || by_offset[g])
            return false;
        by_offset[g] = to[j];
    }
    return stride == 8 ? record_copy_transpose_8x16(by_offset, base, count)
                       : record_copy_split_2x16(by_offset, base, count);
}

// The bytes of the board's buffer between the first element read and the last.
uint64_t record_copy_span(std::span<const void* const> from, uint64_t count, uint32_t element_bytes,
                          uint64_t stride) {
    if (from.empty() || count == 0)
        return 0;
    const auto [low, high] = std::minmax_element(from.begin(), from.end(), [](const void* a, const void* b) {
        return std::less<const void*>()(a, b);
    });
    const auto* lowest = static_cast<const uint8_t*>(*low);
    const auto* highest = static_cast<const uint8_t*>(*high);
    return uint64_t(highest - lowest) + ((count - 1) * stride + 1) * element_bytes;
}

} // namespace

namespace record_copy {

tally_t tally() {
    return {record_copy_copies.load(std::memory_order_relaxed), record_copy_bytes.load(std::memory_order_relaxed),
            record_copy_spanned.load(std::memory_order_relaxed)};
}

void count_copy(uint64_t bytes, uint64_t spanned, uint64_t copies) {
    record_copy_count(copies, bytes, spanned);
}

void gather(void* to, const void* from, uint64_t count, uint32_t element_bytes, uint64_t stride) {
    void* const targets[] = {to};
    const void* const sources[] = {from};
    gather_outputs(targets, sources, count, element_bytes, stride);
}

void gather_outputs(std::span<void* const> to, std::span<const void* const> from, uint64_t count,
                    uint32_t element_bytes, uint64_t stride) {
    if (to.size() != from.size())
        throw std::invalid_argument("record_copy::gather_outputs: as many targets as sources");
    if (stride == 0)
        throw std::invalid_argument("record_copy::gather_outputs: a stride of 0");
    if (stride == 1) {
        for (size_t j = 0; j < to.size(); ++j)
            std::memcpy(to[j], from[j], size_t(count * element_bytes));
    } else if (!record_copy_try_transpose(to, from, count, element_bytes, stride)) {
        switch (element_bytes) {
        case 1: record_copy_sweep<uint8_t>(to, from, count, stride); break;
        case 2: record_copy_sweep<uint16_t>(to, from, count, stride); break;
        case 4: record_copy_sweep<uint32_t>(to, from, count, stride); break;
        case 8: record_copy_sweep<uint64_t>(to, from, count, stride); break;
        default: throw std::invalid_argument("record_copy::gather_outputs: elements of 1, 2, 4 or 8 bytes");
        }
    }
    const uint64_t bytes = to.size() * count * element_bytes;
    record_copy_count(to.size(), bytes, stride == 1 ? bytes : record_copy_span(from, count, element_bytes, stride));
}

} // namespace record_copy
