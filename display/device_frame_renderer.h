#pragma once
// The Direct3D 11 renderer of a window as the frame renderer of a display engine.
//
// A back end that draws into a window builds its engine with one of these (the CPU back end
// is registered with a maker of them): the engine's update drives the frame operations and
// the back end its textures through the frame_renderer interface, and the frame
// layout and composition reach the full renderer (text, lines, textures) through
// drawing_renderer. An engine built with any other frame renderer (a test's recording one)
// has no drawing renderer: its layout measures every text as zero wide and its frames
// draw nothing.

#include "display/backend.h"
#include "display/renderer.h"

class displayEngine;

class device_frame_renderer : public frame_renderer {
  public:
    // Builds the renderer for the calling thread's active window (see displayRenderer).
    device_frame_renderer() = default;

    void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height) override {
        renderer.set_viewport(x, y, width, height);
    }
    void bind_render_target() override { renderer.bind_render_target(); }
    void clear() override { renderer.clear(); }
    void present() override { renderer.present(); }
    bool last_present_changed() const override { return renderer.last_present_changed(); }
    const char* grab_screenshot(int32_t* width, int32_t* height) override {
        return renderer.grab_screenshot(width, height);
    }
    void create_texture_1d(uint32_t width, uint32_t height) override { renderer.create_texture_1d(width, height); }
    void create_render_texture_1d(uint32_t width, uint32_t height) override {
        renderer.create_render_texture_1d(width, height);
    }
    void create_texture_2d(uint32_t width, uint32_t height) override { renderer.create_texture_2d(width, height); }
    void* create_shared_texture_1d(uint32_t width, uint32_t height) override {
        renderer.create_shared_texture_1d(width, height);
        return renderer.texture_1d().get();
    }
    void* create_shared_texture_2d(uint32_t width, uint32_t height) override {
        renderer.create_shared_texture_2d(width, height);
        return renderer.texture_2d().get();
    }
    void set_white_background(bool on) override { renderer.set_white_background(on); }
    void* d3d11_device() override { return renderer.device().get(); }

    displayRenderer renderer;
};

// The renderer the engine's frames are drawn with, or null when the engine's frame renderer
// is not a device_frame_renderer.
displayRenderer* drawing_renderer(const displayEngine& engine);
