// The colour maps: the telling entries of each table, the id mapping with its Inferno
// fallback, and the HSV map rebuilt here from its breakpoints.
#include "display/colour_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Kept as doubles, as in the tables, so that entries can be compared exactly.
struct rgb {
    double r, g, b;
};

// A table is a flat run of red, green and blue doubles, so entry 128 starts at value 384. The
// index is not checked and must lie in 0 to 255.
rgb entry(const colormap_data& maps, colormapId id, int index) {
    const double* e = maps.get_colormap(id) + 3 * index;
    return {e[0], e[1], e[2]};
}

// Entries 0, 1, 128 and 255 of each table, as published.
struct telling_row {
    const char* name;
    colormapId id;
    rgb e0, e1, e128, e255;
};

const telling_row telling_rows[] = {
    {"Magma",
     colormapId::MAGMA,
     {0.001462, 0.000466, 0.013866},
     {0.002258, 0.001295, 0.018331},
     {0.716387, 0.214982, 0.47529},
     {0.987053, 0.991438, 0.749504}},
    {"Inferno",
     colormapId::INFERNO,
     {0.001462, 0.000466, 0.013866},
     {0.002267, 0.00127, 0.01857},
     {0.735683, 0.215906, 0.330245},
     {0.988362, 0.998364, 0.644924}},
    {"Plasma",
     colormapId::PLASMA,
     {0.050383, 0.029803, 0.527975},
     {0.063536, 0.028426, 0.533124},
     {0.798216, 0.280197, 0.469538},
     {0.940015, 0.975158, 0.131326}},
    {"Viridis",
     colormapId::VIRIDIS,
     {0.267004, 0.004874, 0.329415},
     {0.26851, 0.009605, 0.335427},
     {0.127568, 0.566949, 0.550556},
     {0.993248, 0.906157, 0.143936}},
    {"HSV", colormapId::HSV, {1, 0, 0}, {1, 0.0231618, 0}, {0, 1, 0.964703}, {1, 0, 0.09375}},
};

// Uses EXPECT for each channel, so one wrong value does not hide the others; the text in what
// names the table in the failure message.
void expect_entry(const colormap_data& maps, colormapId id, int index, rgb want, const std::string& what) {
    const rgb got = entry(maps, id, index);
    // The tables hold these decimals exactly as written, so the doubles are equal.
    EXPECT_EQ(got.r, want.r) << what << " entry " << index << " red";
    EXPECT_EQ(got.g, want.g) << what << " entry " << index << " green";
    EXPECT_EQ(got.b, want.b) << what << " entry " << index << " blue";
}

TEST(ColourMaps, TellingEntriesMatchThePublishedMaps) {
    const colormap_data maps;
    for (const auto& row : telling_rows) {
        expect_entry(maps, row.id, 0, row.e0, row.name);
        expect_entry(maps, row.id, 1, row.e1, row.name);
        expect_entry(maps, row.id, 128, row.e128, row.name);
        expect_entry(maps, row.id, 255, row.e255, row.name);
    }
    // Six significant digits, not six decimals.
    expect_entry(maps, colormapId::HSV, 89, {0.00036696, 1, 0.0617661}, "HSV");
}

TEST(ColourMaps, GrayIsComputedInDoublePrecision) {
    const colormap_data maps;
    for (int i = 0; i < 256; ++i) {
        const rgb e = entry(maps, colormapId::GRAY, i);
        // Exact equality holds only if the table does the same division in double; a quotient
        // rounded to float would differ for most entries.
        EXPECT_EQ(e.r, double(i) / 255) << i;
        EXPECT_EQ(e.g, e.r) << i;
        EXPECT_EQ(e.b, e.r) << i;
    }
    EXPECT_DOUBLE_EQ(entry(maps, colormapId::GRAY, 1).r, 0.00392156862745098);
    EXPECT_DOUBLE_EQ(entry(maps, colormapId::GRAY, 128).r, 0.5019607843137255);
    EXPECT_EQ(entry(maps, colormapId::GRAY, 255).r, 1.0);
}

TEST(ColourMaps, IdsSelectTablesAndUnknownIdsGiveInferno) {
    const colormap_data maps;
    // Entry 1 tells the tables apart (Magma and Inferno share entry 0).
    struct row {
        int id;
        double entry1_red;
    };
    // Ids 0 to 5 each have their own table. The others, just past the end, further out, negative
    // and the lowest int, must all give Inferno's 0.002267. The lowest int is written as a
    // subtraction because 2147483648 does not fit in an int.
    const row rows[] = {{0, 1.0 / 255}, {1, 0.26851},  {2, 0.002258}, {3, 0.002267},  {4, 0.063536},
                        {5, 1.0},       {6, 0.002267}, {9, 0.002267}, {-1, 0.002267}, {-2147483647 - 1, 0.002267}};
    for (const auto& r : rows)
        EXPECT_EQ(entry(maps, colormapId(r.id), 1).r, r.entry1_red) << "id " << r.id;

    // The tables are distinct and keep their place for the object's life.
    EXPECT_EQ(maps.get_colormap(colormapId(42)), maps.get_colormap(colormapId::INFERNO));
    // This compares addresses, not contents.
    EXPECT_NE(maps.get_colormap(colormapId::MAGMA), maps.get_colormap(colormapId::INFERNO));
    // 256 entries of 3 doubles of 8 bytes make 6144.
    EXPECT_EQ(colormap_table_bytes, 6144u);

    // The names stand in id order, so a name's position can be cast to colormapId.
    const char* names[] = {"Gray", "Viridis", "Magma", "Inferno", "Plasma", "HSV"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(colormap_names[i], names[i]);
}

TEST(ColourMaps, EveryValueLiesInTheUnitRange) {
    const colormap_data maps;
    for (int id = 0; id < 6; ++id)
        for (int i = 0; i < 3 * 256; ++i) {
            const double v = maps.get_colormap(colormapId(id))[i];
            // A NaN fails too, since both comparisons are false for it.
            EXPECT_TRUE(v >= 0 && v <= 1) << "id " << id << " value " << i << " = " << v;
        }
}

// HSV rebuilt from its breakpoints: linear interpolation at x = i/255, then six
// significant digits.
double interpolate(const std::vector<std::pair<double, double>>& points, double x) {
    // Takes the first segment whose right end reaches x, so the points must be in ascending x and
    // the list must not be empty. An x exactly on a breakpoint belongs to the segment on its left.
    for (size_t k = 1; k < points.size(); ++k)
        if (x <= points[k].first) {
            const auto [x0, y0] = points[k - 1];
            const auto [x1, y1] = points[k];
            // For green at entry 1, x = 1/255 lies between (0, 0) and (0.158730, 0.937500), which
            // gives 0.0231618 after rounding.
            return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
        }
    // Reached only when x lies beyond the last breakpoint, or when there is a single point; the
    // last value is then held.
    return points.back().second;
}

// Goes through text because the rounding is decimal: the result is the double read back from the
// printed digits.
double six_significant_digits(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return std::strtod(text, nullptr);
}

TEST(ColourMaps, HsvFollowsItsBreakpoints) {
    const std::vector<std::pair<double, double>> red = {
        {0, 1},        {0.158730, 1},        {0.174603, 0.968750}, {0.333333, 0.031250}, {0.349206, 0},
        {0.666667, 0}, {0.682540, 0.031250}, {0.841270, 0.968750}, {0.857143, 1},        {1, 1}};
    const std::vector<std::pair<double, double>> green = {
        {0, 0}, {0.158730, 0.937500}, {0.174603, 1}, {0.507937, 1}, {0.666667, 0.062500}, {0.682540, 0}, {1, 0}};
    // Blue ends at 0.09375 and not at 0, so the last entry differs from the pure red of entry 0.
    const std::vector<std::pair<double, double>> blue = {
        {0, 0}, {0.333333, 0}, {0.349206, 0.062500}, {0.507937, 1}, {0.841270, 1}, {0.857143, 0.937500}, {1, 0.09375}};
    const colormap_data maps;
    for (int i = 0; i < 256; ++i) {
        // Entry 255 gives exactly 1, the last breakpoint of all three channels.
        const double x = i / 255.0;
        const rgb got = entry(maps, colormapId::HSV, i);
        const rgb want = {six_significant_digits(interpolate(red, x)), six_significant_digits(interpolate(green, x)),
                          six_significant_digits(interpolate(blue, x))};
        // Interpolation done another way may differ in the last binary digits, which can
        // move the sixth significant digit by one; anything more is a wrong table.
        const auto sixth_digit = [](double v) {
            return v == 0 ? 0.0 : std::pow(10.0, std::floor(std::log10(std::abs(v))) - 5);
        };
        // The factor 1.01 leaves room for binary rounding when the two values differ by exactly
        // one step, while two steps still fail.
        EXPECT_NEAR(got.r, want.r, 1.01 * sixth_digit(want.r)) << "entry " << i;
        EXPECT_NEAR(got.g, want.g, 1.01 * sixth_digit(want.g)) << "entry " << i;
        EXPECT_NEAR(got.b, want.b, 1.01 * sixth_digit(want.b)) << "entry " << i;
    }
}

} // namespace
