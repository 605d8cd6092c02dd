// Frames that visit only what they touch: random frames of several moving traces, painted
// into the engine's three rotating canvases, must give exactly the literal reference's
// bytes whatever the thread count and whichever vector path reduces the columns; and the
// packed column reductions must agree with the plain one on every sample type.
#include "backend_test_support.h"
#include "reference_painter.h"

#include "display/backends/cpu_column_extremes.h"
#include "display/colour_maps.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

using namespace backend_test;

namespace {

using cpu_extremes::vector_path;

// Allows only the paths up to `highest` while it lives.
class path_limit {
  public:
    explicit path_limit(vector_path highest) {
        for (const vector_path p : {vector_path::avx2, vector_path::avx512}) {
            m_before[int(p)] = cpu_extremes::allowed(p);
            cpu_extremes::set_allowed(p, int(p) <= int(highest));
        }
    }
    ~path_limit() {
        for (const vector_path p : {vector_path::avx2, vector_path::avx512})
            cpu_extremes::set_allowed(p, m_before[int(p)]);
    }

  private:
    bool m_before[3] = {true, true, true};
};

// The paths this processor can take, from the widest down to the plain loop.
std::vector<vector_path> available_paths() {
    std::vector<vector_path> paths;
    for (const vector_path p : {vector_path::avx512, vector_path::avx2, vector_path::scalar})
        if (cpu_extremes::supported(p))
            paths.push_back(p);
    return paths;
}

const char* name_of(vector_path p) {
    return p == vector_path::avx512 ? "AVX-512" : p == vector_path::avx2 ? "AVX2" : "plain";
}

struct moving_trace {
    std::vector<double> values; // count × stride
    paintBuffer_1d buffer;
    double drift; // vertical display units per frame
    bool sometimes_missing;
};

struct frame_scene {
    int width, height, line_width, marker_size;
    DisplayConfig_1d config;
    std::vector<moving_trace> traces;
    bool colour_map;
};

frame_scene make_frames(std::mt19937& rng, bool with_gaps) {
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    frame_scene s;
    // Widths across several column blocks, often not a whole number of them.
    s.width = pick(1, 4) == 1 ? pick(1, 20) : pick(20, 120);
    s.height = pick(1, 80);
    s.line_width = pick(1, 3);
    s.marker_size = pick(1, 3);
    s.colour_map = pick(0, 4) == 0;
    const int count = pick(2, 3000);
    const double samples_per_column = std::exp(uniform(std::log(0.05), std::log(100.0)));
    s.config = config_1d(s.width * samples_per_column, uniform(40, 300), pick(0, 2) == 0 ? 0.0f : float(uniform(0, 1)));
    s.config.horizontalCenter_displayUnits = uniform(0.2, 0.8) * count;
    const int traces = pick(1, 4);
    for (int t = 0; t < traces; ++t) {
        moving_trace m;
        const int stride = pick(1, 4) == 1 ? 2 : 1;
        m.buffer = trace(nullptr, count, bufferDataType::DOUBLE, uint8_t(t * 7 + 1));
        m.buffer.sampleStride = stride;
        m.buffer.plotStyle = pick(0, 2);
        m.buffer.saturation = uniform(0.1, 1);
        m.buffer.red = float(uniform(0, 1));
        m.buffer.green = float(uniform(0, 1));
        m.buffer.blue = float(uniform(0, 1));
        m.buffer.verticalOffset_displayUnits = uniform(-60, 60);
        m.drift = uniform(-15, 15);
        m.sometimes_missing = pick(0, 3) == 0;
        m.values.resize(size_t(count) * stride);
        const double amplitude = uniform(1, 100), period = uniform(5, 3000), noise = uniform(0, 30);
        for (int k = 0; k < count; ++k) {
            double v = amplitude * std::sin(k * 6.283 / period) + uniform(-noise, noise);
            if (pick(0, 500) == 0)
                v = uniform(-1e4, 1e4);
            if (with_gaps && pick(0, 200) == 0)
                v = std::nan("");
            m.values[size_t(k) * stride] = std::round(v);
        }
        s.traces.push_back(std::move(m));
    }
    return s;
}

// Paints eight frames of the scene in samples of type T, the traces drifting, some left out
// of some frames and the background turned white half-way, into three canvases in turn
// (as the engine hands them over), and checks every frame's bytes against the reference.
template <typename T> void check_frames(const frame_scene& s, int round, unsigned threads, vector_path path) {
    std::vector<std::vector<T>> samples;
    std::vector<std::vector<double>> values;
    for (const moving_trace& m : s.traces) {
        samples.push_back(samples_of<T>(m.values));
        values.push_back(as_doubles(samples.back()));
    }
    const colormap_data maps;
    const double* map = s.colour_map ? maps.get_colormap(colormapId::VIRIDIS) : nullptr;
    thread_plan plan(threads);
    path_limit limit(path);
    reference::painter expected(s.width, s.height);
    expected.line_width = s.line_width;
    expected.marker_size = s.marker_size;
    cpu_painter painter;
    painter.set_output_kept(true);
    painter.set_line_width(s.line_width);
    painter.set_marker_size(s.marker_size);
    std::vector<uint8_t> canvases[3];
    for (int frame = 0; frame < 8; ++frame) {
        const bool white = frame >= 5;
        painter.set_white_background(white);
        expected.white = white;
        std::vector<size_t> shown;
        for (size_t t = 0; t < s.traces.size(); ++t)
            if (!s.traces[t].sometimes_missing || frame % 3 != 1)
                shown.push_back(t);
        std::vector<uint8_t>& bytes = canvases[frame % 3];
        bytes.resize(size_t(s.width) * s.height * 4);
        for (size_t n = 0; n < shown.size(); ++n) {
            const moving_trace& m = s.traces[shown[n]];
            paintBuffer_1d b = m.buffer;
            b.data = samples[shown[n]].data();
            b.verticalOffset_displayUnits += m.drift * frame;
            const bool first = n == 0, last = n + 1 == shown.size();
            painter.paint_trace<T>(bytes, samples[shown[n]], s.width, s.height, s.config, b, first, last, map);
            expected.paint(values[shown[n]], s.config, b, first, last, map);
        }
        if (shown.empty())
            continue;
        ASSERT_EQ(bytes, expected.bytes()) << "round " << round << ", frame " << frame << ", " << sizeof(T)
                                           << "-byte samples, " << threads << " threads, " << name_of(path);
        // Where the painter says the image holds its background, it does: the pixels outside its
        // damage are the background's bytes throughout.
        const image_damage& damage = painter.last_image_damage();
        ASSERT_EQ(damage.width, s.width);
        ASSERT_EQ(damage.height, s.height);
        EXPECT_EQ(damage.background[3], 255) << "every pixel of a frame of traces is opaque";
        EXPECT_LE(damage.damage.runs().size(), frame_damage::most_runs);
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                const bool damaged =
                    std::any_of(damage.damage.runs().begin(), damage.damage.runs().end(),
                                [&](const auto& r) { return y >= r.first && y < r.end && x >= r.left && x < r.right; });
                if (damaged)
                    continue;
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(bytes[(size_t(y) * size_t(s.width) + size_t(x)) * 4 + size_t(c)],
                              damage.background[size_t(c)])
                        << "pixel " << x << ", " << y << " outside the damage, round " << round << ", frame " << frame;
            }
    }
}

// On a processor without AVX-512 the run that allows it takes the same paths as the avx2 run:
// every case is skipped, and the line below tells ctest so.
class same_paths_as_the_avx2_run : public testing::Environment {
    void SetUp() override {
        std::printf("This processor has no AVX-512: the avx2 run makes the same checks.\n");
        GTEST_SKIP();
    }
};

// The whole suite can run with a fixed thread count and the vector paths above one switched
// off (PELORIN_TEST_THREADS, PELORIN_TEST_VECTOR_PATH = avx512, avx2 or plain), so that every
// golden picture and reference comparison is made under each; ctest runs it so. With a thread
// count, every pass shares its work out, however small the scene.
const bool suite_settings = [] {
    if (const char* threads = std::getenv("PELORIN_TEST_THREADS")) {
        cpu_parallel::set_hardware_threads(unsigned(std::max(std::atoi(threads), 0)));
        cpu_painter::set_one_thread_work(0);
    }
    if (const char* path = std::getenv("PELORIN_TEST_VECTOR_PATH")) {
        const std::string p = path;
        const bool known = p == "avx512" || p == "avx2" || p == "plain";
        if (!known)
            std::abort(); // a name the suite does not know must not pass for a run of all paths
        cpu_extremes::set_allowed(vector_path::avx512, p == "avx512");
        cpu_extremes::set_allowed(vector_path::avx2, p != "plain");
        if (p == "avx512" && !cpu_extremes::supported(vector_path::avx512))
            testing::AddGlobalTestEnvironment(new same_paths_as_the_avx2_run); // owned by the framework
    }
    return true;
}();

} // namespace

TEST(FrameRegions, FramesInRotatingCanvasesAreTheReferenceOnEveryThreadCountAndPath) {
    std::mt19937 rng(20261217);
    for (int round = 0; round < 60; ++round) {
        const frame_scene s = make_frames(rng, round % 5 == 0);
        for (const unsigned threads : {1u, 2u, 8u})
            for (const vector_path path : available_paths()) {
                switch (round % 10) {
                case 0: check_frames<double>(s, round, threads, path); break;
                case 1: check_frames<float>(s, round, threads, path); break;
                case 2: check_frames<int16_t>(s, round, threads, path); break;
                case 3: check_frames<uint16_t>(s, round, threads, path); break;
                case 4: check_frames<int8_t>(s, round, threads, path); break;
                case 5: check_frames<uint8_t>(s, round, threads, path); break;
                case 6: check_frames<int32_t>(s, round, threads, path); break;
                case 7: check_frames<uint32_t>(s, round, threads, path); break;
                case 8: check_frames<int64_t>(s, round, threads, path); break;
                default: check_frames<uint64_t>(s, round, threads, path); break;
                }
                if (testing::Test::HasFatalFailure())
                    return;
            }
    }
}

TEST(FrameRegions, ATraceThatJumpsAwayLeavesNothingBehindAndEachFrameLeavesTheCompositeAtItsBackground) {
    // One trace jumping between the top and the bottom of the image, frame by frame, into
    // three rotating canvases (each last written two frames before), the background turning
    // white and back: every frame is the literal reference's picture, and once converted the
    // composite holds its background everywhere, with nothing left to clear.
    constexpr int w = 203, h = 150; // a last block of three columns
    std::vector<int16_t> samples(90);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = int16_t(std::lround(12 * std::sin(double(k) / 7)));
    const std::vector<double> values = as_doubles(samples);
    const DisplayConfig_1d c = config_1d(90, 200, 0.5f);
    struct step {
        double offset;
        bool white;
    };
    const step steps[] = {{70, false}, {-70, false}, {-70, false}, {70, false}, {70, true},
                          {-70, true}, {-70, false}, {70, false},  {0, false}};
    for (const unsigned threads : {1u, 2u}) {
        thread_plan plan(threads);
        cpu_painter painter;
        painter.set_output_kept(true);
        reference::painter expected(w, h);
        std::vector<uint8_t> canvases[3], previous;
        for (size_t frame = 0; frame < std::size(steps); ++frame) {
            const std::string name = std::to_string(threads) + " threads, frame " + std::to_string(frame);
            painter.set_white_background(steps[frame].white);
            expected.white = steps[frame].white;
            paintBuffer_1d b = trace(samples.data(), int32_t(samples.size()), bufferDataType::S16);
            b.verticalOffset_displayUnits = steps[frame].offset;
            b.green = 0.5f; // seen on white too
            b.blue = 0.25f;
            std::vector<uint8_t>& bytes = canvases[frame % 3];
            bytes.resize(size_t(w) * h * 4);
            painter.paint_trace<int16_t>(bytes, samples, w, h, c, b, true, true, nullptr);
            expected.paint(values, c, b, true, true, nullptr);
            ASSERT_EQ(bytes, expected.bytes()) << name;
            if (frame > 0 && steps[frame].offset != steps[frame - 1].offset) {
                EXPECT_NE(bytes, previous) << name << ": the trace moved";
            }
            previous = bytes;
            EXPECT_EQ(painter.image_changes().rows(), 0) << name;
            const float background = steps[frame].white ? 1.0f : 0.0f;
            const std::vector<float>& pixels = painter.image().pixels;
            size_t other = 0;
            for (size_t i = 0; i < pixels.size(); i += 4)
                other += pixels[i] != background || pixels[i + 1] != background || pixels[i + 2] != background ||
                         pixels[i + 3] != 1.0f;
            EXPECT_EQ(other, 0u) << name;
        }
    }
}

TEST(FrameRegions, PlainLinesBlendedAtTheConversionAreTheReferenceWhateverElseTheFrameHolds) {
    // Plain lines on black wait for the conversion to be merged and blended there; anything
    // else in the frame (markers, a colour map, a white background, the same buffer twice, a
    // frame left unfinished) blends them first. A table of frames into three rotating
    // canvases, persistence switched on and off: every frame is the literal reference's.
    constexpr int w = 131, h = 90; // a last block of three columns
    std::vector<int16_t> samples(400);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = int16_t(std::lround(30 * std::sin(double(k) / 11) + 8 * std::sin(double(k) / 2.3)));
    const std::vector<double> values = as_doubles(samples);
    const colormap_data maps;
    struct pass {
        uint8_t id;
        int style; // 0 markers, 1 lines, 2 both
        double offset;
        bool colour_map;
    };
    struct frame_case {
        const char* what;
        float persistence;
        bool white, finished;
        std::vector<pass> passes;
    };
    const std::vector<pass> plain = {{1, 1, 20, false}, {2, 1, -20, false}, {3, 1, 0, false}};
    const frame_case frames[] = {
        {"plain lines", 0.0f, false, true, plain},
        {"plain lines with persistence", 0.6f, false, true, plain},
        {"markers after plain lines", 0.6f, false, true, {{1, 1, 25, false}, {2, 0, -25, false}, {3, 1, 5, false}}},
        {"a colour map between plain lines",
         0.0f,
         false,
         true,
         {{1, 1, 10, false}, {3, 1, -5, true}, {2, 1, -30, false}}},
        {"persistence off again", 0.0f, false, true, plain},
        {"the same buffer twice", 0.5f, false, true, {{1, 1, 15, false}, {2, 1, -15, false}, {1, 1, -35, false}}},
        {"lines and markers", 0.5f, false, true, {{1, 2, 0, false}, {2, 1, 30, false}}},
        {"left unfinished", 0.8f, false, false, {{1, 1, -10, false}, {2, 1, 10, false}}},
        {"after an unfinished frame", 0.8f, false, true, plain},
        {"white background", 0.3f, true, true, plain},
        {"black again, persistence off", 0.0f, false, true, plain},
        {"one buffer left out", 0.7f, false, true, {{3, 1, 12, false}, {1, 1, -12, false}}},
        {"plain lines once more", 0.7f, false, true, plain},
    };
    for (const unsigned threads : {1u, 2u}) {
        thread_plan plan(threads);
        cpu_painter painter;
        painter.set_output_kept(true);
        reference::painter expected(w, h);
        std::vector<uint8_t> canvases[3], previous;
        int shown = 0;
        for (const frame_case& f : frames) {
            const std::string name = std::to_string(threads) + " threads, " + f.what;
            painter.set_white_background(f.white);
            expected.white = f.white;
            const DisplayConfig_1d c = config_1d(double(samples.size()), 120, f.persistence);
            std::vector<uint8_t>& bytes = canvases[shown % 3];
            bytes.resize(size_t(w) * h * 4);
            for (size_t n = 0; n < f.passes.size(); ++n) {
                const pass& p = f.passes[n];
                paintBuffer_1d b = trace(samples.data(), int32_t(samples.size()), bufferDataType::S16, p.id);
                b.plotStyle = p.style;
                b.verticalOffset_displayUnits = p.offset;
                b.saturation = 0.7;
                b.red = 0.25f * p.id;
                b.green = 1.0f - 0.3f * p.id;
                b.blue = 0.5f;
                const double* map = p.colour_map ? maps.get_colormap(colormapId::VIRIDIS) : nullptr;
                const bool first = n == 0, last = f.finished && n + 1 == f.passes.size();
                painter.paint_trace<int16_t>(bytes, samples, w, h, c, b, first, last, map);
                expected.paint(values, c, b, first, last, map);
            }
            if (!f.finished)
                continue;
            ++shown;
            ASSERT_EQ(bytes, expected.bytes()) << name;
            EXPECT_NE(bytes, previous) << name << ": the frame drew something new";
            previous = bytes;
        }
    }
}

TEST(FrameRegions, RowSetsCountEveryRowOnceAcrossTheirWords) {
    // Runs of rows set in the blocks of a 13 × 200 image (four blocks, four words of 64 rows
    // each): the count is the rows of the runs' union.
    struct run_case {
        const char* what;
        std::vector<std::array<int32_t, 3>> runs; // block, first, end
        int64_t rows;
    };
    const run_case cases[] = {
        {"nothing", {}, 0},
        {"one row", {{0, 5, 6}}, 1},
        {"a whole word", {{1, 64, 128}}, 64},
        {"across two words", {{2, 60, 70}}, 10},
        {"every row of one block", {{3, 0, 200}}, 200},
        {"overlapping runs", {{0, 10, 40}, {0, 30, 80}}, 70},
        {"runs in every block", {{0, 0, 1}, {1, 63, 65}, {2, 127, 130}, {3, 190, 200}}, 16},
        {"clipped to the image", {{1, -5, 3}, {1, 198, 260}}, 5},
    };
    for (const run_case& c : cases) {
        block_rows rows;
        rows.clear(13, 200);
        for (const auto& [b, first, end] : c.runs)
            rows.add(size_t(b), first, end);
        EXPECT_EQ(rows.rows(), c.rows) << c.what;
    }
}

TEST(FrameRegions, AStillFrameConvertsOnlyWhatItsTracesCover) {
    // One short trace across a wide image: after the canvases have each been written once,
    // a frame converts the blocks of that trace and of the frame the canvas last held.
    constexpr int w = 640, h = 400;
    const std::vector<int16_t> samples = {0, 1, 0, -1, 0, 1, 0, -1};
    cpu_painter painter;
    painter.set_output_kept(true);
    std::vector<uint8_t> canvases[3];
    const paintBuffer_1d b = trace(samples.data(), int32_t(samples.size()), bufferDataType::S16);
    DisplayConfig_1d c = config_1d(80, 400); // eight samples over the first 64 columns
    const int64_t all_rows = int64_t(column_spans::blocks_of(w)) * h;
    for (int frame = 0; frame < 6; ++frame) {
        std::vector<uint8_t>& bytes = canvases[frame % 3];
        bytes.resize(size_t(w) * h * 4);
        painter.paint_trace<int16_t>(bytes, samples, w, h, c, b, true, true, nullptr);
        if (frame < 3)
            EXPECT_EQ(painter.last_converted_rows(), all_rows) << "frame " << frame << " meets a new canvas";
        else
            EXPECT_LE(painter.last_converted_rows(), 64 / column_spans::block * 3) << "frame " << frame;
        // Where it may differ from the background: the trace's rows, a few of 400, and its
        // columns, the first 64 of 80.
        const frame_damage& damage = painter.last_image_damage().damage;
        EXPECT_LE(damage.rows(), 4) << "frame " << frame;
        EXPECT_GE(damage.rows(), 1) << "frame " << frame;
        for (const auto& r : damage.runs())
            EXPECT_LE(r.right, 64 + column_spans::block) << "frame " << frame;
    }
    // Kept images must not be trusted once the painter is told they are not kept.
    painter.set_output_kept(false);
    painter.paint_trace<int16_t>(canvases[0], samples, w, h, c, b, true, true, nullptr);
    EXPECT_EQ(painter.last_converted_rows(), all_rows);
}

namespace {

template <typename T> std::vector<T> random_samples(std::mt19937& rng, size_t count) {
    std::vector<T> v(count);
    for (T& x : v) {
        if constexpr (std::is_floating_point_v<T>)
            x = T(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
        else
            x = T(std::uniform_int_distribution<uint64_t>(0, ~uint64_t(0))(rng));
    }
    return v;
}

// The extremes written out literally.
template <typename T>
cpu_extremes::column_extremes<T> literal_extremes(const std::vector<T>& v, size_t first, size_t n) {
    cpu_extremes::column_extremes<T> e{v[first], v[first], std::min(v[first], v[first + 1]),
                                       std::max(v[first], v[first + 1]), true};
    for (size_t k = first; k < first + n; ++k) {
        e.low = std::min(e.low, v[k]);
        e.high = std::max(e.high, v[k]);
        e.finite = e.finite && std::isfinite(double(v[k]));
        if (k > first) {
            e.pair_high = std::max(e.pair_high, std::min(v[k - 1], v[k]));
            e.pair_low = std::min(e.pair_low, std::max(v[k - 1], v[k]));
        }
    }
    return e;
}

template <typename T> void check_reductions(std::mt19937& rng) {
    const std::vector<T> v = random_samples<T>(rng, 700);
    for (const vector_path path : available_paths()) {
        path_limit limit(path);
        ASSERT_EQ(cpu_extremes::active_path(), path);
        // Every length around the vector widths and every start within a vector.
        for (size_t n : {2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 66, 129, 600})
            for (size_t first = 0; first < 67; first += 11) {
                const auto got = cpu_extremes::reduce(v.data() + first, int64_t(n), 1);
                const auto want = literal_extremes(v, first, n);
                ASSERT_EQ(got.low, want.low) << name_of(path) << ", " << sizeof(T) << " bytes, " << n;
                ASSERT_EQ(got.high, want.high) << name_of(path) << ", " << n;
                ASSERT_EQ(got.pair_high, want.pair_high) << name_of(path) << ", " << n;
                ASSERT_EQ(got.pair_low, want.pair_low) << name_of(path) << ", " << n;
                ASSERT_TRUE(got.finite);
            }
        if constexpr (std::is_floating_point_v<T>) {
            for (const T bad : {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity()})
                for (const size_t at : {0, 5, 64, 99}) {
                    std::vector<T> w = v;
                    w[at] = bad;
                    EXPECT_FALSE(cpu_extremes::reduce(w.data(), 100, 1).finite) << name_of(path) << ", at " << at;
                }
        }
    }
}

} // namespace

TEST(FrameRegions, PackedColumnReductionsAgreeWithThePlainLoopOnEverySampleType) {
    std::mt19937 rng(7);
    check_reductions<uint8_t>(rng);
    check_reductions<int8_t>(rng);
    check_reductions<uint16_t>(rng);
    check_reductions<int16_t>(rng);
    check_reductions<uint32_t>(rng);
    check_reductions<int32_t>(rng);
    check_reductions<uint64_t>(rng);
    check_reductions<int64_t>(rng);
    check_reductions<float>(rng);
    check_reductions<double>(rng);
}

TEST(FrameRegions, ThePoolPlansWithTheProcessorsOfTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(cpu_parallel::usable_processors(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(cpu_parallel::usable_processors(), unsigned(CPU_COUNT(&saved)));
}
