#pragma once
// The window services the renderer takes from the platform: the calling thread's active
// window, a window's client size, and a copy of what a window shows.
//
// A window is a QWindow. Its "screen" content is what the last present of a swap chain put
// there; it is kept beside the window (and shown through Qt's backing store when the window
// is exposed), so that a capture reads back exactly what was shown, also under the
// offscreen platform.

#include <QImage>
#include <QPointer>
#include <QWindow>

namespace d3d11 {

using window_handle = QWindow*;

// The calling thread's active window; null until one is set. The window is held weakly:
// once it is destroyed, active_window() returns null.
void set_active_window(window_handle window);
window_handle active_window();

struct client_size {
    int width = 0;
    int height = 0;
};
// The client area in device pixels (the window's size times its device pixel ratio,
// truncated); 0 x 0 for a null window.
client_size client_area(window_handle window);

// The window may have lost what it shows (exposed anew: shown, uncovered): the next present
// puts the whole frame into it, changed or not. A window hidden at a present gets the whole
// frame at the next present after it is shown again, without this.
void invalidate_window(window_handle window);

// What the window's client area shows, as a Format_RGB32 image of the client size: the last
// presented frame (stretched when the window's size changed since), or black where nothing
// was presented yet. Null for a null window or an empty client area.
QImage capture_client_area(window_handle window);

} // namespace d3d11
