// The software device's record of the rows written since the last present, and the present that
// compares only those: every write path marks the rows it writes (and no more where it knows
// them), and after every present of a sequence of writes the window shows what a present that
// compares every row shows: the same frame, the same bands flushed, the same "changed".
#include "tests/display/render_fixture.h"

#include <QScreen>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

using namespace render_test;

namespace {

// Rows [first, end) of a record.
struct written_band {
    int first, end;
};

class WrittenRows : public render_fixture {
  protected:
    void TearDown() override {
        d3d11::testing::use_written_rows(true);
        render_fixture::TearDown();
    }

    d3d11::ref<d3d11::texture2d> back() const {
        d3d11::ref<d3d11::texture2d> buffer;
        EXPECT_EQ(renderer->swap_chain()->get_buffer(0, &buffer), d3d11::s_ok);
        return buffer;
    }

    // The rows the back buffer's record holds as written, as bands; a single band of -1, -1 where
    // every row counts as written.
    std::vector<std::pair<int, int>> recorded() const {
        const auto buffer = back();
        const auto& rows = buffer->written();
        if (rows.all())
            return {{-1, -1}};
        std::vector<std::pair<int, int>> bands;
        for (int y = 0; y < int(buffer->height()); ++y)
            if (!rows.row(y).empty()) {
                if (!bands.empty() && bands.back().second == y)
                    ++bands.back().second;
                else
                    bands.emplace_back(y, y + 1);
            }
        return bands;
    }

    // A one-to-one picture of `texels` (rect's size) onto the pixels of `rect`: the texel copy.
    void copy_picture(const pixel_rect& rect, uint8_t seed) {
        const int width = int(rect.x1 - rect.x0), height = int(rect.y1 - rect.y0);
        std::vector<uint8_t> texels;
        for (int i = 0; i < width * height; ++i)
            texels.insert(texels.end(), {uint8_t(i * 7 + seed), uint8_t(i * 13), uint8_t(seed * 3 + i), 255});
        renderer->create_texture_1d(uint32_t(width), uint32_t(height));
        renderer->draw_image_1d(texels.data(), corners(rect), whole_texture());
    }

    void scissor(bool on, const d3d11::rect& r = {}) {
        d3d11::rasterizer_desc desc;
        desc.cull = d3d11::cull_mode::none;
        desc.scissor_enable = on;
        ASSERT_EQ(renderer->device()->create_rasterizer_state(desc, &m_rasterizer), d3d11::s_ok);
        renderer->context()->rs_set_state(m_rasterizer);
        renderer->context()->rs_set_scissor_rects(1, &r);
    }

    std::vector<float> segment(double x0, double y0, double x1, double y1) const {
        return {ndc_x(x0), ndc_y(y0), ndc_x(x1), ndc_y(y1)};
    }

    d3d11::ref<d3d11::rasterizer_state> m_rasterizer;
};

} // namespace

// Each write path marks the rows it writes: a clear every row, update_subresource the box's rows,
// a draw the rows it writes into (the general path's triangles and lines, the texel copy, a
// scissored draw only the rows within the rectangle), taking the bytes through data() or lending
// them every row; a draw that writes no pixel marks nothing. A present starts a new record.
TEST_F(WrittenRows, EveryWritePathMarksTheRowsItWrites) {
    struct write_case {
        const char* name;
        std::function<void()> write;
        std::vector<std::pair<int, int>> rows; // {-1, -1}: every row
        bool counted;                          // writes() goes up
    };
    constexpr int width = 23, height = 17;
    const std::vector<uint8_t> box_bytes(size_t(5) * 3 * 4, 77);
    const write_case cases[] = {
        {"clear", [&] { renderer->clear(); }, {{0, height}}, true},
        {"update_subresource of a box",
         [&] {
             const d3d11::box box{4, 6, 0, 9, 9, 1};
             renderer->context()->update_subresource(back(), 0, &box, box_bytes.data(), 5 * 4, 0);
         },
         {{6, 9}},
         true},
        {"a rectangle off the pixel grid (general path)",
         [&] {
             fill({2.3, 3.7, 9.3, 7.7}, {1, 2, 3, 255});
         },
         {{4, 8}},
         true},
        {"a one-to-one picture (texel copy)",
         [&] {
             copy_picture({3, 10, 13, 15}, 1);
         },
         {{10, 15}},
         true},
        {"two lines, rows apart",
         [&] {
             renderer->draw_lines(segment(1, 2.5, 20, 2.5));
             renderer->draw_lines(segment(4.5, 9, 4.5, 12));
         },
         {{2, 3}, {9, 12}},
         true},
        {"a scissored full-window picture",
         [&] {
             scissor(true, {0, 5, width, 8});
             copy_picture({0, 0, width, height}, 2);
             scissor(false);
         },
         {{5, 8}},
         true},
        {"a scissored general-path rectangle",
         [&] {
             scissor(true, {4, 11, 9, 13});
             fill({0.5, 0.5, 22.5, 16.5}, {4, 5, 6, 255});
             scissor(false);
         },
         {{11, 13}},
         true},
        {"a draw outside the window",
         [&] {
             fill({30, 2, 40, 6}, {1, 1, 1, 255});
         },
         {},
         false},
        {"a scissored draw outside its rectangle",
         [&] {
             scissor(true, {0, 0, width, 3});
             fill({0, 5, width, 9}, {1, 1, 1, 255});
             scissor(false);
         },
         {},
         false},
        {"the bytes taken through data()", [&] { back()->data()[4] = 1; }, {{-1, -1}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(width, height);
        renderer->present();
        EXPECT_EQ(recorded(), (std::vector<std::pair<int, int>>{})) << "a present starts a new record";
        const auto writes = back()->writes();
        c.write();
        EXPECT_EQ(recorded(), c.rows);
        EXPECT_EQ(back()->writes() > writes, c.counted);
    }

    // A new texture counts every row as written; a record begun anew holds none.
    d3d11::texture2d_desc desc;
    desc.width = 4;
    desc.height = 3;
    desc.fmt = d3d11::format::r8g8b8a8_unorm;
    d3d11::texture2d texture(desc);
    EXPECT_TRUE(texture.written().all());
    texture.forget_written();
    EXPECT_FALSE(texture.written().all());
    EXPECT_TRUE(texture.written().empty());
}

// A draw marks the columns it writes in each row: the present compares no more of a row.
TEST_F(WrittenRows, ADrawMarksTheColumnsItWrites) {
    open(23, 17);
    renderer->present();
    fill({2.3, 3.7, 9.3, 7.7}, {1, 2, 3, 255});
    const auto buffer = back();
    for (int y = 4; y < 8; ++y) {
        EXPECT_EQ(buffer->written().row(y).left, 2) << "row " << y;
        EXPECT_EQ(buffer->written().row(y).right, 9) << "row " << y;
    }
    copy_picture({5, 10, 13, 15}, 1);
    EXPECT_EQ(buffer->written().row(12).left, 5);
    EXPECT_EQ(buffer->written().row(12).right, 13);
}

namespace {

// What one present left: the frame a capture takes, what Qt shows, the flushes it made and the
// pixels they covered, whether it found a change, and the rows it compared.
struct present_record {
    QImage captured;
    QImage on_screen;
    std::uint64_t flushes = 0, flushed_pixels = 0;
    bool changed = false;
    std::uint64_t compared = 0;
};

class WrittenRowsPresent : public WrittenRows {
  protected:
    present_record present() {
        const auto before = d3d11::testing::flushes_of(window.get());
        const auto compared = d3d11::testing::compared_rows();
        renderer->present();
        QGuiApplication::processEvents();
        const auto after = d3d11::testing::flushes_of(window.get());
        present_record r;
        r.captured = d3d11::capture_client_area(window.get()).convertToFormat(QImage::Format_RGB32);
        r.on_screen = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        r.flushes = after.flushes - before.flushes;
        r.flushed_pixels = after.pixels - before.pixels;
        r.changed = renderer->swap_chain()->last_present_changed();
        r.compared = d3d11::testing::compared_rows() - compared;
        // The frame shows the back buffer's colours.
        const auto pixels = back_buffer();
        EXPECT_EQ(r.captured.size(), QSize(m_width, m_height));
        int differing = 0;
        for (int y = 0; y < std::min(m_height, r.captured.height()); ++y)
            for (int x = 0; x < std::min(m_width, r.captured.width()); ++x) {
                const auto& p = pixels[size_t(y) * size_t(m_width) + size_t(x)];
                if (r.captured.pixel(x, y) != qRgb(p.r, p.g, p.b) && ++differing <= 3)
                    ADD_FAILURE() << "the frame differs from the back buffer at " << x << ", " << y;
            }
        return r;
    }

    void resize(int width, int height) {
        window->resize(width, height);
        QGuiApplication::processEvents();
        m_width = width;
        m_height = height;
        renderer->set_viewport(0, 0, width, height);
        renderer->bind_render_target();
    }
};

} // namespace

// Sequences of writes, each followed by a present, run twice from a new window: comparing every row
// (the reference) and comparing the rows written since the last present. After every present both
// leave the same frame, the same picture on screen, the same flushes of the same pixels and the
// same "changed"; the second compares only the rows written (every row where it cannot know).
TEST_F(WrittenRowsPresent, TheWindowShowsWhatAPresentComparingEveryRowShows) {
    constexpr int width = 29, height = 19;
    struct step {
        const char* name;
        std::function<void()> write;
        int compared; // rows the present compares with the record; -1: the whole frame is shown as new
    };
    struct sequence {
        const char* name;
        std::vector<step> steps;
    };
    const std::vector<uint8_t> box_bytes(size_t(6) * 4 * 4, 201);
    d3d11::ref<d3d11::swap_chain> other_chain;
    d3d11::ref<d3d11::device> other_device;
    d3d11::ref<d3d11::device_context> other_context;
    const auto other_presents = [&](uint8_t level) {
        d3d11::swap_chain_desc desc;
        desc.fmt = d3d11::format::r8g8b8a8_unorm;
        desc.buffer_usage = d3d11::usage_render_target_output;
        desc.buffer_count = 1;
        desc.output_window = window.get();
        if (!other_chain) {
            ASSERT_EQ(d3d11::create_device_and_swap_chain(nullptr, d3d11::driver_type::warp, nullptr, 0, nullptr, 0,
                                                          d3d11::sdk_version, &desc, &other_chain, &other_device,
                                                          nullptr, &other_context),
                      d3d11::s_ok);
        }
        d3d11::ref<d3d11::texture2d> buffer;
        ASSERT_EQ(other_chain->get_buffer(0, &buffer), d3d11::s_ok);
        std::memset(buffer->data(), level, size_t(buffer->width()) * buffer->height() * 4);
        other_chain->present(0, 0);
    };
    const std::vector<sequence> sequences = {
        {"draws into a few rows",
         {{"a rectangle",
           [&] {
               fill({3, 4, 9, 7}, {200, 10, 10, 255});
           },
           3},
          {"nothing", [] {}, 0},
          {"the same rectangle again",
           [&] {
               fill({3, 4, 9, 7}, {200, 10, 10, 255});
           },
           3},
          {"two rectangles apart",
           [&] {
               fill({1, 0, 2, 2}, {0, 200, 0, 255});
               fill({20, 15, 28, 19}, {0, 0, 200, 128});
           },
           6},
          {"a one-to-one picture",
           [&] {
               copy_picture({2, 8, 27, 12}, 3);
           },
           4},
          {"lines", [&] { renderer->draw_lines(segment(0, 1.5, 29, 3.5)); }, 3}}},
        {"bytes written through data() away from a draw",
         {{"a rectangle and a row through data()",
           [&] {
               fill({3, 4, 9, 7}, {200, 10, 10, 255});
               back()->data()[(size_t(15) * width + 10) * 4] = 7;
           },
           height},
          {"a rectangle",
           [&] {
               fill({5, 5, 6, 6}, {1, 2, 3, 255});
           },
           1},
          {"a row through data() alone", [&] { back()->data()[(size_t(18) * width + 28) * 4 + 1] = 250; }, height}}},
        {"clears",
         {{"a picture",
           [&] {
               copy_picture({0, 0, width, height}, 4);
           },
           height},
          {"a clear", [&] { renderer->clear(); }, height},
          {"a clear again", [&] { renderer->clear(); }, height},
          {"a rectangle",
           [&] {
               fill({0, 18, 29, 19}, {9, 9, 9, 255});
           },
           1}}},
        {"update_subresource",
         {{"a box",
           [&] {
               const d3d11::box box{20, 13, 0, 26, 17, 1};
               renderer->context()->update_subresource(back(), 0, &box, box_bytes.data(), 6 * 4, 0);
           },
           4},
          {"the same box",
           [&] {
               const d3d11::box box{20, 13, 0, 26, 17, 1};
               renderer->context()->update_subresource(back(), 0, &box, box_bytes.data(), 6 * 4, 0);
           },
           4}}},
        {"another swap chain presenting into the window between two presents",
         {{"a rectangle",
           [&] {
               fill({3, 4, 9, 7}, {200, 10, 10, 255});
           },
           3},
          {"the other chain's frame, then a rectangle",
           [&] {
               other_presents(90);
               fill({10, 10, 12, 11}, {1, 200, 3, 255});
           },
           height},
          {"a rectangle",
           [&] {
               fill({0, 0, 1, 1}, {5, 5, 5, 255});
           },
           1},
          {"the other chain's frame, then nothing", [&] { other_presents(60); }, 0},
          {"a rectangle",
           [&] {
               fill({0, 2, 1, 3}, {5, 5, 5, 255});
           },
           1}}},
        {"resizes",
         {{"a rectangle",
           [&] {
               fill({3, 4, 9, 7}, {200, 10, 10, 255});
           },
           3},
          {"larger, a picture",
           [&] {
               resize(33, 21);
               copy_picture({0, 0, 33, 21}, 5);
           },
           -1},
          {"a rectangle in the last row",
           [&] {
               fill({0, 20, 3, 21}, {7, 8, 9, 255});
           },
           1},
          {"smaller, nothing drawn", [&] { resize(11, 6); }, -1},
          {"a rectangle",
           [&] {
               fill({1, 1, 4, 3}, {70, 80, 90, 255});
           },
           2}}},
        {"bands of a scissored picture",
         {{"a picture",
           [&] {
               copy_picture({0, 0, width, height}, 6);
           },
           height},
          {"two bands of another",
           [&] {
               for (const auto& band : {written_band{3, 6}, written_band{18, 19}}) {
                   scissor(true, {0, band.first, width, band.end});
                   copy_picture({0, 0, width, height}, 7);
               }
               scissor(false);
           },
           4},
          {"one band of the same",
           [&] {
               scissor(true, {0, 3, width, 6});
               copy_picture({0, 0, width, height}, 7);
               scissor(false);
           },
           3}}},
    };
    for (const auto& s : sequences) {
        SCOPED_TRACE(s.name);
        std::vector<present_record> runs[2];
        for (const bool written_only : {false, true}) {
            d3d11::testing::use_written_rows(written_only);
            other_chain.reset();
            open(width, height);
            runs[written_only].push_back(present()); // the first present: the whole frame
            for (const auto& st : s.steps) {
                SCOPED_TRACE(st.name);
                st.write();
                runs[written_only].push_back(present());
                if (written_only && st.compared >= 0) {
                    EXPECT_EQ(runs[written_only].back().compared, std::uint64_t(st.compared));
                }
            }
            other_chain.reset();
            other_context.reset();
            other_device.reset();
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t i = 0; i < runs[0].size(); ++i) {
            SCOPED_TRACE(i == 0 ? std::string("the first present") : s.steps[i - 1].name);
            const auto& every = runs[0][i];
            const auto& written = runs[1][i];
            EXPECT_EQ(written.captured, every.captured);
            EXPECT_EQ(written.on_screen, every.on_screen);
            EXPECT_EQ(written.flushes, every.flushes);
            EXPECT_EQ(written.flushed_pixels, every.flushed_pixels);
            EXPECT_EQ(written.changed, every.changed);
            EXPECT_LE(written.compared, every.compared);
        }
    }
}

// A present with dirty rectangles compares and shows only what was written within them: a change
// outside them (a promise broken on purpose) stays off the window, the present having taken the
// rectangles' word for it, until it is written again; an empty rectangle compares nothing;
// rectangles outside the buffer and scrolling are refused.
TEST_F(WrittenRowsPresent, ADirtyRectanglePresentTakesOnlyItsRectangles) {
    constexpr int width = 29, height = 19;
    open(width, height);
    present();
    const auto present_with = [&](std::vector<d3d11::rect> rects) {
        d3d11::present_parameters parameters;
        parameters.dirty_rects_count = uint32_t(rects.size());
        parameters.dirty_rects = rects.data();
        const auto compared = d3d11::testing::compared_rows();
        EXPECT_EQ(renderer->swap_chain()->present1(0, 0, &parameters), d3d11::s_ok);
        QGuiApplication::processEvents();
        return d3d11::testing::compared_rows() - compared;
    };
    const auto shown = [&](int x, int y) { return d3d11::capture_client_area(window.get()).pixel(x, y); };
    fill({3, 4, 9, 7}, {200, 10, 10, 255});
    fill({20, 15, 28, 19}, {10, 200, 10, 255});
    EXPECT_EQ(present_with({{3, 4, 9, 7}}), 3u) << "the rows of the dirty rectangle alone";
    EXPECT_EQ(shown(5, 5), qRgb(200, 10, 10));
    EXPECT_EQ(shown(22, 16), qRgb(0, 0, 0)) << "outside the dirty rectangles nothing is shown";
    EXPECT_EQ(present_with({{0, 0, 0, 0}}), 0u) << "an empty rectangle: nothing";
    EXPECT_EQ(shown(22, 16), qRgb(0, 0, 0));
    renderer->present();
    QGuiApplication::processEvents();
    EXPECT_EQ(shown(22, 16), qRgb(0, 0, 0)) << "nothing written since";
    fill({20, 15, 28, 19}, {10, 200, 10, 255});
    const auto whole = present();
    EXPECT_EQ(whole.captured.pixel(22, 16), qRgb(10, 200, 10)) << "written again, a plain present shows it";

    d3d11::present_parameters outside;
    const d3d11::rect beyond{0, 0, width + 1, 1};
    outside.dirty_rects_count = 1;
    outside.dirty_rects = &beyond;
    EXPECT_EQ(renderer->swap_chain()->present1(0, 0, &outside), d3d11::e_invalidarg);
    d3d11::present_parameters scrolled;
    const d3d11::rect scroll{0, 0, 4, 4};
    scrolled.scroll_rect = &scroll;
    EXPECT_EQ(renderer->swap_chain()->present1(0, 0, &scrolled), d3d11::e_invalidarg);
}
