// The window renderer behind a display engine's frame renderer.
#include "display/device_frame_renderer.h"

#include "display/display_engine.h"

displayRenderer* drawing_renderer(const displayEngine& engine) {
    auto* device = dynamic_cast<device_frame_renderer*>(engine.renderer());
    return device ? &device->renderer : nullptr;
}
