#pragma once
// The probe: what lies under a pixel of a display, as a short text (displayEngine::probe_display).
//
// In a 1-D display, in this order: a part of the oscilloscope slider ("slider",
// "left_slider_tick", "right_slider_tick"), a cursor handle (the cursor's name), nothing
// outside the data area (""), the nearest drawn sample of the first trace that has one
// within the marker size ("BufferID:..;SampleIdx:..;SampleValue:..;DisplayHvalue:..;
// DisplayVValue:..;"), else the horizontal value under the pixel ("DisplayHvalue:..;").
// In a 2-D display the image cell under the pixel ("PixelValue:..;PixelHPos:..;
// PixelVPos:..;SampleIndex:..;") or "" off the image. It reads the hit boxes the last frame
// drew, so it answers for what is on screen.
//
// The text is owned by the library: a name held by the slider or a cursor, or one text
// shared by every display that the next probe of any display overwrites. Callers hold the
// display mutex while they read it.

#include "display/display_engine.h"

#include <string_view>

// The field names of the probe texts, which the display window reads back. A trace's text
// starts with probe_buffer_key, so its buffer id stands right after it.
inline constexpr std::string_view probe_buffer_key = "BufferID:";
inline constexpr std::string_view probe_sample_index_key = ";SampleIdx:";
inline constexpr std::string_view probe_horizontal_value_key = "DisplayHvalue:";

// The value of element `index` of sample data of the given type; false for a type that
// names no sample type.
bool read_sample(const void* data, bufferDataType type, int64_t index, double& value);
