// Each kernel of the two OpenCL programs alone on the device, from buffers the test fills,
// against a reference of its arithmetic written here.
#include "tests/display_backends/opencl/cl_kernel_rules.h"
#include "tests/display_opencl/opencl_test_support.h"

#include "display/colour_maps.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>

using namespace opencl_test;

namespace {

// The tests share the engine behind shared_engine() but fill buffers of their own, so none relies
// on data left by another.
class OpenclKernels : public ::testing::Test {
  protected:
    opencl_config& cl = shared_engine().config();
};

// ---------------------------------------------------------------------------------------
// Converters.

template <typename T> std::vector<T> extremes_of() {
    using limits = std::numeric_limits<T>;
    // For the floating types min() is the smallest positive normal number, not the lowest one.
    // 16777217 is 2^24 + 1, which a float cannot hold, so the double converter has to round it to
    // 16777216. In the unsigned list the last value has only its top bit set, 128 for uint8_t, and
    // would turn negative if read as signed.
    if constexpr (std::is_floating_point_v<T>)
        return {T(0), T(-1.5), T(0.1), T(3.0e38), T(-3.0e38), limits::min(), T(16777217)};
    else if constexpr (std::is_signed_v<T>)
        return {limits::min(), limits::max(), T(0), T(-1), T(1)};
    else
        return {limits::min(), limits::max(), T(1), T(limits::max() / 2 + 1)};
}

// Uploads the extremes, converts them on the device and compares with the host's static_cast, bit
// for bit in effect since no tolerance is given. The output has one element more than the size
// passed to the kernel, prefilled with -7, to catch a write past the end.
template <typename T> void check_converter(opencl_config& cl, cl_kernel which) {
    const std::vector<T> values = extremes_of<T>();
    ocl::opencl_buffer input, output;
    upload(cl, input, values);
    upload(cl, output, std::vector<float>(values.size() + 1, -7.0f));
    // One item more than the size: it must leave the last element alone.
    launch(cl, which).arg(output).arg(input).arg(int32_t(values.size())).run(values.size() + 1);
    const auto converted = download<float>(cl, output, values.size() + 1);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(converted[i], static_cast<float>(values[i])) << cl_kernel_name(which) << " element " << i;
    EXPECT_EQ(converted.back(), -7.0f) << cl_kernel_name(which);
}

TEST_F(OpenclKernels, TheTenConvertersTurnTheExtremeValuesOfEachTypeIntoTheNearestFloat) {
    check_converter<uint8_t>(cl, cl_kernel::U8tofloat);
    check_converter<uint16_t>(cl, cl_kernel::U16tofloat);
    check_converter<uint32_t>(cl, cl_kernel::U32tofloat);
    check_converter<uint64_t>(cl, cl_kernel::U64tofloat);
    check_converter<int8_t>(cl, cl_kernel::S8tofloat);
    check_converter<int16_t>(cl, cl_kernel::S16tofloat);
    check_converter<int32_t>(cl, cl_kernel::S32tofloat);
    check_converter<int64_t>(cl, cl_kernel::S64tofloat);
    check_converter<float>(cl, cl_kernel::floattofloat);
    check_converter<double>(cl, cl_kernel::doubletofloat);
    // The two named extremes, spelled out.
    EXPECT_EQ(static_cast<float>(std::numeric_limits<int64_t>::min()), -9223372036854775808.0f);
    // 2^64 - 1 has no float of its own and rounds up to 2^64, so the expected result is larger
    // than any uint64_t.
    EXPECT_EQ(static_cast<float>(std::numeric_limits<uint64_t>::max()), 18446744073709551616.0f);
}

// ---------------------------------------------------------------------------------------
// Scalar multipliers.

TEST_F(OpenclKernels, ScalarMultipliersMultiplyInTheElementTypeAndUint8KeepsTheLowEightBits) {
    {
        // 200 × 3 = 600 leaves 88 in eight bits, and 255 × 3 = 765 leaves 253. The fifth value
        // lies past the size of 4 given to the kernel and must stay 9, although eight work items
        // run.
        const std::vector<uint8_t> values{200, 3, 0, 255, 9};
        ocl::opencl_buffer buffer;
        upload(cl, buffer, values);
        launch(cl, cl_kernel::scalarMultiply_uint8).arg(buffer).arg(int32_t(4)).arg(uint8_t(3)).run(8);
        EXPECT_THAT(download<uint8_t>(cl, buffer, 5), ::testing::ElementsAre(uint8_t(600 & 0xFF), 9, 0,
                                                                              uint8_t(765 & 0xFF), 9));
    }
    {
        // 0x40000000 × 4 is 2^32, whose low 32 bits are all zero, so the first result is 0.
        const std::vector<int32_t> values{0x40000000, -7, 5};
        ocl::opencl_buffer buffer;
        upload(cl, buffer, values);
        launch(cl, cl_kernel::scalarMultiply_int).arg(buffer).arg(int32_t(3)).arg(int32_t(4)).run(3);
        EXPECT_THAT(download<int32_t>(cl, buffer, 3), ::testing::ElementsAre(0, -28, 20));
    }
    {
        // These values and their halves are exact in binary, which allows a comparison without
        // tolerance.
        const std::vector<float> values{1.5f, -2.0f, 0.25f};
        ocl::opencl_buffer buffer;
        upload(cl, buffer, values);
        launch(cl, cl_kernel::scalarMultiply_float).arg(buffer).arg(int32_t(3)).arg(0.5f).run(3);
        EXPECT_THAT(download<float>(cl, buffer, 3), ::testing::ElementsAre(0.75f, -1.0f, 0.125f));
    }
}

// ---------------------------------------------------------------------------------------
// Intensity kernels.

TEST_F(OpenclKernels, SaturationAQuarterBringsAHitPixelToOneAfterFourPaintsAndNoFurther) {
    // Each paint adds hits × 0.25 to a pixel, capped at 1. A pixel hit once goes 0.25, 0.5, 0.75,
    // 1, while the one hit twice reaches 1 at the second paint. The fifth row shows that nothing
    // goes beyond 1.
    const int32_t width = 3, height = 2;
    ocl::opencl_buffer channel, accumulator;
    upload(cl, channel, std::vector<float>(6, 0.0f));
    upload(cl, accumulator, std::vector<int32_t>{1, 0, 2, 0, 0, 1});
    const std::vector<float> after_hits[] = {{0.25f, 0, 0.5f, 0, 0, 0.25f},
                                             {0.5f, 0, 1, 0, 0, 0.5f},
                                             {0.75f, 0, 1, 0, 0, 0.75f},
                                             {1, 0, 1, 0, 0, 1},
                                             {1, 0, 1, 0, 0, 1}};
    // Neither buffer is uploaded again between paints: the channel carries its sum forward, and
    // the hit counts must survive each run for the next one to add the same share. Eight items run
    // for six pixels, so two fall past the image.
    for (const auto& expected : after_hits) {
        launch(cl, cl_kernel::updateIntensityChannel).arg(channel).arg(accumulator).arg(width).arg(height).arg(0.25).run(
            8);
        EXPECT_EQ(download<float>(cl, channel, 6), expected);
    }
}

// The reference: the pixel's colour added from its intensity, capped at 1; alpha 1.
std::vector<float> intensity_to_image_reference(std::vector<float> image, const std::vector<float>& intensity,
                                                const double* cmap, float r, float g, float b) {
    // The image comes in by value, so the caller's start values stay intact for the second pass. A
    // null colour map makes add_colour use the fixed colour instead of the table.
    const float colour[3] = {r, g, b};
    for (size_t i = 0; i < intensity.size(); ++i)
        cl_rules::add_colour(&image[4 * i], intensity[i], cmap, colour);
    return image;
}

TEST_F(OpenclKernels, IntensityBelowTheThresholdAddsNothingThroughAColourMapButItsShareOfTheColourWithout) {
    // 0.002 and 0.004 lie on either side of the threshold: times 255 they give 0.51 and 1.02, so
    // only the second reaches entry 1. The other pixels add a negative, a zero, a middle and a
    // full intensity.
    const std::vector<float> intensity{0.002f, 0.004f, -0.5f, 0.5f, 1.0f, 0.0f};
    std::vector<double> cmap(768);
    // The entries are eighths from 0.125 to 0.875, exact in float as well as double, so the cast
    // to float brings no rounding of its own. The period of 7 does not fit the 3 values of an
    // entry, so neighbouring entries differ.
    for (size_t i = 0; i < cmap.size(); ++i)
        cmap[i] = double(i % 7) / 8.0 + 0.125;
    std::vector<float> start(24);
    // Start values go up to 0.8, so some sums pass 1 and meet the cap.
    for (size_t i = 0; i < start.size(); ++i)
        start[i] = float(i % 5) * 0.2f;
    const int32_t width = 3, height = 2;

    // The buffers are made anew in each pass, so the second one starts from the unpainted image
    // too.
    for (const bool with_table : {true, false}) {
        ocl::opencl_buffer image, channel, table;
        upload(cl, image, start);
        upload(cl, channel, intensity);
        upload(cl, table, cmap);
        // The launch is kept in a variable because its third argument depends on the pass. Without
        // a table a null argument still has to take that place, or the width and all that follows
        // would move up by one.
        launch run(cl, cl_kernel::intensityChannelToImage);
        run.arg(image).arg(channel);
        if (with_table)
            run.arg(table);
        else
            run.null_arg();
        run.arg(width).arg(height).arg(1.0f).arg(0.5f).arg(0.25f).run(7);
        const auto painted = download<float>(cl, image, 24);
        EXPECT_EQ(painted, intensity_to_image_reference(start, intensity, with_table ? cmap.data() : nullptr, 1.0f,
                                                        0.5f, 0.25f))
            << (with_table ? "with" : "without") << " a colour map";
        if (with_table) {
            // 0.002 adds nothing; 0.004 adds entry 1.
            EXPECT_EQ(painted[0], start[0]);
            // Pixel 1, green: the start value is 0 and the entry is 4 / 8 + 0.125 = 0.625, so
            // 0.625 is expected. The green of the fixed colour, 0.5, plays no part when there is a
            // table.
            EXPECT_EQ(painted[4 + 1], std::min(1.0f, start[4 + 1] + float(cmap[3 * 1 + 1])));
        } else {
            EXPECT_EQ(painted[0], std::min(1.0f, start[0] + 0.002f * 1.0f));
        }
        // Alpha started at 0.6, so it is set to 1 and not added to.
        EXPECT_EQ(painted[3], 1.0f);
    }
}

// ---------------------------------------------------------------------------------------
// Trace kernels.

struct trace_setup {
    // With a stride above 1, sample i is samples[i × stride], and the count of points is the
    // vector's size divided by the stride.
    std::vector<float> samples;
    int32_t width = 16, height = 16;
    int32_t offset_x = 0, offset_y = 0;
    float increment_x = 1.0f, increment_y = 1.0f;
    int32_t stride = 1;
    int32_t size = 1; // marker size or line width
};

// Column of point i: its index times the horizontal increment, moved by the offset. With increment
// 6 and offset 2, points 0 and 1 fall on columns 2 and 8.
int trace_x_of(const trace_setup& s, int i) {
    return cl_rules::trace_x(i, s.stride, s.increment_x, s.offset_x);
}

// Row of point i, taken from the sample's value. The index must stay below the count of points, or
// the read leaves the vector.
int trace_y_of(const trace_setup& s, int i) {
    return cl_rules::trace_y(s.samples[size_t(i) * size_t(s.stride)], s.increment_y, s.offset_y);
}

// Builds the hit counts that dataToImage_marker should leave, one marker for each point. Counts
// add up where markers overlap, and points are taken in the same stride as in run_trace().
std::vector<int32_t> markers_reference(const trace_setup& s) {
    std::vector<int32_t> hits(size_t(s.width * s.height), 0);
    const int count = int(s.samples.size()) / s.stride;
    for (int i = 0; i < count; ++i)
        cl_rules::add_marker(hits, trace_x_of(s, i), trace_y_of(s, i), s.size, s.width, s.height);
    return hits;
}

// One segment joins each point to the next, so n points give n - 1 segments and a single point
// gives none.
std::vector<int32_t> lines_reference(const trace_setup& s) {
    std::vector<int32_t> hits(size_t(s.width * s.height), 0);
    const int count = int(s.samples.size()) / s.stride;
    for (int i = 0; i + 1 < count; ++i)
        cl_rules::add_segment(hits, trace_x_of(s, i), trace_y_of(s, i), trace_x_of(s, i + 1), trace_y_of(s, i + 1),
                              s.size, s.width, s.height);
    return hits;
}

// Runs a trace kernel on a zeroed accumulator and returns the hit counts in rows of the image
// width. Three work items more than there are points are started, and the callers' comparison with
// the reference shows whether they added anything. The arguments go by position, so their order
// here must match the kernel's.
std::vector<int32_t> run_trace(opencl_config& cl, cl_kernel which, const trace_setup& s) {
    ocl::opencl_buffer data, accumulator;
    upload(cl, data, s.samples);
    upload(cl, accumulator, std::vector<int32_t>(size_t(s.width * s.height), 0));
    const int64_t count = int64_t(s.samples.size()) / s.stride;
    launch(cl, which)
        .arg(data)
        .arg(accumulator)
        .arg(count)
        .arg(s.width)
        .arg(s.height)
        .arg(s.offset_x)
        .arg(s.offset_y)
        .arg(s.increment_x)
        .arg(s.increment_y)
        .arg(s.stride)
        .arg(s.size)
        .run(size_t(count) + 3);
    return download<int32_t>(cl, accumulator, size_t(s.width * s.height));
}

// Counts the pixels hit at least once, so a pixel hit three times counts as one.
int32_t marked(const std::vector<int32_t>& hits) {
    return int32_t(std::count_if(hits.begin(), hits.end(), [](int32_t h) { return h != 0; }));
}

// A marker of size n covers the pixels within n - 1 steps of its centre, counted along rows and
// columns: 1, 5 and 13 for sizes 1, 2 and 3. Near the border fewer remain. At size 2 on column 0
// only the pixel at column 1 is left, and at size 3 on the corner only (1, 1).
TEST_F(OpenclKernels, MarkersAreDiamondsOfFiveAndThirteenPixelsThatNeverMarkColumnOrRowZero) {
    struct marker_case {
        const char* what;
        int32_t size;
        float x, y;
        int32_t pixels;
    };
    const marker_case cases[] = {
        {"size 1", 1, 8, 8, 1},         {"size 2", 2, 8, 8, 5},          {"size 3", 3, 8, 8, 13},
        {"on column 0", 2, 0, 8, 1},    {"on row 0", 2, 8, 0, 1},        {"on the corner", 3, 0, 0, 1},
        {"at the far edge", 2, 15, 15, 3},
    };
    for (const auto& c : cases) {
        trace_setup s;
        // A single point has index 0, so its column comes from the offset alone and its row from
        // the sample.
        s.samples = {c.y};
        s.offset_x = int32_t(c.x);
        s.size = c.size;
        const auto hits = run_trace(cl, cl_kernel::dataToImage_marker, s);
        EXPECT_EQ(hits, markers_reference(s)) << c.what;
        EXPECT_EQ(marked(hits), c.pixels) << c.what;
        // One index walks both lines, i along row 0 and i × width down column 0, which works
        // because the image is square.
        for (int i = 0; i < s.width; ++i) {
            EXPECT_EQ(hits[size_t(i)], 0) << c.what << ": row 0";
            EXPECT_EQ(hits[size_t(i * s.width)], 0) << c.what << ": column 0";
        }
    }
    // Overlapping markers add up.
    trace_setup overlap;
    // With an increment of 0 the three equal samples fall on the same pixel, column 6 of row 5,
    // whose count must then be 3.
    overlap.samples = {5, 5, 5};
    overlap.increment_x = 0.0f;
    overlap.offset_x = 6;
    overlap.size = 2;
    const auto hits = run_trace(cl, cl_kernel::dataToImage_marker, overlap);
    EXPECT_EQ(hits, markers_reference(overlap));
    EXPECT_EQ(hits[size_t(6 + 5 * overlap.width)], 3);
}

// Every case is compared with the reference, and where the count can be worked out by hand also
// with that number, so an error shared by kernel and reference would still show.
TEST_F(OpenclKernels, LinesDrawTheirStartButNotTheirEndAndEnterTheImageWhereTheEntryDistanceSays) {
    struct line_case {
        const char* what;
        std::vector<float> samples;
        float increment_x;
        int32_t offset_x;
        int32_t width;
        int32_t pixels; // -1: only the reference decides
    };
    // The vertical run from row 2 to 7 marks rows 2 to 6, five pixels. The run from 20 down to 10
    // enters at row 15 and ends at 11, also five. The one from -3 to 4 marks rows 1 to 3, as row 0
    // is the crossing itself. From column 16 back to 13, columns 15 and 14 remain.
    const line_case cases[] = {
        {"a vertical run of 5", {2, 7}, 0.0f, 5, 1, 5},
        {"a zero-length segment", {4, 4}, 0.0f, 5, 1, 1},
        {"a flat run of 6", {4, 4}, 6.0f, 2, 1, 6},
        {"a diagonal", {1, 9}, 8.0f, 3, 1, -1},
        {"entering from the left", {3, 9}, 10.0f, -4, 1, -1},
        {"entering from the top", {22, 4}, 6.0f, 3, 1, -1},
        {"entering from the bottom", {-6, 5}, 9.0f, 2, 1, -1},
        {"a vertical run entering from the top", {20, 10}, 0.0f, 7, 1, 5},
        {"a vertical run entering from the bottom", {-3, 4}, 0.0f, 7, 1, 3},
        {"starting right of the image", {4, 6}, 3.0f, 17, 1, 0},
        {"starting on the right border", {4, 4}, -3.0f, 16, 1, 2},
        {"entirely left of the image", {4, 6}, 3.0f, -9, 1, 0},
        {"a wide line", {4, 4}, 4.0f, 5, 2, 18},
        {"three segments", {2, 9, 3, 12}, 4.0f, 1, 1, -1},
    };
    for (const auto& c : cases) {
        trace_setup s;
        s.samples = c.samples;
        s.increment_x = c.increment_x;
        s.offset_x = c.offset_x;
        s.size = c.width;
        const auto hits = run_trace(cl, cl_kernel::dataToImage_line, s);
        EXPECT_EQ(hits, lines_reference(s)) << c.what;
        if (c.pixels >= 0) {
            EXPECT_EQ(marked(hits), c.pixels) << c.what;
        }
        // Even with three segments no pixel may count twice. A joint belongs only to the segment
        // that starts there.
        EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int32_t h) { return h == 0 || h == 1; })) << c.what;
    }
    // The entry from the left begins one pixel past the crossing with the left border.
    trace_setup left;
    // The segment runs along row 3 from column -4 to 6 and crosses the border at column 0, so
    // columns 1 to 5 are marked.
    left.samples = {3, 3};
    left.increment_x = 10.0f;
    left.offset_x = -4;
    const auto hits = run_trace(cl, cl_kernel::dataToImage_line, left);
    EXPECT_EQ(hits[size_t(0 + 3 * left.width)], 0);
    EXPECT_EQ(hits[size_t(1 + 3 * left.width)], 1);
    EXPECT_EQ(hits[size_t(5 + 3 * left.width)], 1);
    EXPECT_EQ(hits[size_t(6 + 3 * left.width)], 0) << "the end point is left to the next segment";
}

// ---------------------------------------------------------------------------------------
// 8-bit conversion.

// The float just at v / 255 whose product with 255 is exactly v (a half).
float exact_fraction_of(float v) {
    // The quotient is rounded, so its product with 255 can miss v by a little. The loop then moves
    // one float at a time towards v. After 64 steps it gives up and returns what it has, so the
    // caller has to check the result.
    float f = v / 255.0f;
    for (int tries = 0; tries < 64 && f * 255.0f != v; ++tries)
        f = std::nextafter(f, f * 255.0f < v ? 1.0f : 0.0f);
    return f;
}

TEST_F(OpenclKernels, ConvertToU8RoundsHalvesAwayFromZero) {
    // The first three tell the rounding rules apart: 0.5, 2.5 and 4.5 become 1, 3 and 5, where
    // rounding halves to even would give 0, 2 and 4. For 253.5 both rules give 254.
    const std::vector<float> image{exact_fraction_of(0.5f), exact_fraction_of(2.5f), exact_fraction_of(4.5f), 1.0f,
                                   0.0f, 0.2f, 0.999f, exact_fraction_of(253.5f)};
    for (size_t i = 0; i < image.size(); ++i)
        if (i != 3 && i != 4 && i != 5 && i != 6) {
            // Makes sure that the inputs at 0, 1, 2 and 7 really are halves on this host, as
            // otherwise the test would pass without trying the rule.
            ASSERT_EQ(std::fmod(image[i] * 255.0f, 1.0f), 0.5f) << i;
        }
    ocl::opencl_buffer source, target;
    upload(cl, source, image);
    // No expected byte is 7, so a byte the kernel leaves out shows.
    upload(cl, target, std::vector<uint8_t>(image.size(), 7));
    launch(cl, cl_kernel::convertToU8).arg(source).arg(target).arg(int32_t(image.size())).arg(int32_t(1)).run(12);
    EXPECT_THAT(download<uint8_t>(cl, target, image.size()),
                ::testing::ElementsAre(1, 3, 5, 255, 0, uint8_t(std::round(0.2f * 255.0f)),
                                       uint8_t(std::round(0.999f * 255.0f)), 254));
}

// ---------------------------------------------------------------------------------------
// 2-D image.

TEST_F(OpenclKernels, TwoDImageMapsTheTwoByThreeExampleAtRotationsZeroAndOne) {
    // Entry k of the table gives red byte k and green byte 255 - k.
    std::vector<double> cmap(768);
    // The extra half keeps each product with 255 well between two whole numbers: entry 51 gives
    // 51.5, and dropping the fraction leaves 51 whatever small error the division made. Entry 255
    // gives a red slightly above 1, which must still come out as 255.
    for (int k = 0; k < 256; ++k) {
        cmap[size_t(3 * k)] = (k + 0.5) / 255.0;
        cmap[size_t(3 * k + 1)] = (255 - k + 0.5) / 255.0;
        cmap[size_t(3 * k + 2)] = 0.0;
    }
    const std::vector<float> data{0, 1, 2, 3, 4, 5};
    ocl::opencl_buffer samples, table;
    upload(cl, samples, data);
    upload(cl, table, cmap);
    struct rotation_case {
        int32_t rot, width, height;
        std::vector<int> entries; // k of texel x + y × width
    };
    // Sample s takes entry 51 × s. The rotations turn the picture clockwise in quarter turns: the
    // samples read 3 0, 4 1, 5 2 at rotation 1, 5 4 3, 2 1 0 at 2, and 2 5, 1 4, 0 3 at 3. Odd
    // rotations swap width and height.
    const rotation_case cases[] = {{0, 3, 2, {0, 51, 102, 153, 204, 255}},
                                   {1, 2, 3, {153, 0, 204, 51, 255, 102}},
                                   {2, 3, 2, {255, 204, 153, 102, 51, 0}},
                                   {3, 2, 3, {102, 255, 51, 204, 0, 153}}};
    for (const auto& c : cases) {
        ocl::opencl_buffer image;
        // Six texels and a guard texel of nines. Eight work items run, so two of them have no
        // texel to write.
        upload(cl, image, std::vector<uint8_t>(4 * 6 + 4, 9));
        launch_2d_image(cl, cl_kernel::dataTo2DImage, samples, image.get(), 2, 3, 0.0, 5.0, c.rot, table, c.width,
                        c.height, 8);
        const auto bytes = download<uint8_t>(cl, image, 4 * 6 + 4);
        for (size_t texel = 0; texel < 6; ++texel) {
            const int k = c.entries[texel];
            EXPECT_EQ(bytes[4 * texel], k) << "rot " << c.rot << " texel " << texel;
            EXPECT_EQ(bytes[4 * texel + 1], 255 - k) << "rot " << c.rot << " texel " << texel;
            EXPECT_EQ(bytes[4 * texel + 2], 0);
            EXPECT_EQ(bytes[4 * texel + 3], 255);
        }
        EXPECT_THAT(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), ::testing::Each(9))
            << "items past the image write nothing";
    }
    // Samples outside the colour limits take the first and the last entry.
    ocl::opencl_buffer outside, image;
    // With limits 0 and 5, -3 must give entry 0 and 9 entry 255, seen in the red bytes of the two
    // texels.
    upload(cl, outside, std::vector<float>{-3.0f, 9.0f});
    upload(cl, image, std::vector<uint8_t>(8, 9));
    launch_2d_image(cl, cl_kernel::dataTo2DImage, outside, image.get(), 1, 2, 0.0, 5.0, 0, table, 2, 1, 2);
    const auto bytes = download<uint8_t>(cl, image, 8);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[4], 255);
}

// The fill of each sample type (its samples read as they are, its colours from the colour
// map's byte table) against the conversion to float and dataTo2DImage, in every orientation:
// every value of the 8- and 16-bit types, the extremes of the others (and NaN and the
// infinities of the floating types), limits inside the range so that both ends clamp.
template <typename T> void check_typed_fill(opencl_config& cl, displayEngine_cl& engine, int code) {
    // The expected picture is made in two steps, conversion to float and then dataTo2DImage with
    // the table of doubles. The other comes straight from the typed samples with the byte table.
    // Both must agree in every byte.
    std::vector<T> values;
    if constexpr (sizeof(T) <= 2) {
        // The counter is wider than T on purpose: a counter of type T could never pass the type's
        // maximum, and the loop would not end.
        for (int64_t v = std::numeric_limits<T>::min(); v <= std::numeric_limits<T>::max(); ++v)
            values.push_back(T(v));
    } else {
        values = extremes_of<T>();
        if constexpr (std::is_floating_point_v<T>)
            values.insert(values.end(), {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                                         -std::numeric_limits<T>::infinity()});
        // A spread across the range: both signs where the type has them.
        const double reach = std::is_signed_v<T> ? double(std::numeric_limits<T>::lowest()) / 64
                                                 : double(std::numeric_limits<T>::max()) / 64;
        // For signed types the reach is negative and k - 30 changes sign, so the spread runs from
        // above zero to below it. For unsigned types it starts at 0 and goes up.
        for (int k = 0; k < 61; ++k)
            values.push_back(T(reach * (k - (std::is_signed_v<T> ? 30 : 0)) / 60));
        // This always shortens the list: it holds 65 values for the unsigned types, 66 for the
        // signed integers and 71 for the floating types. With 64 left, the lines of 32 come out
        // even.
        values.resize(64, T(0));
    }
    // 65536 values make 128 lines of 512, 256 values make 8 lines of 32, and 64 values make 2
    // lines. The count must be a multiple of the line length, as the division drops any rest.
    const int64_t per_line = values.size() >= 65536 ? 512 : 32, lines = int64_t(values.size()) / per_line;
    // For int8_t the limits are about -42.7 and 63.5, so values at both ends clamp. The fractions
    // also keep high - low finite for double, where the full range would overflow.
    const double low = double(std::numeric_limits<T>::lowest()) / 3, high = double(std::numeric_limits<T>::max()) / 2;
    // Loading comes first, because the two lookups below expect the tables of this colour map to
    // be there.
    engine.load_colormap(colormapId::MAGMA);
    ocl::opencl_buffer& doubles = cl.colormaps.at(int32_t(colormapId::MAGMA));
    ocl::opencl_buffer& bytes = cl.colormapBytes.at(int32_t(colormapId::MAGMA));
    ocl::opencl_buffer samples, floats, expected, filled;
    upload(cl, samples, values);
    upload(cl, floats, std::vector<float>(values.size(), 0.0f));
    launch(cl, cl_kernel(code)).arg(floats).arg(samples).arg(int32_t(values.size())).run(values.size());
    for (int32_t rot = 0; rot < 4; ++rot) {
        // At odd rotations the lines of samples become columns: 128 lines of 512 fill an image 128
        // wide and 512 high.
        const int32_t width = int32_t(rot % 2 ? lines : per_line), height = int32_t(rot % 2 ? per_line : lines);
        // The two targets start with different bytes, 7 and 9, so a texel that neither kernel
        // writes makes the comparison fail.
        upload(cl, expected, std::vector<uint8_t>(values.size() * 4, 7));
        upload(cl, filled, std::vector<uint8_t>(values.size() * 4, 9));
        launch_2d_image(cl, cl_kernel::dataTo2DImage, floats, expected.get(), lines, per_line, low, high, rot, doubles,
                        width, height, values.size());
        // The kernel is found by adding the type's code to the first typed fill, just as the code
        // alone names the converter. Both rely on the enumeration listing the ten types in the
        // same order.
        launch_2d_image(cl, cl_kernel(int(cl_kernel::U8to2DImage) + code), samples, filled.get(), lines, per_line, low,
                        high, rot, bytes, width, height, size_t(width), size_t(height));
        EXPECT_EQ(download<uint8_t>(cl, filled, values.size() * 4), download<uint8_t>(cl, expected, values.size() * 4))
            << cl_kernel_name(cl_kernel(int(cl_kernel::U8to2DImage) + code)) << " rot " << rot;
    }
}

TEST_F(OpenclKernels, TheFillOfEachSampleTypeEqualsTheConversionToFloatAndTheFillOfTheFloats) {
    displayEngine_cl& engine = shared_engine();
    // The codes 0 to 9 must follow the order of the converters in cl_kernel. A wrong pairing would
    // read the samples as another type.
    check_typed_fill<uint8_t>(cl, engine, 0);
    check_typed_fill<uint16_t>(cl, engine, 1);
    check_typed_fill<uint32_t>(cl, engine, 2);
    check_typed_fill<uint64_t>(cl, engine, 3);
    check_typed_fill<int8_t>(cl, engine, 4);
    check_typed_fill<int16_t>(cl, engine, 5);
    check_typed_fill<int32_t>(cl, engine, 6);
    check_typed_fill<int64_t>(cl, engine, 7);
    check_typed_fill<float>(cl, engine, 8);
    check_typed_fill<double>(cl, engine, 9);
}

// The fill of 8- and 16-bit samples through the colour of every value (the engine's table for
// the colour map and limits) against the fill of the samples as they are, in every
// orientation, over every value of the type: lines whose length is a multiple of 16 and not,
// padded lines and every second sample, limits that clamp at both ends, reversed, equal or no
// number.
template <typename T> void check_table_fill(opencl_config& cl, displayEngine_cl& engine, bufferDataType type) {
    // Strides are counted in samples, not bytes. A line stride has to cover per_line ×
    // sample_stride, and what is left over is padding.
    struct layout {
        int64_t per_line, line_stride, sample_stride;
        double low, high;
    };
    const double lowest = double(std::numeric_limits<T>::lowest()), highest = double(std::numeric_limits<T>::max());
    // In turn: limits that clamp, reversed limits on lines of 40 with 5 samples of padding, equal
    // limits on every second sample (24 × 2 = 48 of 50), and an upper limit that is no number.
    const layout layouts[] = {
        {512, 512, 1, lowest / 3, highest / 2},
        {40, 45, 1, highest / 2, lowest / 3},
        {24, 50, 2, 100, 100},
        {512, 512, 1, 0, std::numeric_limits<double>::quiet_NaN()},
    };
    engine.load_colormap(colormapId::MAGMA);
    ocl::opencl_buffer& bytes = cl.colormapBytes.at(int32_t(colormapId::MAGMA));
    const colormap_data maps;
    const int code = int(type);
    // The unsigned arithmetic wraps and still gives the right count for signed types: 127 - (-128)
    // + 1 = 256 for int8_t.
    const size_t values = size_t(std::numeric_limits<T>::max()) - size_t(std::numeric_limits<T>::lowest()) + 1;
    for (const layout& l : layouts) {
        // Rounded up, so that the last value has a place: 256 values in lines of 40 need 7 lines,
        // or 280 samples.
        const int64_t lines = int64_t((values + size_t(l.per_line) - 1) / size_t(l.per_line));
        std::vector<T> samples(size_t(lines * l.line_stride), T(0));
        // v counts samples across the lines without the padding, and starts over from the lowest
        // value once all have been placed. In the 7 lines of 40, the last 24 samples repeat the
        // first 24 values.
        for (int64_t line = 0, v = 0; line < lines; ++line)
            for (int64_t k = 0; k < l.per_line; ++k, ++v)
                samples[size_t(line * l.line_stride + k * l.sample_stride)] =
                    T(int64_t(std::numeric_limits<T>::lowest()) + v % int64_t(values));
        ocl::opencl_buffer input, expected, filled;
        upload(cl, input, samples);
        DisplayConfig_2d c{};
        c.colormap = colormapId::MAGMA;
        c.colormapMinLimit = l.low;
        c.colormapMaxLimit = l.high;
        // The table depends on the type, colour map and limits but not on the rotation, so one
        // serves all four orientations.
        ocl::opencl_buffer* table = cl.value_colours(type, c, maps.get_colormap(colormapId::MAGMA));
        ASSERT_NE(table, nullptr);
        const size_t texels = size_t(lines * l.per_line);
        for (int32_t rot = 0; rot < 4; ++rot) {
            const int32_t width = int32_t(rot % 2 ? lines : l.per_line), height = int32_t(rot % 2 ? l.per_line : lines);
            // 16 texels more: items past the image write nothing.
            upload(cl, expected, std::vector<uint8_t>((texels + 16) * 4, 9));
            upload(cl, filled, std::vector<uint8_t>((texels + 16) * 4, 9));
            // The reference runs one work item per texel and works out each colour from the sample
            // and the limits. The same kernels are held against the conversion to float in
            // check_typed_fill().
            launch(cl, cl_kernel(int(cl_kernel::U8to2DImage) + code))
                .arg(input)
                .arg(expected)
                .arg(lines)
                .arg(l.per_line)
                .arg(l.line_stride)
                .arg(l.sample_stride)
                .arg(l.low)
                .arg(l.high)
                .arg(rot)
                .arg(bytes)
                .arg(width)
                .arg(height)
                .run(size_t(width), size_t(height));
            // The last branch takes whatever is not U8, U16 or S8, so this function must be called
            // with the four narrow types only.
            const cl_kernel fill = type == bufferDataType::U8    ? cl_kernel::U8tableTo2DImage
                                   : type == bufferDataType::U16 ? cl_kernel::U16tableTo2DImage
                                   : type == bufferDataType::S8  ? cl_kernel::S8tableTo2DImage
                                                                 : cl_kernel::S16tableTo2DImage;
            // A work item fills up to 16 texels of a row, hence the rounded-up range: a width of
            // 40 takes 3 items, and the last must stop after 8 texels or it would run into the
            // next row. The limits are not passed, being already worked into the table.
            launch(cl, fill)
                .arg(input)
                .arg(filled)
                .arg(lines)
                .arg(l.per_line)
                .arg(l.line_stride)
                .arg(l.sample_stride)
                .arg(rot)
                .arg(*table)
                .arg(width)
                .arg(height)
                .run(size_t(width + 15) / 16, size_t(height));
            const auto got = download<uint8_t>(cl, filled, (texels + 16) * 4);
            EXPECT_EQ(got, download<uint8_t>(cl, expected, (texels + 16) * 4))
                << cl_kernel_name(fill) << " rot " << rot << " line of " << l.per_line << ", limits " << l.low << " "
                << l.high;
            // Two pictures of a single colour would also be equal, so the result must show more
            // than 40 different byte values. Equal or NaN limits are left out, as they need not
            // spread the colours.
            if (l.low != l.high && !std::isnan(l.high)) {
                EXPECT_GT(std::set<uint8_t>(got.begin(), got.end()).size(), 40u) << "the colours spread";
            }
        }
    }
}

TEST_F(OpenclKernels, TheTableFillOfEvery8And16BitValueEqualsTheFillOfTheSamplesAsTheyAre) {
    displayEngine_cl& engine = shared_engine();
    check_table_fill<uint8_t>(cl, engine, bufferDataType::U8);
    check_table_fill<uint16_t>(cl, engine, bufferDataType::U16);
    check_table_fill<int8_t>(cl, engine, bufferDataType::S8);
    check_table_fill<int16_t>(cl, engine, bufferDataType::S16);
    // The limits stay 0 here. For the wider types the answer is null whatever the configuration's
    // colours, and a caller has to check for that before using the table.
    DisplayConfig_2d c{};
    c.colormap = colormapId::MAGMA;
    const colormap_data maps;
    EXPECT_EQ(cl.value_colours(bufferDataType::S32, c, maps.get_colormap(c.colormap)), nullptr)
        << "no table for wider types";
    EXPECT_EQ(cl.value_colours(bufferDataType::FLOAT, c, maps.get_colormap(c.colormap)), nullptr);
}

} // namespace
