// The image widget drawing for real on the CPU back end: an on-board FFT frame of known
// values in each of the four orientations. Every pixel of the image area must be the
// colour-map entry of the value of the cell under it, computed here from the colour-map table
// and the colour-map limits. With PELORIN_TEST_KEEP_FILES set the pictures are kept; under a
// real X server they are the server's own copy of the window:
//
//     xvfb-run -a -s "-screen 0 1600x900x24" env QT_QPA_PLATFORM=xcb PELORIN_TEST_KEEP_FILES=<dir>
//         <build>/bin/graphs_tests --gtest_filter=TwoDPicture.*
#include "display/colour_maps.h"
#include "model/output_layouts.h"
#include "platform/d3d11/window.h"
#include "tests/graphs/graph_test_support.h"
#include "tests/graphs/two_d_test_support.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"
#include "tests/support/steady_picture.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <string>

namespace {

using namespace two_d_test;
using TwoDPicture = graph_test::graph_fixture;

constexpr int32_t records_per_buffer = 4, buffers = 2, bins = 8;
constexpr int32_t lines = records_per_buffer * buffers;

// The value of bin s of line l (record l % 4 of buffer l / 4): every cell its own value.
uint16_t value_of(int32_t line, int32_t bin) {
    return uint16_t(line * bins + bin);
}

// The colour-map entry of a value between the limits, as bytes: entry floor(255 × t) of the
// table, t = (v − min) / (max − min) clamped to 0..1; each component floor(255 × c).
std::array<int, 3> expected_colour(double v, double min, double max) {
    static const colormap_data maps;
    const double* table = maps.get_colormap(colormapId::VIRIDIS);
    const double t = std::clamp((v - min) / (max - min), 0.0, 1.0);
    const int entry = int(t * 255);
    std::array<int, 3> rgb{};
    for (int k = 0; k < 3; ++k)
        rgb[size_t(k)] = std::min(255, int(255 * table[3 * entry + k]));
    return rgb;
}

bool near(QRgb pixel, const std::array<int, 3>& rgb) {
    return std::abs(qRed(pixel) - rgb[0]) <= 1 && std::abs(qGreen(pixel) - rgb[1]) <= 1 &&
           std::abs(qBlue(pixel) - rgb[2]) <= 1;
}

} // namespace

TEST_F(TwoDPicture, EachPixelOfTheImageIsTheColourOfItsCellInEveryOrientation) {
    const data_layout_t layout = sqvx::fpga_fft_layout({qvx::channel_t::A}, bins, records_per_buffer, 0x1,
                                                       qvx::board_type_t(56), {}, std::nullopt, false);
    const layout_output_t& fft = layout.find_output(fft_output_t{1});
    ASSERT_EQ(fft.data_type, layout_data_type_t::u16);
    const SystemNode config = system_of({1}, false, records_per_buffer);
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int32_t b = 0; b < buffers; ++b) {
        std::vector<uint8_t> data(layout.buffer_bytes());
        for (int32_t r = 0; r < records_per_buffer; ++r)
            for (int32_t s = 0; s < bins; ++s)
                *layout.sample_ptr<uint16_t>(data.data(), s, r, fft.selector) = value_of(b * records_per_buffer + r, s);
        frame.push_back(buffer_of(config, layout, data));
    }
    const double low = 0, high = lines * bins - 1;

    for (int32_t orientation = 0; orientation < 4; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        QWidget tab;
        auto* box = new QVBoxLayout(&tab);
        box->setContentsMargins(0, 0, 0, 0);
        auto* image = new recorded_image(1, 0);
        box->addWidget(QWidget::createWindowContainer(image, &tab));

        DisplayConfig_2d c = image->getDisplayConfig_2d();
        const auto [horizontal, vertical] = image->axis_titles(orientation);
        EXPECT_EQ(horizontal, orientation % 2 ? "Records" : "Samples in record");
        EXPECT_EQ(vertical, orientation % 2 ? "Samples in record" : "Records");
        c.title = "Channel A";
        c.horizontalAxisLabel = horizontal.c_str();
        c.verticalAxisLabel = vertical.c_str();
        c.orientation = orientation;
        c.colormapMinLimit = low;
        c.colormapMaxLimit = high;
        image->setDisplayConfig(c);
        image->display_buffer(frame, 1);
        ASSERT_EQ(image->handed.size(), 1u);

        tab.resize(640, 640);
        tab.show();
        void* shown = image->m_display_buffers.buffers.back();
        EXPECT_TRUE(QTest::qWaitFor([&] { return image->is_data_consumed(shown); }, hang_bound::ms));
        QImage picture = steady_picture::wait_steady([&] {
            return QGuiApplication::platformName() == "xcb" ? tab.screen()->grabWindow(tab.winId()).toImage()
                                                            : d3d11::capture_client_area(image);
        });
        picture = picture.convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(picture.isNull());
        if (keep_files::folder())
            picture.save(
                QString::fromStdString(
                    keep_files::path_for("image-orientation-" + std::to_string(orientation) + ".png", {}).string()),
                "PNG");

        // The image area: the columns and rows nearly full of the cells' colours (the legend's
        // colour bar beside it holds them too, but over a shorter span).
        std::vector<std::array<int, 3>> colours;
        for (int32_t l = 0; l < lines; ++l)
            for (int32_t s = 0; s < bins; ++s)
                colours.push_back(expected_colour(value_of(l, s), low, high));
        std::vector<int> per_column(size_t(picture.width())), per_row(size_t(picture.height()));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                for (const auto& rgb : colours)
                    if (near(picture.pixel(x, y), rgb)) {
                        ++per_column[size_t(x)], ++per_row[size_t(y)];
                        break;
                    }
        const auto span = [](const std::vector<int>& counts, int& first, int& last) {
            const int most = *std::max_element(counts.begin(), counts.end());
            first = int(counts.size()), last = -1;
            for (int i = 0; i < int(counts.size()); ++i)
                if (counts[size_t(i)] > most * 9 / 10)
                    first = std::min(first, i), last = std::max(last, i);
        };
        int left = 0, right = 0, top = 0, bottom = 0;
        span(per_column, left, right);
        span(per_row, top, bottom);
        ASSERT_GT(right - left, 80) << "the image covers much of the window";
        ASSERT_GT(bottom - top, 80);
        const double width = right - left + 1, height = bottom - top + 1;
        // A square cell aspect on an image of 8 × 8 cells.
        EXPECT_NEAR(width / height, 1.0, 0.05);

        // Each pixel against the cell the orientation puts under it; pixels on a cell border
        // may take either neighbour and are skipped.
        const bool turned = orientation % 2 == 1;
        const int32_t columns = turned ? lines : bins, rows = turned ? bins : lines;
        size_t checked = 0, wrong = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const double fx = (x - left + 0.5) / width * columns;
                const double fy = (bottom - y + 0.5) / height * rows; // rows counted from the bottom
                if (std::abs(fx - std::round(fx)) * width / columns < 1.5 ||
                    std::abs(fy - std::round(fy)) * height / rows < 1.5)
                    continue;
                const int32_t col = int32_t(fx), row = int32_t(fy);
                int32_t line = 0, sample = 0;
                switch (orientation) {
                case 0: line = row, sample = col; break;
                case 1: line = lines - 1 - col, sample = row; break;
                case 2: line = lines - 1 - row, sample = bins - 1 - col; break;
                default: line = col, sample = bins - 1 - row; break;
                }
                ++checked;
                if (!near(picture.pixel(x, y), expected_colour(value_of(line, sample), low, high)) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " (line " << line << ", bin " << sample << ") is "
                                  << std::hex << picture.pixel(x, y);
            }
        EXPECT_GT(checked, size_t(width * height / 2));
        EXPECT_EQ(wrong, 0u);
    }
}
