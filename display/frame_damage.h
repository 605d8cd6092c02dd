#pragma once
// Damage: where a picture may have changed, as runs of rows, each with the span of columns its
// rows may have changed in. One type follows a frame's changes from the painter to the present:
// the CPU painter makes it from what it painted (image_damage: where its image may differ from
// its plain background), the published image carries it, the frame's composition unites it with
// the last frame's (where the two images may differ) and hands it to the renderer, which uploads
// those texels, maps them through the image's quad into window pixels, draws the frame only there
// and presents the same rectangles as the swap chain's dirty rectangles.
//
// A damage keeps at most `most_runs` runs once coarsened (frame_damage::coarsen): each run is one
// scissored draw per draw of a restricted frame and one rectangle of its present.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One axis of a quad that puts texels onto pixels: texel coordinate t (0 at the texture's first
// texel's edge, the texture's size at its last one's far edge) lands on pixel coordinate
// `origin + t × scale` (a negative scale turns the axis round); the quad covers the pixels
// [covered_first, covered_end) of the axis.
struct damage_axis {
    double origin = 0, scale = 1;
    int32_t covered_first = 0, covered_end = 0;
};

class frame_damage {
  public:
    // Rows [first, end), columns [left, right).
    struct run {
        int32_t first = 0, end = 0, left = 0, right = 0;
        bool empty() const { return first >= end || left >= right; }
        bool operator==(const run&) const = default;
    };
    static constexpr size_t most_runs = 32;

    // Every pixel of a width × height picture.
    static frame_damage whole(int32_t width, int32_t height);

    // Adds a run (nothing for an empty one). Runs that share a row become one, across the columns
    // of both.
    void add(const run& r);
    void unite(const frame_damage& other);
    // Joins the runs closest to each other (by the rows between them) until at most `most` are left.
    void coarsen(size_t most = most_runs);
    // The same runs through a quad's axes, a pixel added on every side (a filtered or rounded draw
    // reaches its neighbours), cut to the pixels the quad covers; coarsened.
    frame_damage mapped(const damage_axis& columns, const damage_axis& rows) const;

    void clear() { m_runs.clear(); }
    bool empty() const { return m_runs.empty(); }
    // In order of rows, no two sharing a row.
    const std::vector<run>& runs() const { return m_runs; }
    // The pixels the runs cover.
    int64_t pixels() const;
    // The rows the runs cover.
    int64_t rows() const;
    bool operator==(const frame_damage&) const = default;

  private:
    std::vector<run> m_runs;
};

// What a back end knows of an image it finished: where it may differ from a plain background of
// `background` (RGBA bytes). Two images of one size and one background differ at most where the
// damage of either says. A width of 0: nothing known.
struct image_damage {
    int32_t width = 0, height = 0;
    std::array<uint8_t, 4> background{};
    frame_damage damage;

    bool known() const { return width > 0 && height > 0; }
    // Whether the two images' damages may be united into where the images differ.
    bool comparable(const image_damage& other) const {
        return known() && width == other.width && height == other.height && background == other.background;
    }
};
