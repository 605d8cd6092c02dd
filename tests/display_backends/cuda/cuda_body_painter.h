#pragma once
// The 1-D frame painted by the CUDA kernels' bodies, every item of every launch run on the
// host in the order the render step launches them: the float frame cleared at the first
// buffer, per buffer the accumulator cleared, the channel faded, markers then lines (the
// channel updated after each pass, the counts not cleared between), the channel into the
// frame; at the last buffer the 8-bit conversion and the channels of absent ids dropped.

#include "display/backends/cuda/cuda_kernel_bodies.h"
#include "display/backends/trace_placement.h"
#include "display/display_types.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cuda_test {

class body_painter {
  public:
    int width, height;
    int marker_size = 1, line_width = 1;
    struct channel {
        uint8_t id;
        std::vector<float> intensity;
    };
    std::vector<channel> channels;
    std::vector<uint8_t> pending;
    std::vector<float> frame;
    std::vector<uint8_t> bytes;

    body_painter(int w, int h) : width(w), height(h), frame(size_t(w) * h * 4, 0.0f), bytes(size_t(w) * h * 4, 0) {}

    template <typename T>
    void paint(const std::vector<T>& samples, const DisplayConfig_1d& c, paintBuffer_1d b, bool first, bool last,
               const double* cmap) {
        const int pixels = width * height;
        if (first) {
            every(4 * pixels, [&](int i) { cuda_body::scalar_multiply(frame.data(), 4 * pixels, 0.0f, i); });
            pending.clear();
            for (const auto& ch : channels)
                pending.push_back(ch.id);
        }
        pending.erase(std::remove(pending.begin(), pending.end(), b.bufferID), pending.end());
        auto ch = std::find_if(channels.begin(), channels.end(), [&](const channel& x) { return x.id == b.bufferID; });
        if (ch == channels.end()) {
            channels.push_back({b.bufferID, std::vector<float>(size_t(pixels), 0.0f)});
            ch = channels.end() - 1;
        }
        std::vector<int> hits(size_t(pixels), 0x5A5A5A5A);
        every(pixels, [&](int i) { cuda_body::scalar_multiply(hits.data(), pixels, 0, i); });
        every(pixels, [&](int i) { cuda_body::scalar_multiply(ch->intensity.data(), pixels, c.persistence, i); });
        if (b.sampleCount == 1)
            b.plotStyle = plot_style::markers;
        const trace_offsets o = trace_offsets_of(b, c, width, height);
        const cuda_body::trace_placement p{width, height, o.offset_x, o.offset_y, o.increment_x, o.increment_y,
                                           b.sampleStride};
        auto update = [&] {
            every(pixels, [&](int i) {
                cuda_body::update_intensity_channel(ch->intensity.data(), hits.data(), width, height, b.saturation, i);
            });
        };
        if (b.plotStyle != plot_style::lines) {
            every(b.sampleCount, [&](int i) {
                cuda_body::data_to_image_marker(samples.data(), hits.data(), b.sampleCount, p, marker_size, i);
            });
            update();
        }
        if (b.plotStyle != plot_style::markers) {
            every(b.sampleCount, [&](int i) {
                cuda_body::data_to_image_line(samples.data(), hits.data(), b.sampleCount, p, line_width, i);
            });
            update();
        }
        every(pixels, [&](int i) {
            cuda_body::intensity_channel_to_image(frame.data(), ch->intensity.data(), cmap, width, height, b.red,
                                                  b.green, b.blue, i);
        });
        if (last) {
            every(4 * pixels,
                  [&](int i) { cuda_body::convert_to_u8(frame.data(), bytes.data(), width, height, i); });
            for (const uint8_t id : pending)
                channels.erase(std::remove_if(channels.begin(), channels.end(),
                                              [id](const channel& x) { return x.id == id; }),
                               channels.end());
            pending.clear();
        }
    }

  private:
    // Every item of a launch over m items in blocks of 256: the items past m run too.
    template <typename F> static void every(int m, F&& item) {
        const int items = (m + 255) / 256 * 256;
        for (int i = 0; i < items; ++i)
            item(i);
    }
};

} // namespace cuda_test
