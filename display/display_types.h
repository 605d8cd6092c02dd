#pragma once
// The plain records and enumerations that cross the display library's exported interface:
// traces and images handed to a display, cursor lines, the 1-D and 2-D display
// configurations, the size of the data area and the normalised mouse position.
//
// They are passed by value and have no constructors of their own, so callers fill them
// field by field (or with designated initialisers). Pointer fields are borrowed: the
// display copies every text it keeps during the call that receives it, but it does not
// copy sample data; the caller keeps the samples valid and unchanged until the display
// reports them consumed. The layouts are fixed (checked at the end of this file) because
// the records are shared with code outside the library.
//
// Enumerations have an int32 underlying type and may hold any int32 value: the display
// decides what an unlisted value means (an unknown colour map is Inferno, an unknown
// sample type is rejected when painted, and so on).

#include <cstddef>
#include <cstdint>

// What a display shows.
enum class displayType : int32_t {
    NONE = 0,            // nothing but the background; a new display starts here
    ONE_DIMENSIONAL = 1, // traces from paintBuffer_1d records
    TWO_DIMENSIONAL = 2, // one image from a paintBuffer_2d record
};

// The rendering back end asked for or in use. An unlisted value is treated like CUDA when
// the effective back end is chosen.
enum class rendererBackend : int32_t {
    CUDA = 1,
    OPENCL = 2,
    CPU = 3,
};

// How much the display log writes.
enum class loggingLevel : int32_t {
    ERROR = 0,       // errors only
    WARNING = 1,     // also the warnings
    INFORMATION = 2, // also every exported call's call line
};

// The sample types of a trace or image, one line each: enumerator, value, element type.
// The enumeration, the element sizes and the typed visit below all come from this list.
#define PELORIN_BUFFER_DATA_TYPES(X)                                                                                   \
    X(U8, 0, uint8_t)                                                                                                  \
    X(U16, 1, uint16_t)                                                                                                \
    X(U32, 2, uint32_t)                                                                                                \
    X(U64, 3, uint64_t)                                                                                                \
    X(S8, 4, int8_t)                                                                                                   \
    X(S16, 5, int16_t)                                                                                                 \
    X(S32, 6, int32_t)                                                                                                 \
    X(S64, 7, int64_t)                                                                                                 \
    X(FLOAT, 8, float)                                                                                                 \
    X(DOUBLE, 9, double)

// The type of one sample element of a trace or image.
enum class bufferDataType : int32_t {
#define PELORIN_BUFFER_DATA_TYPE_ENUMERATOR(name, value, type) name = value,
    PELORIN_BUFFER_DATA_TYPES(PELORIN_BUFFER_DATA_TYPE_ENUMERATOR)
#undef PELORIN_BUFFER_DATA_TYPE_ENUMERATOR
};

// Calls f with a null `const T*` of the element type T named by `type`; false, without a
// call, for a value outside the list.
template <typename F> constexpr bool visit_buffer_data_type(bufferDataType type, F&& f) {
    switch (type) {
#define PELORIN_BUFFER_DATA_TYPE_CASE(name, value, element)                                                            \
    case bufferDataType::name: f(static_cast<const element*>(nullptr)); return true;
        PELORIN_BUFFER_DATA_TYPES(PELORIN_BUFFER_DATA_TYPE_CASE)
#undef PELORIN_BUFFER_DATA_TYPE_CASE
    }
    return false;
}

// Bytes of one element of the given type; 0 for a value outside the list. The back ends
// group the types by this width when they copy samples.
constexpr size_t buffer_data_type_size(bufferDataType type) {
    size_t size = 0;
    visit_buffer_data_type(type, [&](auto* element) { size = sizeof(*element); });
    return size;
}

// The colour map of a 2-D image or of a 1-D trace. Every value outside 0..5, negative
// ones included, selects Inferno.
enum class colormapId : int32_t {
    GRAY = 0,
    VIRIDIS = 1,
    MAGMA = 2,
    INFERNO = 3,
    PLASMA = 4,
    HSV = 5,
};

// Where the `data` of a buffer record points (field `dataLocation`).
namespace data_location {
inline constexpr int32_t host = 0;        // host memory, every back end
inline constexpr int32_t cuda_device = 1; // memory of the display's CUDA device, CUDA back end only
} // namespace data_location

// How a trace is drawn (field `plotStyle`). A trace of one sample is drawn as a marker
// whatever its style.
namespace plot_style {
inline constexpr int32_t markers = 0;
inline constexpr int32_t lines = 1;
inline constexpr int32_t lines_and_markers = 2;
} // namespace plot_style

// When the display rescales its axes (1-D) or colour limits (2-D) to the data by itself
// (fields `axisRefreshMode` and `gridRefreshMode`). Every value other than 1 and 2 means
// never; an explicit autoscale request is honoured in every mode.
namespace refresh_mode {
inline constexpr int32_t never = 0;
inline constexpr int32_t once = 1;         // at the first paint that has data
inline constexpr int32_t every_buffer = 2; // after every new buffer
} // namespace refresh_mode

// How a 2-D image is fitted to the data area (field `aspectRatio`).
namespace aspect_ratio {
inline constexpr int32_t equal = 0;
inline constexpr int32_t square = 1;
inline constexpr int32_t automatic = 2;
} // namespace aspect_ratio

// Rotation of a 2-D image (field `orientation`): 0, 1, 2, 3 turn it by 0, 90, 180 and 270
// degrees. At 0 and 2 the image is samplesPerLine texels wide and lineCount high, at 1
// and 3 the other way round.
namespace image_orientation {
inline constexpr int32_t deg0 = 0;
inline constexpr int32_t deg90 = 1;
inline constexpr int32_t deg180 = 2;
inline constexpr int32_t deg270 = 3;
} // namespace image_orientation

// Which way a cursor line runs (field `axis` of paintCursor). A cursor with any other
// value is stored but not drawn.
namespace cursor_axis {
inline constexpr int32_t vertical_line = 0;   // at a position on the horizontal axis
inline constexpr int32_t horizontal_line = 1; // at a position on the vertical axis
} // namespace cursor_axis

// Neither side of a 2-D image, after orientation, may exceed this many texels.
inline constexpr int32_t max_image_side = 16384;

// Only this many leading characters of a cursor's name tell cursors apart.
inline constexpr size_t cursor_name_significant_chars = 256;

// Number of vertical scales of a 1-D configuration: one per bufferID.
inline constexpr size_t vertical_scale_count = 256;

// One trace handed to a 1-D display. Drawn sample k is element k × sampleStride of the
// data, shown at horizontal position horizontalOffset_displayUnits +
// k / samplesPerHorizontalDisplayUnit and vertical position raw × verticalDisplayUnitsPerRawUnit +
// verticalOffset_displayUnits.
struct paintBuffer_1d {
    const void* data;    // covers sampleCount × sampleStride elements
    int32_t sampleCount; // > 0
    bufferDataType dataType;
    int32_t dataLocation; // data_location
    int32_t sampleStride; // > 0
    double verticalDisplayUnitsPerRawUnit;
    double verticalOffset_displayUnits;
    double samplesPerHorizontalDisplayUnit;
    double horizontalOffset_displayUnits;
    double saturation; // intensity one hit adds to a pixel, 0..1
    float red, green, blue;
    int32_t plotStyle; // plot_style
    uint8_t bufferID;  // identity within the display, and index of its vertical scale
    const char* label; // legend text, never null
};

// The image handed to a 2-D display. Element (line l, sample s) is element
// l × lineStride + s × sampleStride of the data.
struct paintBuffer_2d {
    const void* data;
    bufferDataType dataType;
    int32_t dataLocation; // data_location
    int32_t lineCount;
    int32_t samplesPerLine;
    int32_t lineStride;
    int32_t sampleStride;
    double pixelHeight; // height of one image cell, for the aspect modes
    double pixelWidth;
};

// One cursor line.
struct paintCursor {
    int32_t axis;          // cursor_axis
    double position;       // display units; for a horizontal line in the cursor's own vertical scale
    double verticalRange;  // span of the cursor's vertical scale, > 0
    double verticalCenter; // value at the vertical middle of that scale
    float red, green, blue;
    bool showHandle;
    bool showLine;
    bool showLabel;
    const char* name; // identity of the cursor, never null
};

// The vertical window of one buffer of a 1-D display: centre ± range / 2.
struct verticalScale_1d {
    double verticalRange_displayUnits;
    double verticalCenter_displayUnits;
};

// Configuration of a 1-D display.
struct DisplayConfig_1d {
    const char* title;
    const char* horizontalAxisLabel;
    const char* verticalAxisLabel;
    verticalScale_1d verticalScale[vertical_scale_count]; // indexed by bufferID
    double horizontalRange_displayUnits;
    double horizontalCenter_displayUnits;
    int32_t axisRefreshMode; // refresh_mode
    float persistence;       // share of the previous image kept, 0..1
};

// Configuration of a 2-D display. The limits are fractions of the image's extent.
struct DisplayConfig_2d {
    const char* title;
    const char* horizontalAxisLabel;
    const char* verticalAxisLabel;
    double lowerLimit;
    double upperLimit;
    double leftLimit;
    double rightLimit;
    colormapId colormap;
    double colormapMinLimit; // value of the first colour-map entry
    double colormapMaxLimit; // value of the last colour-map entry
    int32_t gridRefreshMode; // refresh_mode
    int32_t aspectRatio;     // aspect_ratio
    int32_t orientation;     // image_orientation
};

// Size of the data area of the current display type: graph pixels for 1-D, window pixels
// for 2-D, 0 × 0 for none.
struct DisplayAreaSize {
    int32_t width;
    int32_t height;
};

// A mouse position as fractions of the window: x from 0 (left) to 1 (right), y from 0
// (bottom) to 1 (top).
struct normalized_mouse_pos_t {
    double x;
    double y;
};

// The records are shared with code built elsewhere: keep their layouts fixed.
static_assert(sizeof(displayType) == 4 && sizeof(rendererBackend) == 4 && sizeof(loggingLevel) == 4 &&
              sizeof(bufferDataType) == 4 && sizeof(colormapId) == 4);
static_assert(offsetof(paintBuffer_1d, sampleCount) == 8 && offsetof(paintBuffer_1d, sampleStride) == 20 &&
              offsetof(paintBuffer_1d, verticalDisplayUnitsPerRawUnit) == 24 &&
              offsetof(paintBuffer_1d, saturation) == 56 && offsetof(paintBuffer_1d, red) == 64 &&
              offsetof(paintBuffer_1d, plotStyle) == 76 && offsetof(paintBuffer_1d, bufferID) == 80 &&
              offsetof(paintBuffer_1d, label) == 88 && sizeof(paintBuffer_1d) == 96);
static_assert(offsetof(paintBuffer_2d, dataType) == 8 && offsetof(paintBuffer_2d, sampleStride) == 28 &&
              offsetof(paintBuffer_2d, pixelHeight) == 32 && sizeof(paintBuffer_2d) == 48);
static_assert(offsetof(paintCursor, position) == 8 && offsetof(paintCursor, red) == 32 &&
              offsetof(paintCursor, showHandle) == 44 && offsetof(paintCursor, showLabel) == 46 &&
              offsetof(paintCursor, name) == 48 && sizeof(paintCursor) == 56);
static_assert(offsetof(DisplayConfig_1d, verticalScale) == 24 &&
              offsetof(DisplayConfig_1d, horizontalRange_displayUnits) == 24 + 16 * 256 &&
              offsetof(DisplayConfig_1d, axisRefreshMode) == 4136 && offsetof(DisplayConfig_1d, persistence) == 4140 &&
              sizeof(DisplayConfig_1d) == 4144);
static_assert(offsetof(DisplayConfig_2d, lowerLimit) == 24 && offsetof(DisplayConfig_2d, colormap) == 56 &&
              offsetof(DisplayConfig_2d, colormapMinLimit) == 64 && offsetof(DisplayConfig_2d, orientation) == 88 &&
              sizeof(DisplayConfig_2d) == 96);
static_assert(sizeof(DisplayAreaSize) == 8 && sizeof(normalized_mouse_pos_t) == 16);
