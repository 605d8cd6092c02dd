// The display interface records and enumerations: the numbers that cross the interface,
// the element widths the back ends copy by, and the plain-record shape of every record.
#include "display/display_types.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// The scoped names are cast to int before the comparison, while constants such as
// plot_style::lines compare with a number as they stand. Renumbering one of them breaks callers
// that pass the raw number.
TEST(DisplayTypes, EnumerationsHaveTheirInterfaceNumbers) {
    EXPECT_EQ(int(displayType::NONE), 0);
    EXPECT_EQ(int(displayType::ONE_DIMENSIONAL), 1);
    EXPECT_EQ(int(displayType::TWO_DIMENSIONAL), 2);

    EXPECT_EQ(int(rendererBackend::CUDA), 1);
    EXPECT_EQ(int(rendererBackend::OPENCL), 2);
    EXPECT_EQ(int(rendererBackend::CPU), 3);

    EXPECT_EQ(int(loggingLevel::ERROR), 0);
    EXPECT_EQ(int(loggingLevel::WARNING), 1);
    EXPECT_EQ(int(loggingLevel::INFORMATION), 2);

    const colormapId maps[] = {colormapId::GRAY,    colormapId::VIRIDIS, colormapId::MAGMA,
                               colormapId::INFERNO, colormapId::PLASMA,  colormapId::HSV};
    // The array order is the expected numbering: GRAY at index 0 must be 0, HSV at index 5 must be
    // 5. The bound is written out, so a colormap added to the array is checked only once the 6 is
    // raised too.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int(maps[i]), i);

    EXPECT_EQ(plot_style::markers, 0);
    EXPECT_EQ(plot_style::lines, 1);
    EXPECT_EQ(plot_style::lines_and_markers, 2);
    EXPECT_EQ(refresh_mode::never, 0);
    EXPECT_EQ(refresh_mode::once, 1);
    EXPECT_EQ(refresh_mode::every_buffer, 2);
    EXPECT_EQ(aspect_ratio::equal, 0);
    EXPECT_EQ(aspect_ratio::square, 1);
    EXPECT_EQ(aspect_ratio::automatic, 2);
    EXPECT_EQ(image_orientation::deg270, 3);
    EXPECT_EQ(cursor_axis::vertical_line, 0);
    EXPECT_EQ(cursor_axis::horizontal_line, 1);
    EXPECT_EQ(data_location::host, 0);
    EXPECT_EQ(data_location::cuda_device, 1);
    EXPECT_EQ(max_image_side, 16384);
    EXPECT_EQ(cursor_name_significant_chars, 256u);
}

TEST(DisplayTypes, SampleTypesAndTheirElementWidths) {
    struct row {
        int code;
        bufferDataType type;
        size_t bytes;
    };
    const row rows[] = {
        {0, bufferDataType::U8, 1},     {1, bufferDataType::U16, 2}, {2, bufferDataType::U32, 4},
        {3, bufferDataType::U64, 8},    {4, bufferDataType::S8, 1},  {5, bufferDataType::S16, 2},
        {6, bufferDataType::S32, 4},    {7, bufferDataType::S64, 8}, {8, bufferDataType::FLOAT, 4},
        {9, bufferDataType::DOUBLE, 8},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(int(r.type), r.code);
        // The width is looked up from the raw number, not from the enumerator, so this follows a
        // value as it arrives over the interface: 6 becomes S32 and gives 4 bytes.
        EXPECT_EQ(buffer_data_type_size(bufferDataType(r.code)), r.bytes) << "type " << r.code;
    }
    // Numbers just below the range, just above it and far outside it give width 0 instead of an
    // error, so callers have to treat 0 as an unknown type.
    for (int bad : {-1, 10, 99})
        EXPECT_EQ(buffer_data_type_size(bufferDataType(bad)), 0u) << "type " << bad;
}

// The records are passed by value and filled field by field: plain aggregates whose
// copies are byte copies.
template <typename T> constexpr bool plain_record = (std::is_trivial_v<T> && std::is_standard_layout_v<T>);
// Checked at compile time: a std::string member or a default member initializer in a record makes
// it non-trivial and stops the build. It also means a record declared without braces starts with
// indeterminate fields.
static_assert(plain_record<paintBuffer_1d> && plain_record<paintBuffer_2d> && plain_record<paintCursor> &&
              plain_record<DisplayConfig_1d> && plain_record<DisplayConfig_2d> && plain_record<DisplayAreaSize> &&
              plain_record<normalized_mouse_pos_t>);

} // namespace
