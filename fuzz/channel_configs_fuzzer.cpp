// Fuzzes the reader of channel_configs.json: whatever the text, reading it gives maps or an
// exception, never a crash, a hang, a leak or undefined behaviour; and maps it reads whole save
// to a text that reads back to the same maps.

#include "model/channel_configs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace {

// NaN colours read back as NaN; == would call them different.
bool same(const channel_maps_t& a, const channel_maps_t& b) {
    const auto colours = [](const auto& x, const auto& y) {
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            const auto eq = [](float p, float q) { return p == q || (std::isnan(p) && std::isnan(q)); };
            if (i->first != j->first || !eq(i->second.r, j->second.r) || !eq(i->second.g, j->second.g) ||
                !eq(i->second.b, j->second.b))
                return false;
        }
        return true;
    };
    return a.channels_label == b.channels_label && a.refs_td_label == b.refs_td_label &&
           a.refs_dsp_label == b.refs_dsp_label && colours(a.channels_color, b.channels_color) &&
           colours(a.refs_td_color, b.refs_td_color) && colours(a.refs_dsp_color, b.refs_dsp_color);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    channel_maps_t maps;
    try {
        read_channel_configs(text, maps);
    } catch (const std::exception&) {
        return 0;
    }
    // Maps read whole write out to a text that reads back the same: an exception here escapes
    // and counts as a failure.
    channel_maps_t back;
    read_channel_configs(channel_configs_text(maps), back);
    if (!same(back, maps))
        __builtin_trap();
    return 0;
}
