// The 2-D fill: where each output pixel reads, which colour-map entry a value takes, and
// the per-value tables of the small sample types against the direct computation.
#include "backend_test_support.h"

#include "display/backends/cpu_column_extremes.h"
#include "display/backends/cpu_parallel.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>

using namespace backend_test;

namespace {

// A colour map whose entry k gives bytes (k, 255 − k, k / 2): 255 × component is k + 0.5,
// so its integer part is k.
std::vector<double> index_map() {
    std::vector<double> map(256 * 3);
    for (int k = 0; k < 256; ++k) {
        map[3 * k] = (k + 0.5) / 255.0;
        map[3 * k + 1] = (255 - k + 0.5) / 255.0;
        map[3 * k + 2] = (k / 2 + 0.5) / 255.0;
    }
    return map;
}

template <typename T>
std::vector<uint8_t> fill(const std::vector<T>& data, const paintBuffer_2d& buffer, const DisplayConfig_2d& config,
                          int width, int height, bool* ok = nullptr) {
    const std::vector<double> map = index_map();
    std::vector<uint8_t> out(size_t(width) * height * 4, 7);
    const bool filled = fill_image_2d<T>(out, width, height, config, buffer, map.data(), data.data());
    if (ok)
        *ok = filled;
    return out;
}

// The entry (red byte) of each output pixel, row by row.
std::vector<int> entries(const std::vector<uint8_t>& rgba) {
    std::vector<int> k;
    for (size_t i = 0; i < rgba.size(); i += 4)
        k.push_back(rgba[i]);
    return k;
}

// The fill's ways through an image, from the widest vectors down: AVX-512 in every case (the
// turned blocks of one- and two-byte samples too, which the fill leaves to AVX2 by itself),
// AVX-512 with colours looked up by byte permutes, AVX-512 with gathered colours, AVX2 (AVX-512
// switched off), and the plain loop alone. A way the processor lacks falls back to the next one
// down.
enum class fill_path { avx512_everywhere, avx512_permutes, avx512, avx2, plain };
constexpr fill_path every_fill_path[] = {fill_path::avx512_everywhere, fill_path::avx512_permutes, fill_path::avx512,
                                         fill_path::avx2, fill_path::plain};

const char* fill_path_name(fill_path path) {
    switch (path) {
    case fill_path::avx512_everywhere: return "AVX-512 for narrow samples' turned blocks too";
    case fill_path::avx512_permutes: return "AVX-512 with byte permutes";
    case fill_path::avx512: return "AVX-512 with gathers";
    case fill_path::avx2: return "AVX2";
    case fill_path::plain: return "the plain loop";
    }
    return "";
}

// Switches the fill to one path while it lives, and back to the switches before.
class fill_path_scope {
  public:
    explicit fill_path_scope(fill_path path)
        : m_avx2(cpu_extremes::allowed(cpu_extremes::vector_path::avx2)),
          m_avx512(cpu_extremes::allowed(cpu_extremes::vector_path::avx512)),
          m_permutes(cpu_fill::byte_permutes_allowed()), m_narrow(cpu_fill::narrow_turned_avx512()) {
        cpu_extremes::set_allowed(cpu_extremes::vector_path::avx512, path <= fill_path::avx512);
        cpu_extremes::set_allowed(cpu_extremes::vector_path::avx2, path <= fill_path::avx2);
        cpu_fill::set_byte_permutes_allowed(path <= fill_path::avx512_permutes);
        cpu_fill::set_narrow_turned_avx512(path == fill_path::avx512_everywhere);
    }
    ~fill_path_scope() {
        cpu_extremes::set_allowed(cpu_extremes::vector_path::avx2, m_avx2);
        cpu_extremes::set_allowed(cpu_extremes::vector_path::avx512, m_avx512);
        cpu_fill::set_byte_permutes_allowed(m_permutes);
        cpu_fill::set_narrow_turned_avx512(m_narrow);
    }
    fill_path_scope(const fill_path_scope&) = delete;
    fill_path_scope& operator=(const fill_path_scope&) = delete;

  private:
    bool m_avx2, m_avx512, m_permutes, m_narrow;
};

} // namespace

TEST(ImageFill, MapsValuesBetweenTheLimitsOntoTheColourMap) {
    // Two lines of three samples 0 … 5 between limits 0 and 5: entries 0, 51, … 255, and
    // every pixel takes all four bytes of its entry.
    const std::vector<uint16_t> data = {0, 1, 2, 3, 4, 5};
    const std::vector<uint8_t> out =
        fill(data, image(data.data(), 2, 3, bufferDataType::U16), config_2d(0, 5, colormapId::GRAY), 3, 2);
    EXPECT_EQ(entries(out), (std::vector<int>{0, 51, 102, 153, 204, 255}));
    for (size_t i = 0; i < out.size(); i += 4) {
        EXPECT_EQ(out[i + 1], 255 - out[i]);
        EXPECT_EQ(out[i + 2], out[i] / 2);
        EXPECT_EQ(out[i + 3], 255);
    }
}

TEST(ImageFill, ValuesAtAndBeyondTheLimits) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const std::vector<double> data = {-10, 0, 10, 100, 1e300, nan, inf, -inf, 9.99};
    const std::vector<uint8_t> out = fill(data, image(data.data(), 1, int32_t(data.size()), bufferDataType::DOUBLE),
                                          config_2d(0, 10, colormapId::GRAY), int(data.size()), 1);
    EXPECT_EQ(entries(out), (std::vector<int>{0, 0, 255, 255, 255, 255, 255, 0, 254}));
}

TEST(ImageFill, EachOrientationReadsTheSampleItPutsThere) {
    // Three lines of four samples, with padding between lines (line stride 9) and between
    // samples (sample stride 2); sample (line l, sample s) holds 4l + s.
    const int lines = 3, samples = 4;
    std::vector<float> data(size_t(lines) * 9, -1.0f);
    for (int l = 0; l < lines; ++l)
        for (int s = 0; s < samples; ++s)
            data[size_t(l) * 9 + s * 2] = float(4 * l + s);
    paintBuffer_2d b = image(data.data(), lines, samples, bufferDataType::FLOAT);
    b.lineStride = 9;
    b.sampleStride = 2;
    // Output (row r, column c) → (line, sample), W × H the output size.
    const struct {
        int32_t orientation;
        int width, height;
        int (*line)(int r, int c, int w, int h);
        int (*sample)(int r, int c, int w, int h);
    } cases[] = {
        {0, 4, 3, [](int r, int, int, int) { return r; }, [](int, int c, int, int) { return c; }},
        {1, 3, 4, [](int, int c, int w, int) { return w - 1 - c; }, [](int r, int, int, int) { return r; }},
        {2, 4, 3, [](int r, int, int, int h) { return h - 1 - r; }, [](int, int c, int w, int) { return w - 1 - c; }},
        {3, 3, 4, [](int, int c, int, int) { return c; }, [](int r, int, int, int h) { return h - 1 - r; }},
    };
    for (const auto& c : cases) {
        // Limits −0.5 … 254.5: 255 × t = v + 0.5, so value v takes entry v.
        const std::vector<uint8_t> out =
            fill(data, b, config_2d(-0.5, 254.5, colormapId::GRAY, c.orientation), c.width, c.height);
        std::vector<int> expected;
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col)
                expected.push_back(4 * c.line(r, col, c.width, c.height) + c.sample(r, col, c.width, c.height));
        EXPECT_EQ(entries(out), expected) << "orientation " << c.orientation;
    }
    // Orientation 1 with two lines of three: output pixel (row r, column c) shows sample r of line 1 − c.
    const std::vector<uint16_t> small = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(entries(fill(small, image(small.data(), 2, 3, bufferDataType::U16),
                           config_2d(-0.5, 254.5, colormapId::GRAY, 1), 2, 3)),
              (std::vector<int>{3, 0, 4, 1, 5, 2}));
}

TEST(ImageFill, LargeImagesInEveryOrientationAsThePerPixelRule) {
    // Sides that are not multiples of the bands and pieces the fill works in, strided.
    std::mt19937 rng(11);
    const int lines = 45, samples = 300;
    std::vector<int16_t> data(size_t(lines) * 640);
    for (auto& v : data)
        v = int16_t(std::uniform_int_distribution<int>(-2000, 2000)(rng));
    paintBuffer_2d b = image(data.data(), lines, samples, bufferDataType::S16);
    b.lineStride = 640;
    b.sampleStride = 2;
    const std::vector<double> map = index_map();
    for (int orientation = 0; orientation < 4; ++orientation) {
        const DisplayConfig_2d c = config_2d(-1500, 1700, colormapId::GRAY, orientation);
        const int width = orientation % 2 ? lines : samples, height = orientation % 2 ? samples : lines;
        EXPECT_EQ(fill(data, b, c, width, height), expected_fill(data, b, c, map.data(), width, height))
            << "orientation " << orientation;
    }
}

TEST(ImageFill, SmallTypesTakeTheSameEntriesAsTheirValuesComputedDirectly) {
    auto compare = [](auto sample, double minimum, double maximum) {
        using T = decltype(sample);
        std::vector<T> data;
        for (int64_t v = std::numeric_limits<T>::min(); v <= std::numeric_limits<T>::max(); ++v)
            data.push_back(T(v));
        const std::vector<double> as_double(data.begin(), data.end());
        const int n = int(data.size());
        const DisplayConfig_2d config = config_2d(minimum, maximum, colormapId::GRAY);
        EXPECT_EQ(fill(data, image(data.data(), 1, n, bufferDataType::U16), config, n, 1),
                  fill(as_double, image(as_double.data(), 1, n, bufferDataType::DOUBLE), config, n, 1))
            << sizeof(T) << " bytes, limits " << minimum << " … " << maximum;
    };
    compare(uint8_t(), 10, 200);
    compare(int8_t(), -100, 27.5);
    compare(uint16_t(), 1000, 60000);
    compare(int16_t(), -3e4, 1e3);
    compare(uint16_t(), 5, 5); // equal limits: below takes entry 0, the rest 255
}

TEST(ImageFill, RefusesASizeThatDoesNotMatchTheBuffer) {
    const std::vector<uint16_t> data(12, 1);
    const paintBuffer_2d b = image(data.data(), 3, 4, bufferDataType::U16);
    bool ok = true;
    const std::vector<uint8_t> out = fill(data, b, config_2d(0, 5, colormapId::GRAY, 1), 4, 3, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, std::vector<uint8_t>(48, 7));
    fill(data, b, config_2d(0, 5, colormapId::GRAY, 0), 4, 3, &ok);
    EXPECT_TRUE(ok);
}

TEST(ImageFill, TheKeptTableFollowsChangesOfTheLimitsAndOfTheColourMapInPlace) {
    // The same buffer filled again after each change: a table kept from the call before
    // must not be used once the limits or an entry of the map (changed in place) differ.
    const std::vector<int16_t> data = {-300, -1, 0, 1, 255, 1000};
    const paintBuffer_2d b = image(data.data(), 2, 3, bufferDataType::S16);
    DisplayConfig_2d c = config_2d(-255, 255, colormapId::GRAY);
    std::vector<double> map = index_map();
    std::vector<uint8_t> out(size_t(3) * 2 * 4);
    auto check = [&](const char* what) {
        ASSERT_TRUE(fill_image_2d<int16_t>(out, 3, 2, c, b, map.data(), data.data()));
        EXPECT_EQ(out, expected_fill(data, b, c, map.data(), 3, 2)) << what;
    };
    check("first");
    c.colormapMinLimit = 0;
    check("new lower limit");
    c.colormapMaxLimit = 2000;
    check("new upper limit");
    map[3 * 0] = 1.0; // entry 0 turns red
    check("entry changed in place");
    check("unchanged");
}

namespace {

// Contiguous rows of every wide type in each orientation, with values at, between and
// beyond the limits, NaN and infinities for the floating types, 64-bit values beyond 2^53,
// and row lengths that leave tails after the eight-pixel steps. Turned images of more than
// 16 lines and 128 samples fill whole and partial tiles of 16 columns and 128 rows.
template <typename T> void check_wide_type(std::mt19937& rng, int lines, int samples) {
    std::vector<T> data(size_t(lines) * samples);
    const double minimum = std::is_signed_v<T> ? -3e3 : 1e3, maximum = 5e4;
    for (size_t i = 0; i < data.size(); ++i) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        double v = std::uniform_real_distribution<double>(minimum - 2e3, maximum + 2e3)(rng);
        if (kind == 0)
            v = minimum;
        else if (kind == 1)
            v = maximum;
        if constexpr (std::is_floating_point_v<T>) {
            data[i] = kind == 2   ? std::numeric_limits<T>::quiet_NaN()
                      : kind == 3 ? std::numeric_limits<T>::infinity() * (i % 2 ? 1 : -1)
                                  : T(v);
        } else if constexpr (sizeof(T) == 8) {
            data[i] = kind == 2 ? std::numeric_limits<T>::max() - T(i) : T(std::max(v, 0.0));
        } else {
            data[i] = T(std::max(v, 0.0));
        }
    }
    const bufferDataType type = std::is_same_v<T, float>      ? bufferDataType::FLOAT
                                : std::is_same_v<T, double>   ? bufferDataType::DOUBLE
                                : std::is_same_v<T, int32_t>  ? bufferDataType::S32
                                : std::is_same_v<T, uint32_t> ? bufferDataType::U32
                                : std::is_same_v<T, int64_t>  ? bufferDataType::S64
                                                              : bufferDataType::U64;
    const paintBuffer_2d b = image(data.data(), lines, samples, type);
    const std::vector<double> map = index_map();
    for (int orientation = 0; orientation < 4; ++orientation) {
        const DisplayConfig_2d c = config_2d(minimum, maximum, colormapId::GRAY, orientation);
        const int width = orientation % 2 ? lines : samples, height = orientation % 2 ? samples : lines;
        EXPECT_EQ(fill(data, b, c, width, height), expected_fill(data, b, c, map.data(), width, height))
            << sizeof(T) << "-byte samples, " << lines << " lines of " << samples << ", orientation "
            << orientation;
    }
}

} // namespace

TEST(ImageFill, WideTypesOnEveryVectorPathAsThePerPixelRule) {
    std::mt19937 rng(5);
    for (const fill_path path : every_fill_path) {
        SCOPED_TRACE(fill_path_name(path));
        const fill_path_scope scope(path);
        for (const auto& [lines, samples] : {std::pair{7, 37}, std::pair{37, 300}}) {
            check_wide_type<uint32_t>(rng, lines, samples);
            check_wide_type<int32_t>(rng, lines, samples);
            check_wide_type<uint64_t>(rng, lines, samples);
            check_wide_type<int64_t>(rng, lines, samples);
            check_wide_type<float>(rng, lines, samples);
            check_wide_type<double>(rng, lines, samples);
        }
    }
}

namespace {

// Samples spread over the limits and beyond them, with every value of the one-byte types.
template <typename T> std::vector<T> turned_samples(std::mt19937& rng, size_t count, double minimum, double maximum) {
    std::vector<T> data(count);
    const double span = maximum - minimum;
    for (size_t i = 0; i < count; ++i) {
        const double v = std::uniform_real_distribution<double>(minimum - span / 8, maximum + span / 8)(rng);
        if constexpr (std::is_floating_point_v<T>)
            data[i] = i % 97 == 0 ? std::numeric_limits<T>::quiet_NaN() : T(v);
        else if constexpr (sizeof(T) == 1)
            data[i] = T(i * 7);
        else
            data[i] = T(std::clamp(v, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
    }
    return data;
}

// The turned orientations of contiguous lines filled into an output that starts at every
// position within a cache line (the fill's 16 × 16 blocks start where the first row starts a
// cache line), against the per-pixel rule; 37 lines of 300 samples leave part-blocks at both
// edges and below the bands of 128 rows.
template <typename T> void check_turned_type(std::mt19937& rng, int lines, int samples, int offsets) {
    const double minimum = std::is_signed_v<T> ? -90 : 10, maximum = 200;
    const std::vector<T> data = turned_samples<T>(rng, size_t(lines) * samples, minimum, maximum);
    const paintBuffer_2d b = image(data.data(), lines, samples, data_type_of<T>());
    const std::vector<double> map = index_map();
    const size_t bytes = size_t(lines) * samples * 4;
    std::vector<uint8_t> out(bytes + 64);
    for (const int orientation : {1, 3}) {
        const DisplayConfig_2d c = config_2d(minimum, maximum, colormapId::GRAY, orientation);
        const std::vector<uint8_t> expected = expected_fill(data, b, c, map.data(), lines, samples);
        for (int offset = 0; offset < offsets; ++offset) {
            std::fill(out.begin(), out.end(), uint8_t(7));
            const std::span<uint8_t> target(out.data() + offset * 4, bytes);
            ASSERT_TRUE(fill_image_2d<T>(target, lines, samples, c, b, map.data(), data.data()));
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target.begin()))
                << sizeof(T) << "-byte samples, " << lines << " lines of " << samples << ", orientation "
                << orientation << ", output " << offset << " pixels into the buffer";
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + offset * 4, [](uint8_t v) { return v == 7; }));
            EXPECT_TRUE(std::all_of(out.begin() + offset * 4 + std::ptrdiff_t(bytes), out.end(), [](uint8_t v) { return v == 7; }));
        }
    }
}

template <typename... T> void check_turned_types(std::mt19937& rng, int lines, int samples, int offsets) {
    (check_turned_type<T>(rng, lines, samples, offsets), ...);
}

} // namespace

TEST(ImageFill, TurnedImagesOfEveryTypeAsThePerPixelRule) {
    std::mt19937 rng(23);
    for (const fill_path path : every_fill_path) {
        SCOPED_TRACE(fill_path_name(path));
        const fill_path_scope scope(path);
        check_turned_types<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t, float, double>(
            rng, 37, 300, 16);
        // Large enough (8 MiB of pixels) to be written past the caches; eight-byte samples are
        // put together in rows of 128 pixels first (1040 columns leave a part of such rows).
        check_turned_types<uint8_t, int16_t, float, double, uint64_t, int64_t>(rng, 1040, 2017, 2);
    }
}

namespace {

// The per-pixel rule's entry for value v.
int rule_entry(double v, double minimum, double maximum) {
    double t = (v - minimum) / (maximum - minimum);
    if (!(t < 1))
        t = 1;
    t = std::max(t, 0.0);
    return int(t * 255);
}

// The values of T in order, as unsigned keys (NaNs left out for the floating types).
template <typename T> uint64_t key_of(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        using bits_t = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        bits_t bits;
        std::memcpy(&bits, &v, sizeof(T));
        const bits_t sign = bits_t(1) << (8 * sizeof(T) - 1);
        return uint64_t(bits & sign ? bits_t(~bits) : bits_t(bits | sign));
    } else if constexpr (std::is_signed_v<T>) {
        return uint64_t(int64_t(v)) ^ (uint64_t(1) << 63);
    } else {
        return uint64_t(v);
    }
}

template <typename T> T value_of(uint64_t key) {
    if constexpr (std::is_floating_point_v<T>) {
        using bits_t = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        const bits_t sign = bits_t(1) << (8 * sizeof(T) - 1);
        const bits_t k = bits_t(key);
        const bits_t bits = k & sign ? bits_t(k & ~sign) : bits_t(~k);
        T v;
        std::memcpy(&v, &bits, sizeof(T));
        return v;
    } else if constexpr (std::is_signed_v<T>) {
        return T(int64_t(key ^ (uint64_t(1) << 63)));
    } else {
        return T(key);
    }
}

// Every value of T at which the rule's entry changes (found by halving, the rule being
// monotonic in the value), with its neighbours below and above; then NaN, the infinities,
// the type's extremes and the limits themselves.
template <typename T> std::vector<T> boundary_samples(double minimum, double maximum) {
    const T lowest = std::is_floating_point_v<T> ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::lowest();
    const T highest = std::is_floating_point_v<T> ? std::numeric_limits<T>::infinity() : std::numeric_limits<T>::max();
    const bool rising = !(maximum < minimum);
    std::vector<T> values;
    for (int k = 1; k < 256; ++k) {
        // Whether the entry of v has reached k (or, for reversed limits, fallen below it).
        auto past = [&](uint64_t key) {
            const int e = rule_entry(double(value_of<T>(key)), minimum, maximum);
            return rising ? e >= k : e < k;
        };
        uint64_t low = key_of(lowest), high = key_of(highest);
        if (past(low) || !past(high))
            continue;
        while (high - low > 1) {
            const uint64_t middle = low + (high - low) / 2;
            (past(middle) ? high : low) = middle;
        }
        // low is the last value before the change, high the first after it.
        values.push_back(value_of<T>(low));
        values.push_back(value_of<T>(high));
        if (high < key_of(highest))
            values.push_back(value_of<T>(high + 1));
        if (low > key_of(lowest))
            values.push_back(value_of<T>(low - 1));
    }
    values.push_back(lowest);
    values.push_back(highest);
    values.push_back(std::numeric_limits<T>::lowest());
    values.push_back(std::numeric_limits<T>::max());
    values.push_back(T(0));
    for (const double limit : {minimum, maximum})
        if (limit >= double(std::numeric_limits<T>::lowest()) && limit <= double(std::numeric_limits<T>::max()))
            values.push_back(T(limit));
    if constexpr (std::is_floating_point_v<T>) {
        values.push_back(std::numeric_limits<T>::quiet_NaN());
        values.push_back(-std::numeric_limits<T>::quiet_NaN());
        values.push_back(std::numeric_limits<T>::denorm_min());
        values.push_back(-std::numeric_limits<T>::denorm_min());
    }
    return values;
}

// The boundary values of T, laid out as 32 contiguous lines (whole 16 × 16 blocks and a
// part-block), filled in every orientation and compared with the per-pixel rule.
template <typename T> void check_boundaries(double minimum, double maximum) {
    const std::vector<T> values = boundary_samples<T>(minimum, maximum);
    const int lines = 32, samples = int((values.size() + lines - 1) / lines) + 17;
    std::vector<T> data(size_t(lines) * samples);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = values[(i * 7) % values.size()]; // neighbours land in other lines and blocks
    const paintBuffer_2d b = image(data.data(), lines, samples, data_type_of<T>());
    const std::vector<double> map = index_map();
    for (int orientation = 0; orientation < 4; ++orientation) {
        const DisplayConfig_2d c = config_2d(minimum, maximum, colormapId::GRAY, orientation);
        const int width = orientation % 2 ? lines : samples, height = orientation % 2 ? samples : lines;
        EXPECT_EQ(fill(data, b, c, width, height), expected_fill(data, b, c, map.data(), width, height))
            << sizeof(T) << "-byte samples, limits " << minimum << " … " << maximum << ", orientation " << orientation;
    }
}

template <typename... T> void check_boundaries_of(double minimum, double maximum) {
    (check_boundaries<T>(minimum, maximum), ...);
}

} // namespace

TEST(ImageFill, ValuesAtEveryEntryBoundaryTakeTheRulesEntryOnEveryPath) {
    // Limits whose boundaries fall between values, on values (0 … 255: 255 × t is a whole
    // number at every integer), far apart, reversed, equal and beyond the narrow types.
    const std::pair<double, double> limits[] = {{1000, 60000},  {-3.5, 7.25}, {0, 255},   {-1e15, 3e18},
                                                {60000, 1000}, {5, 5},       {-1e-30, 0}, {2e9, 2.5e9}};
    for (const fill_path path : every_fill_path) {
        SCOPED_TRACE(fill_path_name(path));
        const fill_path_scope scope(path);
        for (const auto& [minimum, maximum] : limits)
            check_boundaries_of<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t, float,
                                double>(minimum, maximum);
    }
}

namespace {

// 64-bit samples around `centre`, one step of the doubles there (`ulp`) apart and at half
// steps (ties, which round to even), between limits 128 steps below and 127 above it, so
// that a value converted one step wrong takes another entry. Every third sample is 7 (far
// below or above the limits), so that groups of four hold values converted both ways.
// Values beyond the type's range are held at its extremes.
template <typename T> std::vector<T> values_around(T centre, double ulp, size_t count) {
    std::vector<T> data(count);
    for (size_t i = 0; i < count; ++i) {
        if (i % 3 == 2) {
            data[i] = T(7);
            continue;
        }
        // Offsets of −130 … 130 half steps.
        const int64_t half_steps = int64_t(i * 37 % 261) - 130;
        const long double v = static_cast<long double>(centre) + static_cast<long double>(half_steps) * ulp / 2;
        if (v <= static_cast<long double>(std::numeric_limits<T>::lowest()))
            data[i] = std::numeric_limits<T>::lowest();
        else if (v >= static_cast<long double>(std::numeric_limits<T>::max()))
            data[i] = std::numeric_limits<T>::max();
        else
            data[i] = T(centre + T(half_steps * int64_t(ulp) / 2));
    }
    return data;
}

template <typename T> void check_values_around(T centre, double ulp) {
    const int lines = 35, samples = 70;
    const std::vector<T> data = values_around(centre, ulp, size_t(lines) * samples);
    const paintBuffer_2d b = image(data.data(), lines, samples, data_type_of<T>());
    const std::vector<double> map = index_map();
    const double middle = double(centre);
    for (int orientation = 0; orientation < 4; ++orientation) {
        const DisplayConfig_2d c = config_2d(middle - 128 * ulp, middle + 127 * ulp, colormapId::GRAY, orientation);
        const int width = orientation % 2 ? lines : samples, height = orientation % 2 ? samples : lines;
        EXPECT_EQ(fill(data, b, c, width, height), expected_fill(data, b, c, map.data(), width, height))
            << sizeof(T) << "-byte " << (std::is_signed_v<T> ? "signed" : "unsigned") << " samples around " << centre
            << ", orientation " << orientation;
    }
}

} // namespace

TEST(ImageFill, SixtyFourBitIntegersAtTheEdgesOfEachConversionAsThePerPixelRule) {
    constexpr int64_t p51 = int64_t(1) << 51, p52 = int64_t(1) << 52, p53 = int64_t(1) << 53;
    // Centre and the step of the doubles there: within ±2^51 (signed) or below 2^52
    // (unsigned) samples convert exactly on their own; beyond, halves are put together and
    // rounded once, as a conversion of a single value rounds (above 2^53 to even).
    const std::pair<int64_t, double> signed_cases[] = {
        {0, 1},        {int64_t(1) << 31, 1}, {-(int64_t(1) << 31), 1}, {p51, 1}, {-p51, 1}, {p52, 1}, {-p52, 1},
        {p53, 2},      {-p53, 2},             {p53 * 3, 4},             {int64_t(1) << 62, 1024},
        {-(int64_t(1) << 62), 1024},          {std::numeric_limits<int64_t>::max(), 2048},
        {std::numeric_limits<int64_t>::min(), 2048}};
    const std::pair<uint64_t, double> unsigned_cases[] = {
        {0, 1},          {uint64_t(1) << 32, 1}, {uint64_t(p52), 1}, {uint64_t(p53), 2}, {uint64_t(p53) * 3, 4},
        {uint64_t(1) << 63, 2048}, {std::numeric_limits<uint64_t>::max(), 4096}};
    for (const fill_path path : every_fill_path) {
        SCOPED_TRACE(fill_path_name(path));
        const fill_path_scope scope(path);
        for (const auto& [centre, ulp] : signed_cases)
            check_values_around<int64_t>(centre, ulp);
        for (const auto& [centre, ulp] : unsigned_cases)
            check_values_around<uint64_t>(centre, ulp);
    }
}

// A 2-D image is painted by one loop a frame: once filled, the pool's threads that wait awake
// for a next loop are sent to sleep rather than left to wait for one that does not come.
TEST(ImageFill, LeavesNoPoolThreadWaitingAwakeForAnotherLoop) {
    struct image_fill_pool_scope {
        image_fill_pool_scope() {
            cpu_parallel::set_hardware_threads(2);
            // Waiting awake far longer than the test runs: only a loop or rest() ends the wait.
            cpu_parallel::testing::set_wait_awake(std::chrono::hours(1));
        }
        ~image_fill_pool_scope() {
            cpu_parallel::testing::set_wait_awake(std::chrono::microseconds(0));
            cpu_parallel::rest();
            cpu_parallel::set_hardware_threads(0);
        }
    } pool;
    const auto image_fill_comes_true = [](auto condition) {
        const auto until = std::chrono::steady_clock::now() + hang_bound::bound;
        while (!condition() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    // A loop of two tasks that wait for each other: a pool thread serves one, then waits awake.
    std::atomic<int> started{0};
    cpu_parallel::for_each_task(2, [&](int64_t) {
        started.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + hang_bound::bound;
        while (started.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    });
    ASSERT_EQ(started.load(), 2) << "no pool thread served the loop";
    ASSERT_TRUE(image_fill_comes_true([] { return cpu_parallel::testing::threads_waiting_awake() >= 1; }));

    const int side = 2048; // enough work that the pool thread takes a part of the fill
    std::vector<uint16_t> data(size_t(side) * side);
    std::iota(data.begin(), data.end(), uint16_t(0));
    bool filled = false;
    fill(data, image(data.data(), side, side, bufferDataType::U16), config_2d(0, 65535, colormapId::GRAY), side, side,
         &filled);
    EXPECT_TRUE(filled);
    EXPECT_TRUE(image_fill_comes_true([] { return cpu_parallel::testing::threads_waiting_awake() == 0; }))
        << "a pool thread still waits awake after the fill";
}
