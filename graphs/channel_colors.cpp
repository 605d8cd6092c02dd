// Default channel palette and the colour-to-colour-map rule.
#include "graphs/channel_colors.h"

#include "display/display_types.h"

namespace {

using color_t = rgb_color_t;

// Maps 0..255 components onto 0..1, so 255 becomes 1.0; constexpr lets the palette below be built
// at compile time.
constexpr color_t rgb(int r, int g, int b) {
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f};
}

// Channels 1, 17, 33, ... take row 0, channels 2, 18, ... row 1, and so on.
constexpr std::array<color_t, 16> palette = {
    rgb(255, 0, 222),   rgb(39, 228, 53),   rgb(255, 255, 0),   rgb(252, 106, 3),
    rgb(69, 196, 247),  rgb(255, 198, 229), rgb(180, 248, 7),   rgb(186, 141, 243),
    rgb(255, 173, 0),   rgb(240, 11, 160),  rgb(35, 253, 158),  rgb(238, 252, 3),
    rgb(127, 245, 245), rgb(216, 32, 229),  rgb(178, 235, 100), rgb(130, 224, 228),
};
constexpr color_t channel_zero = rgb(98, 125, 255);
constexpr color_t reference_default = rgb(210, 180, 140);

} // namespace

color_t get_channel_color(const channel_maps_t& configs, uint8_t n, std::optional<Graph_type> reference_kind) {
    // Without a reference kind, n is looked up among the channels; any kind other than time_domain
    // falls to the DSP map.
    const auto& stored = !reference_kind                              ? configs.channels_color
                         : *reference_kind == Graph_type::time_domain ? configs.refs_td_color
                                                                      : configs.refs_dsp_color;
    if (const auto it = stored.find(n); it != stored.end())
        return it->second;
    // Must precede the palette step: reference slots without a stored colour share one default,
    // whatever n is.
    if (reference_kind)
        return reference_default;
    // Zero is split off because n - 1 is computed as int, and -1 % 16 would index the palette at
    // -1. Channel 17 gives 16 % 16 = 0, the first entry again.
    return n == 0 ? channel_zero : palette[(n - 1) % 16];
}

std::optional<int32_t> colormap_for_color(const color_t& color) {
    // Truncation makes each test below match a range: r == 34 holds for a scaled red from 34 up to
    // just under 35.
    const int r = int(color.r * 255), g = int(color.g * 255), b = int(color.b * 255);
    if (r == 34 && g == 167 && b == 132)
        return int32_t(colormapId::VIRIDIS);
    if (r == 204 && g == 71 && b == 120)
        return int32_t(colormapId::PLASMA);
    return std::nullopt;
}
