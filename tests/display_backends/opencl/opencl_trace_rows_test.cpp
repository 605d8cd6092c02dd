// The OpenCL back end's line pass by pixel column and its pixel pass over the rows that may
// change, against the painter of the kernels' rules: seeded scenes of dense, sparse, zoomed
// and clipped traces, samples that are no number, strides, line widths, persistence over
// several frames, colour maps, and frames where buffers drawn the other way (markers, a
// saturation below 0) come between, and the same scenes drawn as on a GPU (by segment and
// pixel); and the scenes from every sample type, which must give the pictures of their floats.
#include "opencl_scene_support.h"

#include "display/colour_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

using namespace cl_scene;

namespace {

class OpenclTraceRows : public backend_test::logged_test {};

// One trace of a seeded scene.
struct trace_shape {
    int count = 200;                 // samples
    double per_unit = 4;             // samples per horizontal display unit
    double amplitude = 10, noise = 2; // rows
    double centre = 0;               // rows above the middle
    int stride = 1;
    double no_numbers = 0; // share of samples that are NaN or ±inf
    int32_t style = plot_style::lines;
    double saturation = 1;
    int32_t colormap = -1;
};

// Whole-row values, so that every sample type holds them exactly.
trace_spec make_trace(const trace_shape& shape, uint8_t id, std::mt19937& rng) {
    std::normal_distribution<double> noise(0, shape.noise);
    std::uniform_real_distribution<double> unit(0, 1);
    trace_spec t;
    t.values.assign(size_t(shape.count) * size_t(shape.stride), 0.0f);
    const double phase = unit(rng) * 6.283185307179586;
    for (int k = 0; k < shape.count; ++k) {
        float v = float(std::round(shape.centre + shape.amplitude * std::sin(phase + k * 0.05) + noise(rng)));
        if (unit(rng) < shape.no_numbers) {
            const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
            v = odd[size_t(unit(rng) * 3) % 3];
        }
        t.values[size_t(k) * size_t(shape.stride)] = v;
    }
    t.buffer = backend_test::trace(nullptr, shape.count, bufferDataType::FLOAT, id);
    t.buffer.sampleStride = shape.stride;
    t.buffer.samplesPerHorizontalDisplayUnit = shape.per_unit;
    t.buffer.plotStyle = shape.style;
    t.buffer.saturation = shape.saturation;
    t.buffer.red = float(0.3 + 0.7 * unit(rng));
    t.buffer.green = float(0.3 + 0.7 * unit(rng));
    t.buffer.blue = float(0.3 + 0.7 * unit(rng));
    t.colormap = shape.colormap;
    return t;
}

// A scene: frames of traces in one view, painted at one line width.
struct scene_case {
    const char* name;
    int line_width;
    double view_range, view_centre; // horizontal display units
    std::vector<std::vector<trace_shape>> frames;
    std::vector<float> persistence; // per frame (the last repeats)
};

trace_shape shape(int count, double per_unit, double amplitude, double noise) {
    trace_shape s;
    s.count = count;
    s.per_unit = per_unit;
    s.amplitude = amplitude;
    s.noise = noise;
    return s;
}

template <typename F> trace_shape with(trace_shape s, F&& change) {
    change(s);
    return s;
}

std::vector<scene_case> scene_cases() {
    const trace_shape dense = shape(2000, 2000 / 48.0, 9, 2);
    const trace_shape clipped = shape(2000, 2000 / 48.0, 24, 4);
    const trace_shape sparse = shape(20, 20 / 48.0, 20, 3);
    const trace_shape zoomed = shape(6000, 40, 14, 3);
    const trace_shape gappy = with(dense, [](trace_shape& s) { s.no_numbers = 0.02; });
    const trace_shape strided = with(shape(600, 600 / 48.0, 12, 2), [](trace_shape& s) { s.stride = 3; });
    const trace_shape one_column = shape(50, 1e6, 12, 6);
    const trace_shape markers = with(dense, [](trace_shape& s) { s.style = plot_style::markers; });
    const trace_shape both = with(sparse, [](trace_shape& s) { s.style = plot_style::lines_and_markers; });
    const trace_shape mapped = with(dense, [](trace_shape& s) { s.colormap = int32_t(colormapId::VIRIDIS); });
    const trace_shape below_zero = with(dense, [](trace_shape& s) { s.saturation = -0.5; });
    const trace_shape high = with(dense, [](trace_shape& s) { s.centre = 9; });
    const trace_shape low = with(dense, [](trace_shape& s) { s.centre = -9; });
    // Six thin traces apart: more runs of rows a column than the frame keeps.
    std::vector<trace_shape> apart, apart_moved;
    for (int k = 0; k < 6; ++k) {
        apart.push_back(with(shape(300, 300 / 48.0, 0.6, 0.2), [&](trace_shape& s) { s.centre = -13 + 5 * k; }));
        apart_moved.push_back(with(apart.back(), [](trace_shape& s) { s.centre += 2; }));
    }
    std::vector<scene_case> cases;
    for (const int width : {1, 3}) {
        cases.push_back({"dense", width, 48, 24, {{dense}, {dense}}, {0}});
        cases.push_back({"clipped at top and bottom", width, 48, 24, {{clipped}, {clipped}}, {0}});
        cases.push_back({"sparse, crossing the borders", width, 48, 24, {{sparse, sparse}}, {0}});
        cases.push_back({"zoomed into the middle", width, 12, 75, {{zoomed}, {zoomed}}, {0}});
        cases.push_back({"samples that are no number", width, 48, 24, {{gappy}, {gappy}}, {0}});
        cases.push_back({"sample stride three", width, 48, 24, {{strided}}, {0}});
        cases.push_back({"every sample on one column", width, 48, -20, {{one_column}, {one_column}}, {0}});
        cases.push_back(
            {"persistence while the traces move", width, 48, 24, {{high, low}, {low, high}, {dense}, {high, low}},
             {0.5f, 0.5f, 0, 1}});
        cases.push_back({"other buffers between", width, 48, 24,
                         {{dense, markers, mapped}, {mapped, dense}, {both, dense}, {dense, high}},
                         {0.5f, 0, 0.5f, 0}});
        cases.push_back(
            {"a saturation below zero, then above", width, 48, 24, {{below_zero}, {dense}, {dense}}, {0.5f, 0.5f, 0}});
        cases.push_back({"six traces apart, moving", width, 48, 24, {apart, apart_moved, {dense}, apart}, {0}});
    }
    return cases;
}

// The frames of the scene, seeded by its index.
std::vector<std::vector<trace_spec>> scene_frames(const scene_case& s, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<trace_spec>> frames;
    for (const auto& shapes : s.frames) {
        std::vector<trace_spec> traces;
        for (size_t i = 0; i < shapes.size(); ++i)
            traces.push_back(make_trace(shapes[i], uint8_t(i + 1), rng));
        frames.push_back(traces);
    }
    return frames;
}

DisplayConfig_1d scene_view(const scene_case& s, size_t frame) {
    DisplayConfig_1d c = backend_test::config_1d(s.view_range, 32, s.persistence[std::min(frame, s.persistence.size() - 1)]);
    c.horizontalCenter_displayUnits = s.view_centre;
    return c;
}

// The scene's samples as type T: every value, and where a float is no number, 0.
template <typename T> std::vector<T> as_type(const std::vector<float>& values, double shift) {
    std::vector<T> out;
    for (const float v : values)
        out.push_back(std::isfinite(v) ? T(double(v) + shift) : T(0));
    return out;
}

} // namespace

TEST_F(OpenclTraceRows, SeededScenesEqualTheKernelsRulesFrameByFrameDrawnByColumnsAsByPixels) {
    opencl_config& cl = opencl_test::shared_engine().config();
    ASSERT_TRUE(cl.linesByColumns) << "the runtime's CPU device draws lines by columns";
    const std::vector<scene_case> cases = scene_cases();
    for (const bool by_columns : {true, false}) {
        cl.linesByColumns = by_columns;
        for (size_t k = 0; k < cases.size(); ++k) {
            const scene_case& s = cases[k];
            SCOPED_TRACE(std::string(s.name) + ", line width " + std::to_string(s.line_width) +
                         (by_columns ? ", by columns" : ", by pixels"));
            triple t(2, s.line_width);
            // The CPU back end paints too (checked against its reference frame by frame); its
            // pictures do not depend on how the device draws, so once a scene is enough.
            t.with_cpu = by_columns;
            const auto frames = scene_frames(s, unsigned(k + 1));
            int lit = 0;
            for (size_t f = 0; f < frames.size(); ++f) {
                t.frame(frames[f], scene_view(s, f));
                ASSERT_EQ(t.device, t.rules().bytes) << "frame " << f;
                for (size_t i = 0; i < t.device.size(); i += 4)
                    lit += t.device[i] | t.device[i + 1] | t.device[i + 2] ? 1 : 0;
            }
            EXPECT_GT(lit, 20) << "the scene draws something";
        }
    }
    cl.linesByColumns = true;
}

TEST_F(OpenclTraceRows, EverySampleTypeGivesThePicturesOfItsFloats) {
    // Unsigned types hold the values shifted up by 100, and their traces are shifted down as
    // much.
    const std::vector<scene_case> cases = scene_cases();
    displayEngine_cl& engine = opencl_test::shared_engine();
    auto paint_scene = [&](const scene_case& s, const std::vector<std::vector<trace_spec>>& frames,
                           bufferDataType type, double shift, auto sample) {
        using T = decltype(sample);
        triple reset(2, s.line_width); // the engine from nothing
        std::vector<std::vector<uint8_t>> pictures;
        for (size_t f = 0; f < frames.size(); ++f) {
            std::vector<std::vector<T>> typed;
            auto& data = data_of(engine);
            data.buffers_1d.clear();
            data.buffer_colormaps.clear();
            for (const trace_spec& t : frames[f])
                typed.push_back(as_type<T>(t.values, shift));
            for (size_t i = 0; i < frames[f].size(); ++i) {
                paintBuffer_1d b = frames[f][i].buffer;
                b.data = typed[i].data();
                b.dataType = type;
                b.verticalOffset_displayUnits = -shift;
                data.buffers_1d.push_back(b);
                if (frames[f][i].colormap >= 0)
                    data.buffer_colormaps[b.bufferID] = frames[f][i].colormap;
            }
            view_of(engine).config_1d = scene_view(s, f);
            for (size_t i = 0; i < frames[f].size(); ++i)
                engine.paintData_1d(uint8_t(i));
            engine.paintSynchronize();
            opencl_config& cl = engine.config();
            pictures.push_back(opencl_test::download<uint8_t>(cl, cl.image1d, size_t(W) * H * 4));
        }
        return pictures;
    };
    // Of the scenes, those of lines alone at line width 3.
    const std::set<std::string> typed{"clipped at top and bottom", "zoomed into the middle", "sample stride three"};
    int compared = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        const scene_case& s = cases[k];
        if (!typed.count(s.name) || s.line_width != 3)
            continue;
        SCOPED_TRACE(std::string(s.name) + ", line width " + std::to_string(s.line_width));
        const auto frames = scene_frames(s, unsigned(k + 1));
        for (const double shift : {0.0, 100.0}) {
            const auto floats = paint_scene(s, frames, bufferDataType::FLOAT, shift, float());
            auto expect_same = [&](bufferDataType type, auto sample, const char* name) {
                EXPECT_EQ(paint_scene(s, frames, type, shift, sample), floats) << name << ", shifted by " << shift;
                ++compared;
            };
            if (shift == 0.0) {
                expect_same(bufferDataType::S8, int8_t(), "S8");
                expect_same(bufferDataType::S16, int16_t(), "S16");
                expect_same(bufferDataType::S32, int32_t(), "S32");
                expect_same(bufferDataType::S64, int64_t(), "S64");
                expect_same(bufferDataType::DOUBLE, double(), "double");
            } else {
                expect_same(bufferDataType::U8, uint8_t(), "U8");
                expect_same(bufferDataType::U16, uint16_t(), "U16");
                expect_same(bufferDataType::U32, uint32_t(), "U32");
                expect_same(bufferDataType::U64, uint64_t(), "U64");
            }
        }
    }
    EXPECT_EQ(compared, 3 * 9);
}
