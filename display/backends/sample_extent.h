#pragma once
// What the device back ends read of a buffer record: the width of its samples and how many
// elements its strides reach.

#include "display/display_types.h"

#include <cstddef>

// The sample width of a data type in bytes, or 0 for a type outside the ten.
inline size_t sample_width(bufferDataType type) {
    switch (type) {
    case bufferDataType::U8:
    case bufferDataType::S8: return 1;
    case bufferDataType::U16:
    case bufferDataType::S16: return 2;
    case bufferDataType::U32:
    case bufferDataType::S32:
    case bufferDataType::FLOAT: return 4;
    case bufferDataType::U64:
    case bufferDataType::S64:
    case bufferDataType::DOUBLE: return 8;
    }
    return 0;
}

// The elements of a trace the kernels read: the last one drawn is (n − 1) × stride on.
inline size_t trace_elements_read(const paintBuffer_1d& b) {
    return (size_t(b.sampleCount) - 1) * size_t(b.sampleStride) + 1;
}

// The elements of an image the kernels read, in every orientation.
inline size_t image_elements_read(const paintBuffer_2d& p) {
    return (size_t(p.lineCount) - 1) * size_t(p.lineStride) + (size_t(p.samplesPerLine) - 1) * size_t(p.sampleStride) +
           1;
}
