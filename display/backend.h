#pragma once
// What the display engine core needs from around it: the renderer operations its update
// drives, the choice of the back end a display runs on, and the construction of the engine
// of that back end.
//
// The back end itself is a displayEngine subclass that fills the engine's virtual slots
// (display_engine.h). Which one a display gets follows from the back end asked for and
// what the machine offers: CUDA when a CUDA device exists, OpenCL when the OpenCL device
// qualifies, else the CPU. The answer for a (back end, device index) pair is computed once
// and kept for the life of the process.

#include "display/display_types.h"

#include <cstdint>
#include <functional>
#include <memory>

struct CUstream_st; // a CUDA stream, opaque to everything but the CUDA back end
class displayEngine;

// The renderer operations the engine core calls for one frame and for a screenshot. The
// Direct3D 11 renderer provides them for a window; tests provide a recording one.
class frame_renderer {
  public:
    virtual ~frame_renderer() = default;

    // Sets the viewport (pixels; y counted from the top of the window).
    virtual void set_viewport(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Binds the back buffer as the only render target, with the alpha blend.
    virtual void bind_render_target() = 0;
    // Clears the back buffer to the background colour.
    virtual void clear() = 0;
    // Shows the back buffer in the window.
    virtual void present() = 0;
    // Whether the last present may have shown a picture other than the present before it, as
    // far as the renderer knows from what it drew. A renderer that cannot tell says it may.
    virtual bool last_present_changed() const { return true; }
    // The window's client area as base64 text, its size written through the pointers.
    virtual const char* grab_screenshot(int32_t* width, int32_t* height) = 0;

    // The textures a back end that paints into host images has uploaded: the 1-D image, the
    // 1-D render texture and the 2-D image, re-created at these sizes. A renderer without
    // textures of its own ignores them.
    virtual void create_texture_1d(uint32_t /*width*/, uint32_t /*height*/) {}
    virtual void create_render_texture_1d(uint32_t /*width*/, uint32_t /*height*/) {}
    virtual void create_texture_2d(uint32_t /*width*/, uint32_t /*height*/) {}
    // The same textures made for sharing with a device that writes them itself; the texture
    // (a d3d11::texture2d), or null from a renderer that cannot share.
    virtual void* create_shared_texture_1d(uint32_t /*width*/, uint32_t /*height*/) { return nullptr; }
    virtual void* create_shared_texture_2d(uint32_t /*width*/, uint32_t /*height*/) { return nullptr; }
    // Clear colour white instead of black.
    virtual void set_white_background(bool /*on*/) {}
    // The Direct3D 11 device the renderer draws with (a d3d11::device), or null; a back end
    // that can share memory with it writes straight into the renderer's textures.
    virtual void* d3d11_device() { return nullptr; }
};

// How the back-end choice learns what the machine offers.
struct device_probes {
    // Number of CUDA devices; a failing query counts as none.
    std::function<int()> cuda_device_count;
    // Whether the OpenCL device of that index can run the OpenCL back end.
    std::function<bool(uint32_t device_index)> opencl_device_supported;
};

// The probes of this machine: the CUDA runtime and the OpenCL library.
device_probes system_device_probes();
// Replaces the probes for choices not yet cached (tests); empty members restore the
// system's.
void set_device_probes(device_probes probes);

// The back end a display asking for `requested` on `device_index` runs on. Computed on
// first use of the pair and cached: CPU stays CPU; OPENCL is OPENCL when the OpenCL device
// qualifies; anything else (and an OPENCL request that does not qualify) is CUDA when a
// CUDA device exists, else OPENCL when the OpenCL device qualifies, else CPU. The CUDA
// count is queried for every uncached pair. Safe from any thread.
rendererBackend effective_backend(rendererBackend requested, uint32_t device_index);
// Forgets every cached choice, so that the next ones ask the probes again (tests, which change
// what the machine seems to offer).
void forget_backend_choices();

// Builds the engine of an effective back end for a window of width x height pixels.
using engine_constructor = std::function<std::unique_ptr<displayEngine>(rendererBackend effective, int32_t width,
                                                                        int32_t height, uint32_t device_index)>;

// The engine KorvelDisplay gets: from the constructor set with set_engine_constructor when
// there is one, else the back end of that kind registered with register_display_backend.
// Fails through the display log when that back end is not registered.
std::unique_ptr<displayEngine> construct_display_engine(rendererBackend effective, int32_t width, int32_t height,
                                                        uint32_t device_index);
// Replaces the built-in back ends (tests drive the core with a recording back end); an
// empty function restores them. Call it before any display is constructed.
void set_engine_constructor(engine_constructor constructor);
// Makes `constructor` the engine of back end `kind`. The back ends are libraries above the
// engine: each registers its engine at start-up, and construct_display_engine builds the
// registered one (an empty function withdraws it).
void register_display_backend(rendererBackend kind, engine_constructor constructor);
