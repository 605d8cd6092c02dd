#pragma once
// Mutable access to a display engine's state for the engine's own passes: the frame layout,
// the grid, the axes, the cursors, the composition and the probe lay out, measure and record
// hit boxes in place. Everything else (the exported interface, the back ends, the windows)
// reads the state through displayEngine's const queries; only the display library and its
// tests include this header.

#include "display/display_engine.h"

inline engine_view& view_of(displayEngine& engine) {
    return engine.m_view;
}
inline engine_texts& texts_of(displayEngine& engine) {
    return engine.m_texts;
}
inline engine_cursors& cursors_of(displayEngine& engine) {
    return engine.m_cursors;
}
inline slider_record& slider_of(displayEngine& engine) {
    return engine.m_slider;
}
inline engine_data& data_of(displayEngine& engine) {
    return engine.m_data;
}
// The back end's finished image that the composition draws (null before the first update).
inline const uint8_t* host_image_of(const displayEngine& engine) {
    return engine.m_host_image;
}

// The same state read-only, for passes that only measure.
inline const engine_view& view_of(const displayEngine& engine) {
    return engine.view();
}
inline const engine_texts& texts_of(const displayEngine& engine) {
    return engine.texts();
}
inline const engine_cursors& cursors_of(const displayEngine& engine) {
    return engine.cursors();
}
inline const slider_record& slider_of(const displayEngine& engine) {
    return engine.slider();
}
inline const engine_data& data_of(const displayEngine& engine) {
    return engine.data();
}
