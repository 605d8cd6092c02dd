#pragma once
// Helpers of the back-end tests: plain configurations and traces, the painter driven
// frame by frame, expected pictures on disk, and a renderer that records what the back end
// asks of it.

#include "display/backend.h"
#include "display/backends/cpu_painter.h"
#include "display/backends/cpu_parallel.h"
#include "display/colour_maps.h"
#include "tests/display/engine_recording_backend.h"
#include "tests/support/source_tree.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace backend_test {

// A 1-D configuration of `horizontal_range` display units across, starting at 0, and
// `vertical_range` units high centred on 0 for every buffer; never autoscaled.
inline DisplayConfig_1d config_1d(double horizontal_range, double vertical_range, float persistence = 0.0f) {
    DisplayConfig_1d c{};
    c.title = c.horizontalAxisLabel = c.verticalAxisLabel = "";
    for (auto& s : c.verticalScale)
        s = {vertical_range, 0.0};
    c.horizontalRange_displayUnits = horizontal_range;
    c.horizontalCenter_displayUnits = horizontal_range / 2;
    c.axisRefreshMode = 0;
    c.persistence = persistence;
    return c;
}

// Traces and images of plain scales, and the fixture that catches the display log, as
// the engine core's tests have them.
using engine_test::image;
using engine_test::logged_test;
using engine_test::trace;

inline DisplayConfig_2d config_2d(double minimum, double maximum, colormapId map, int32_t orientation = 0) {
    DisplayConfig_2d c{};
    c.title = c.horizontalAxisLabel = c.verticalAxisLabel = "";
    c.lowerLimit = c.leftLimit = 0;
    c.upperLimit = c.rightLimit = 1;
    c.colormap = map;
    c.colormapMinLimit = minimum;
    c.colormapMaxLimit = maximum;
    c.orientation = orientation;
    return c;
}

// Values in samples of type T: held to the type's range, a NaN becoming 0 for integers.
template <typename T> std::vector<T> samples_of(const std::vector<double>& values) {
    std::vector<T> samples;
    for (const double v : values) {
        if constexpr (std::is_integral_v<T>)
            samples.push_back(std::isfinite(v) ? T(std::clamp(v, double(std::numeric_limits<T>::lowest()),
                                                              double(std::numeric_limits<T>::max())))
                                               : T(0));
        else
            samples.push_back(T(v));
    }
    return samples;
}

// Samples converted to double as the painter reads them.
template <typename T> std::vector<double> as_doubles(const std::vector<T>& samples) {
    return std::vector<double>(samples.begin(), samples.end());
}

// Plans every pass with `count` threads while it lives, then with what was planned before.
// Every pass shares its work out among the threads planned, however small (the tests' scenes
// are), so that the threads' shares are what a comparison with one thread tests.
class thread_plan {
  public:
    explicit thread_plan(unsigned count)
        : m_before(cpu_parallel::planned_threads()), m_one_thread_work(cpu_painter::one_thread_work_limit()) {
        cpu_parallel::set_hardware_threads(count);
        cpu_painter::set_one_thread_work(0);
    }
    ~thread_plan() {
        cpu_parallel::set_hardware_threads(m_before);
        cpu_painter::set_one_thread_work(m_one_thread_work);
    }

  private:
    unsigned m_before;
    int64_t m_one_thread_work;
};

// Values of type T from `low` to `high` across `count` samples, in double.
template <typename T> std::vector<T> ramp(int count, double low, double high) {
    std::vector<T> v;
    for (int i = 0; i < count; ++i)
        v.push_back(T(low + (high - low) * i / (count - 1)));
    return v;
}

// The sample type code of T.
template <typename T> constexpr bufferDataType data_type_of() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return bufferDataType::U8;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return bufferDataType::U16;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return bufferDataType::U32;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return bufferDataType::U64;
    else if constexpr (std::is_same_v<T, int8_t>)
        return bufferDataType::S8;
    else if constexpr (std::is_same_v<T, int16_t>)
        return bufferDataType::S16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return bufferDataType::S32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return bufferDataType::S64;
    else if constexpr (std::is_same_v<T, float>)
        return bufferDataType::FLOAT;
    else
        return bufferDataType::DOUBLE;
}

// The golden 2-D orientation scene: five lines of nine U16 samples, one of them bright.
inline std::vector<uint16_t> orientation_samples() {
    std::vector<uint16_t> data;
    for (int l = 0; l < 5; ++l)
        for (int s = 0; s < 9; ++s)
            data.push_back(uint16_t(100 * s + 150 * l));
    data[2 * 9 + 1] = 2000;
    return data;
}

// The orientation scene's image stored column by column: line l, sample s at s × 5 + l, so
// that with lineStride 1 and sampleStride 5 every line reaches past its stride. The same
// picture as the scene stored line by line.
inline std::vector<uint16_t> orientation_samples_by_column() {
    const std::vector<uint16_t> lines = orientation_samples();
    std::vector<uint16_t> data(lines.size());
    for (int l = 0; l < 5; ++l)
        for (int s = 0; s < 9; ++s)
            data[size_t(s) * 5 + size_t(l)] = lines[size_t(l) * 9 + size_t(s)];
    return data;
}

inline paintBuffer_2d orientation_image_by_column(const void* data, bufferDataType type) {
    paintBuffer_2d b = image(data, 5, 9, type);
    b.lineStride = 1;
    b.sampleStride = 5;
    return b;
}

// The golden 2-D scene of each sample type: f(a sample of the type, its name, the ramp's
// ends, the colour limits).
template <typename F> void for_each_image_type_case(F&& f) {
    f(uint8_t(), "u8", 0, 255, 20, 230);
    f(uint16_t(), "u16", 0, 65535, 5000, 60000);
    f(uint32_t(), "u32", 0, 4e9, 1e8, 3.9e9);
    f(uint64_t(), "u64", 0, 1.8e19, 1e18, 1.7e19);
    f(int8_t(), "s8", -128, 127, -100, 100);
    f(int16_t(), "s16", -32768, 32767, -20000, 30000);
    f(int32_t(), "s32", -2e9, 2e9, -1.5e9, 1.9e9);
    f(int64_t(), "s64", -9e18, 9e18, -8e18, 8.5e18);
    f(float(), "float", -2, 3, -1, 2.5);
    f(double(), "double", -1e-3, 1e-3, -8e-4, 9e-4);
}

// The fill's arithmetic, written out for each output pixel.
template <typename T>
inline std::vector<uint8_t> expected_fill(const std::vector<T>& data, const paintBuffer_2d& b,
                                          const DisplayConfig_2d& c, const double* map, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * height * 4);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            long index;
            switch (c.orientation) {
            case 0: index = long(row) * b.lineStride + long(col) * b.sampleStride; break;
            case 1: index = long(width - 1 - col) * b.lineStride + long(row) * b.sampleStride; break;
            case 2: index = long(height - 1 - row) * b.lineStride + long(width - 1 - col) * b.sampleStride; break;
            default: index = long(height - 1 - row) * b.sampleStride + long(col) * b.lineStride; break;
            }
            double v = (double(data[size_t(index)]) - c.colormapMinLimit) / (c.colormapMaxLimit - c.colormapMinLimit);
            if (!(v < 1))
                v = 1;
            v = std::max(v, 0.0);
            const int k = int(v * 255);
            uint8_t* p = &out[(size_t(row) * width + col) * 4];
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t(int(255 * map[3 * k + i]));
            p[3] = 255;
        }
    return out;
}

// Expected pictures: tests/display_backends/expected/<name>.png, RGBA, the first image row
// at the bottom (as the display shows it). With PELORIN_UPDATE_EXPECTED=1 in the
// environment a comparison writes the picture instead.
inline std::string expected_path(const std::string& name) {
    return (source_tree::path("tests/display_backends/expected") / (name + ".png")).string();
}

inline QImage to_qimage(const std::vector<uint8_t>& rgba, int width, int height) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(height - 1 - y), rgba.data() + size_t(y) * width * 4, size_t(width) * 4);
    return picture;
}

// Compares the image with its expected picture: every component within `tolerance`.
inline void expect_picture(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height,
                           int tolerance = 0) {
    ASSERT_EQ(rgba.size(), size_t(width) * height * 4) << name;
    const QImage actual = to_qimage(rgba, width, height);
    if (const char* update = std::getenv("PELORIN_UPDATE_EXPECTED"); update && std::string(update) == "1") {
        ASSERT_TRUE(actual.save(QString::fromStdString(expected_path(name)), "PNG")) << name;
        return;
    }
    QImage expected(QString::fromStdString(expected_path(name)));
    ASSERT_FALSE(expected.isNull()) << "missing " << expected_path(name);
    expected = expected.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(expected.width(), width) << name;
    ASSERT_EQ(expected.height(), height) << name;
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        const uchar* a = actual.constScanLine(y);
        const uchar* e = expected.constScanLine(y);
        for (int i = 0; i < width * 4; ++i)
            if (std::abs(int(a[i]) - int(e[i])) > tolerance) {
                if (++differing <= 5)
                    ADD_FAILURE() << name << ": pixel (" << i / 4 << ", " << height - 1 - y << ") component " << i % 4
                                  << " is " << int(a[i]) << ", expected " << int(e[i]);
            }
    }
    EXPECT_EQ(differing, 0) << name;
}

// Checks a device's fill of the scene stored column by column (`words`, or `floats` for a
// FLOAT buffer) against the CPU back end's fill of the same buffer and against the golden
// picture of the scene stored line by line.
inline void expect_fill_by_column(const std::vector<uint8_t>& bytes, const paintBuffer_2d& b, const DisplayConfig_2d& c,
                                  int width, int height, const std::vector<uint16_t>& words,
                                  const std::vector<float>& floats, const std::string& name) {
    const colormap_data maps;
    std::vector<uint8_t> cpu(size_t(width) * height * 4);
    const double* map = maps.get_colormap(c.colormap);
    ASSERT_TRUE(b.dataType == bufferDataType::U16 ? fill_image_2d(cpu, width, height, c, b, map, words.data())
                                                  : fill_image_2d(cpu, width, height, c, b, map, floats.data()))
        << name;
    EXPECT_EQ(bytes, cpu) << name;
    expect_picture("image_orientation_" + std::to_string(c.orientation), bytes, width, height);
}

// Records the texture and background requests of a back end.
class recording_renderer : public frame_renderer {
  public:
    struct log {
        std::mutex mutex;
        std::vector<std::string> lines;
        void add(std::string line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        }
        std::vector<std::string> all() {
            std::lock_guard lock(mutex);
            return lines;
        }
    };
    explicit recording_renderer(std::shared_ptr<log> calls) : m_calls(std::move(calls)) {}
    void set_viewport(int32_t, int32_t, int32_t, int32_t) override {}
    void bind_render_target() override {}
    void clear() override {}
    void present() override {}
    const char* grab_screenshot(int32_t* width, int32_t* height) override {
        *width = *height = 0;
        return "";
    }
    void create_texture_1d(uint32_t width, uint32_t height) override {
        m_calls->add("texture_1d " + std::to_string(width) + "x" + std::to_string(height));
    }
    void create_render_texture_1d(uint32_t width, uint32_t height) override {
        m_calls->add("render_texture_1d " + std::to_string(width) + "x" + std::to_string(height));
    }
    void create_texture_2d(uint32_t width, uint32_t height) override {
        m_calls->add("texture_2d " + std::to_string(width) + "x" + std::to_string(height));
    }
    void set_white_background(bool on) override { m_calls->add(std::string("white_background ") + (on ? "1" : "0")); }

  private:
    std::shared_ptr<log> m_calls;
};

} // namespace backend_test
