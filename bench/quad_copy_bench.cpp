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
#include "bench/bench_timing.h"
#include "display/renderer.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"

#include <QGuiApplication>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int quad_bench_runs = 31;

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
            const double centre =
                height * (trace + 0.5) / 8 + height / 20.0 * std::sin((x + phase) * 0.02 + trace);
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("a full-window quad of the 1-D image, one texel per pixel, against memcpy of its pixels "
                "(goal with the copy: at most 2x)\n");
    std::printf("%-10s %-7s %10s %12s %14s %12s %16s\n", "window", "image", "memcpy ms", "copy ratio",
                "general ratio", "speed-up", "whole frame");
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
            const auto copy = [&] { std::memcpy(to.data(), from.data(), bytes); };
            d3d11::testing::use_texel_copy(true);
            const auto copies = d3d11::testing::texel_copies();
            const auto fast = bench::interleaved_median_seconds(quad_bench_runs, draw, copy);
            const bool taken = d3d11::testing::texel_copies() - copies == uint64_t(quad_bench_runs);
            // With the present: the image changes every frame, so that each present shows it whole.
            int turn = 0;
            const auto frame = [&] {
                upload(++turn % 2 ? second : first);
                draw();
                renderer.present();
            };
            const auto presented = bench::interleaved_median_seconds(quad_bench_runs, frame, copy);
            d3d11::testing::use_texel_copy(false);
            const auto general = bench::interleaved_median_seconds(quad_bench_runs / 3, draw, copy);
            d3d11::testing::use_texel_copy(true);
            const std::string name = std::to_string(width) + "x" + std::to_string(height);
            std::printf("%-10s %-7s %10.3f %11.2fx %13.2fx %11.1fx %15.2fx%s\n", name.c_str(),
                        opaque ? "opaque" : "traces", fast.second * 1e3, fast.first / fast.second,
                        general.first / general.second, general.first / fast.first,
                        presented.first / presented.second,
                        taken ? "" : "  (the copy did not take every draw)");
            std::fflush(stdout);
        }
    }
    return 0;
}
