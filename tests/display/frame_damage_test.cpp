// Damage: runs that share a row become one across both column spans, runs apart stay apart in
// order of rows, coarsening joins the closest runs first down to the bound, and a quad's mapping
// puts texel runs onto the pixels that show them with a pixel to spare, cut to what the quad covers.
#include "display/frame_damage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using damage_run = frame_damage::run;

std::vector<damage_run> runs_of(const frame_damage& d) {
    return d.runs();
}

} // namespace

TEST(FrameDamage, RunsSharingARowBecomeOneAndRunsApartStayInOrder) {
    struct add_case {
        std::string name;
        std::vector<damage_run> added;
        std::vector<damage_run> expected;
    };
    const std::vector<add_case> cases = {
        {"nothing", {}, {}},
        {"an empty run", {{3, 3, 0, 9}, {4, 6, 5, 5}}, {}},
        {"rows in order", {{0, 2, 1, 4}, {5, 7, 2, 3}}, {{0, 2, 1, 4}, {5, 7, 2, 3}}},
        {"touching rows stay apart", {{0, 2, 1, 4}, {2, 3, 8, 9}}, {{0, 2, 1, 4}, {2, 3, 8, 9}}},
        {"sharing a row: one run across both", {{0, 3, 1, 4}, {2, 6, 8, 9}}, {{0, 6, 1, 9}}},
        {"before the others", {{5, 7, 2, 3}, {0, 2, 1, 4}}, {{0, 2, 1, 4}, {5, 7, 2, 3}}},
        {"between two", {{0, 2, 0, 1}, {8, 9, 0, 1}, {4, 5, 3, 6}}, {{0, 2, 0, 1}, {4, 5, 3, 6}, {8, 9, 0, 1}}},
        {"over several", {{0, 2, 0, 1}, {4, 5, 3, 6}, {8, 9, 7, 8}, {1, 9, 2, 4}}, {{0, 9, 0, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame_damage d;
        for (const damage_run& r : c.added)
            d.add(r);
        EXPECT_EQ(runs_of(d), c.expected);
    }
    frame_damage a, b;
    a.add({0, 2, 1, 4});
    b.add({1, 3, 0, 2});
    b.add({10, 12, 5, 6});
    a.unite(b);
    EXPECT_EQ(runs_of(a), (std::vector<damage_run>{{0, 3, 0, 4}, {10, 12, 5, 6}}));
    EXPECT_EQ(a.rows(), 5);
    EXPECT_EQ(a.pixels(), 3 * 4 + 2 * 1);
    EXPECT_EQ(runs_of(frame_damage::whole(7, 5)), (std::vector<damage_run>{{0, 5, 0, 7}}));
}

TEST(FrameDamage, CoarseningJoinsTheClosestRunsFirstDownToTheBound) {
    frame_damage d;
    // Gaps of 1, 5, 1 and 9 rows between the five runs.
    for (const damage_run& r :
         std::vector<damage_run>{{0, 1, 0, 1}, {2, 3, 4, 5}, {8, 9, 2, 3}, {10, 11, 7, 8}, {20, 21, 1, 2}})
        d.add(r);
    frame_damage three = d;
    three.coarsen(3);
    EXPECT_EQ(runs_of(three), (std::vector<damage_run>{{0, 3, 0, 5}, {8, 11, 2, 8}, {20, 21, 1, 2}}));
    frame_damage one = d;
    one.coarsen(1);
    EXPECT_EQ(runs_of(one), (std::vector<damage_run>{{0, 21, 0, 8}}));
    frame_damage kept = d;
    kept.coarsen(5);
    EXPECT_EQ(runs_of(kept), runs_of(d)) << "within the bound nothing is joined";

    frame_damage many;
    for (int32_t y = 0; y < 200; y += 2)
        many.add({y, y + 1, 0, 3});
    many.coarsen();
    EXPECT_LE(many.runs().size(), frame_damage::most_runs);
    EXPECT_EQ(many.runs().front().first, 0);
    EXPECT_EQ(many.runs().back().end, 199);
}

TEST(FrameDamage, AQuadPutsTexelRunsOntoThePixelsThatShowThem) {
    frame_damage texels;
    texels.add({2, 3, 4, 6});
    // Two pixels a texel across, one down, the rows turned round (texel row 0 at the bottom of
    // 20 pixels starting at 10), the quad covering columns 5 .. 45 and rows 10 .. 30.
    const damage_axis columns{5, 2, 5, 45};
    const damage_axis rows{30, -1, 10, 30};
    EXPECT_EQ(runs_of(texels.mapped(columns, rows)), (std::vector<damage_run>{{26, 29, 12, 18}}));
    // Cut to what the quad covers.
    frame_damage edge;
    edge.add({0, 1, 0, 1});
    EXPECT_EQ(runs_of(edge.mapped(columns, rows)), (std::vector<damage_run>{{28, 30, 5, 8}}));
    frame_damage outside;
    outside.add({40, 41, 0, 1});
    EXPECT_TRUE(outside.mapped(columns, rows).empty());
}
