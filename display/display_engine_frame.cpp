// The frame side of the engine in its first form: the data area fills the whole view, and
// nothing is drawn around it yet.
//
// Frame layout (margins for title, labels and axis numbers, the oscilloscope letterbox
// and graticule), the grid, the composition of a frame over the back end's image and the
// probe replace these bodies; the core already calls each of them where it belongs.
#include "display/display_engine.h"

#include <algorithm>

void displayEngine::update_layout(int32_t width, int32_t height) {
    // The views change below: no paint of the old layout may still be running.
    paintSynchronize();
    m_window_width = std::max(width, 0) & ~1;
    m_window_height = std::max(height, 0) & ~1;
    for (view_state* view : {&m_view_1d, &m_view_2d}) {
        view->width = m_window_width;
        view->height = m_window_height;
        view->left = view->bottom = -1;
        view->right = view->top = 1;
        view->center_x = view->center_y = 0;
        view->data_width = view->data_height = 2;
        view->axes_changed = true;
    }
    const int32_t pixel = std::max(m_graph_pixel_size, 1);
    const int32_t image_width = std::max(m_window_width / pixel, 1);
    const int32_t image_height = std::max(m_window_height / pixel, 1);
    if (image_width != m_view_1d.image_width || image_height != m_view_1d.image_height) {
        m_view_1d.image_width = image_width;
        m_view_1d.image_height = image_height;
        m_texture_1d_stale = true;
    }
}

void displayEngine::compose_frame_1d() {
    // Composition of the 1-D frame goes here: background, grid, axes, the trace image from
    // m_host_image (or the shared texture), cursors, legend, banner and slider.
}

void displayEngine::compose_frame_2d() {
    // Composition of the 2-D frame goes here: background, grid, axes, the image quad,
    // colour bar and cursors.
}

void displayEngine::build_grid_1d() {}

void displayEngine::updateGrid_2d() {}

axis_numbers_info displayEngine::grid_numerical_values(view_state&) {
    return {};
}

double displayEngine::colorbar_text_width() {
    return m_view_2d.colorbar_text_width;
}

const char* displayEngine::probe_display(int32_t, int32_t) {
    return "";
}
