// A full-window quad of the display's 1-D image drawn one texel per pixel through the software
// Direct3D 11 device, against memcpy of its pixels in the same run, printed as ratios.
//
// The renderer draws the image it shares with the back end (no upload) over the whole window
// with its own sampler (point, wrap) and blend (source-over), as every displayed frame does, in
// the window's size at the default size of the main window and at 1900 x 1040, for two images:
// opaque, and a trace picture (transparent but for traces a few pixels wide, their edges partly
// transparent). Each is timed with the device's texel-row copy (goal: at most 2x memcpy of the
// window's pixels) and with the copy turned off, through the general path (what every draw did
// before), and as a whole frame for comparison: the image uploaded (a new one each time), drawn
// and presented.
//
// Last, a frame of which a quarter of the rows change (four bands of a sixteenth of the window):
// drawn band by band, each band's draw cut by a scissor rectangle, then presented (the present
// compares the rows written alone), against the same frame drawn whole and presented; and the
// banded frame again with a present that compares every row.
//
// The baseline copies the very bytes the draw reads, the texture's, into a buffer of the window's
// size; timed in turn with the draw, each finds the texture as the other left it and its own
// destination as it left it one step before. A second baseline copies between two buffers of
// their own (the texture's bytes then compete with them for the cache): the ratio shown is the
// larger of the two. Both are timed in rounds of interleaved steps; the ratio is the median of the
// rounds' ratios, its range beside it, so that one run shows how much it scatters.
#include "bench/bench_timing.h"
#include "display/renderer.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int quad_bench_runs = 31;  // steps of each kind in a round
constexpr int quad_bench_rounds = 9; // rounds of the draw against the baselines

// The image: opaque colours, or a transparent picture with eight traces a few pixels wide.
std::vector<uint8_t> quad_bench_image(int width, int height, bool opaque, int phase) {
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* t = &texels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            if (opaque) {
                t[0] = uint8_t(x + phase);
                t[1] = uint8_t(y);
                t[2] = uint8_t(x ^ y);
                t[3] = 255;
            }
        }
    if (opaque)
        return texels;
    for (int trace = 0; trace < 8; ++trace)
        for (int x = 0; x < width; ++x) {
            const double centre = height * (trace + 0.5) / 8 + height / 20.0 * std::sin((x + phase) * 0.02 + trace);
            for (int y = int(centre) - 2; y <= int(centre) + 2; ++y) {
                if (y < 0 || y >= height)
                    continue;
                uint8_t* t = &texels[(size_t(y) * size_t(width) + size_t(x)) * 4];
                t[0] = uint8_t(40 * trace);
                t[1] = 200;
                t[2] = 80;
                t[3] = std::abs(y - int(centre)) == 2 ? 96 : 255;
            }
        }
    return texels;
}

// The median times of `runs` calls of each of the steps, timed in turn (all once, then again),
// so that a change in the machine's load reaches every step alike.
template <std::size_t N>
std::array<double, N> quad_bench_medians(int runs, const std::array<std::function<void()>, N>& steps) {
    std::array<std::vector<double>, N> times;
    for (int i = 0; i < runs; ++i)
        for (std::size_t k = 0; k < N; ++k) {
            const auto start = std::chrono::steady_clock::now();
            steps[k]();
            times[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    std::array<double, N> medians{};
    for (std::size_t k = 0; k < N; ++k) {
        std::sort(times[k].begin(), times[k].end());
        medians[k] = times[k][times[k].size() / 2];
    }
    return medians;
}

// The median and range of a round's figures.
struct quad_bench_spread {
    double median, low, high;
};

quad_bench_spread quad_bench_spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("a full-window quad of the 1-D image, one texel per pixel, against memcpy of its pixels "
                "(goal with the copy: at most 2x)\n");
    std::printf("%-10s %-7s %10s %20s %11s %14s %10s %12s %15s %12s\n", "window", "image", "memcpy ms",
                "copy ratio [range]", "apart", "general ratio", "speed-up", "whole frame", "banded / whole",
                "every row");
    const int sizes[][2] = {{1280, 800}, {1900, 1040}};
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        QWindow window;
        window.resize(width, height);
        window.show();
        QGuiApplication::processEvents();
        d3d11::set_active_window(&window);
        displayRenderer renderer;
        renderer.set_viewport(0, 0, width, height);
        renderer.bind_render_target();
        const quad_points positions = {{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
        const quad_points texcoords = {{{1, 1}, {1, 0}, {0, 0}, {0, 1}}}; // bottom-up, as the display draws it
        const size_t bytes = size_t(width) * size_t(height) * 4;
        std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
        for (const bool opaque : {true, false}) {
            const auto first = quad_bench_image(width, height, opaque, 0);
            const auto second = quad_bench_image(width, height, opaque, 7);
            renderer.create_shared_texture_1d(uint32_t(width), uint32_t(height));
            auto& context = *renderer.context();
            const auto upload = [&](const std::vector<uint8_t>& texels) {
                context.update_subresource(renderer.texture_1d(), 0, nullptr, texels.data(), uint32_t(width) * 4, 0);
            };
            upload(first);
            const auto draw = [&] { renderer.draw_shared_image_1d(positions, texcoords); };
            // The baselines: the texture's bytes into a buffer of the window's size, and the same
            // number of bytes between two buffers of their own.
            const uint8_t* texture_bytes = renderer.texture_1d()->data();
            std::vector<uint8_t> scratch(bytes, 3);
            const auto copy_same = [&] { std::memcpy(scratch.data(), texture_bytes, bytes); };
            const auto copy_apart = [&] { std::memcpy(to.data(), from.data(), bytes); };
            d3d11::testing::use_texel_copy(true);
            const auto copies = d3d11::testing::texel_copies();
            std::vector<double> same_ratios, apart_ratios, ratios, baselines;
            for (int round = 0; round < quad_bench_rounds; ++round) {
                const auto t = quad_bench_medians<3>(quad_bench_runs, {draw, copy_same, copy_apart});
                same_ratios.push_back(t[0] / t[1]);
                apart_ratios.push_back(t[0] / t[2]);
                ratios.push_back(std::max(t[0] / t[1], t[0] / t[2]));
                baselines.push_back(std::min(t[1], t[2]));
            }
            const bool taken = d3d11::testing::texel_copies() - copies == uint64_t(quad_bench_runs) * quad_bench_rounds;
            // With the present: the image changes every frame, so that each present shows it whole.
            int turn = 0;
            const auto frame = [&] {
                upload(++turn % 2 ? second : first);
                draw();
                renderer.present();
            };
            const auto presented = bench::interleaved_median_seconds(quad_bench_runs, frame, copy_same);

            // A quarter of the rows changing (the texture is bottom-up: window row y shows texel row
            // height - 1 - y), drawn whole or band by band.
            auto quarter = first;
            std::vector<d3d11::rect> bands;
            for (int band = 0; band < 4; ++band) {
                const int top = height * (4 * band + 1) / 16, bottom = height * (4 * band + 2) / 16;
                bands.push_back({0, top, width, bottom});
                for (int y = top; y < bottom; ++y) {
                    const size_t row = size_t(height - 1 - y) * size_t(width) * 4;
                    std::memcpy(quarter.data() + row, second.data() + row, size_t(width) * 4);
                }
            }
            d3d11::rasterizer_desc raster;
            raster.cull = d3d11::cull_mode::none;
            d3d11::ref<d3d11::rasterizer_state> plain_state, scissor_state;
            renderer.device()->create_rasterizer_state(raster, &plain_state);
            raster.scissor_enable = true;
            renderer.device()->create_rasterizer_state(raster, &scissor_state);
            // Outside the bands the two pictures are alike, so that every frame leaves the back buffer
            // holding the picture uploaded, whichever way it was drawn.
            const auto quarter_whole = [&] {
                upload(++turn % 2 ? quarter : first);
                draw();
                renderer.present();
            };
            const auto quarter_banded = [&] {
                upload(++turn % 2 ? quarter : first);
                context.rs_set_state(scissor_state);
                for (const auto& band : bands) {
                    context.rs_set_scissor_rects(1, &band);
                    draw();
                }
                context.rs_set_state(plain_state);
                renderer.present();
            };
            const auto quarter_every_row = [&] {
                d3d11::testing::use_written_rows(false);
                quarter_banded();
                d3d11::testing::use_written_rows(true);
            };
            const auto banded =
                quad_bench_medians<3>(quad_bench_runs, {quarter_whole, quarter_banded, quarter_every_row});
            upload(first);
            d3d11::testing::use_texel_copy(false);
            const auto general = quad_bench_medians<2>(quad_bench_runs / 3, {draw, copy_same});
            d3d11::testing::use_texel_copy(true);
            const auto fast = quad_bench_medians<2>(quad_bench_runs, {draw, copy_same});
            const auto ratio = quad_bench_spread_of(ratios);
            const auto same = quad_bench_spread_of(same_ratios), apart = quad_bench_spread_of(apart_ratios);
            const std::string name = std::to_string(width) + "x" + std::to_string(height);
            char range[64];
            std::snprintf(range, sizeof range, "%.2fx [%.2f-%.2f]", ratio.median, ratio.low, ratio.high);
            std::printf("%-10s %-7s %10.3f %20s %10.2fx %13.2fx %9.1fx %11.2fx %14.2fx %11.2fx%s\n", name.c_str(),
                        opaque ? "opaque" : "traces", quad_bench_spread_of(baselines).median * 1e3, range, apart.median,
                        general[0] / general[1], general[0] / fast[0], presented.first / presented.second,
                        banded[1] / banded[0], banded[2] / banded[0],
                        taken ? "" : "  (the copy did not take every draw)");
            if (qEnvironmentVariableIsSet("PELORIN_BENCH_VERBOSE"))
                std::printf("    same bytes %.2fx [%.2f-%.2f], apart %.2fx [%.2f-%.2f]\n", same.median, same.low,
                            same.high, apart.median, apart.low, apart.high);
            std::fflush(stdout);
        }
    }
    return 0;
}
