// The display configuration records: the two types that hold them, their equality, the channel
// layouts of systems, and the start-up settings.

#include "display_manager/display_configuration.h"
#include "display_manager/display_defaults.h"
#include "display_manager/system_channels.h"

#include "tests/support/emulated_boards.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include <limits>
#include <string>

namespace {

// A NaN compares unequal to itself under the built-in ==, so a comparison of records that relies
// on it would call a record different from its own copy. The equality tests below use this value
// both against a number and against another NaN.
constexpr double a_nan = std::numeric_limits<double>::quiet_NaN();

// A configuration with something in every map.
Display_configuration sample() {
    // One board of kind 16 gives channels 1 to 4, so plot_channels and configs_2d start with
    // exactly those keys. The cases below depend on it: they change or erase keys up to 4 and use
    // 9 as a key that is not there yet.
    Display_configuration d = display_defaults::startup(system_channels_t::from_board_type(qvx::board_type_t{16}, 1));
    // The start-up settings leave the vertical views empty, so they are filled by hand. Keys 1, 2
    // and 7 are used by name below: the NaN cases write into 1 and 2, and an equality case moves 7
    // to 8.
    d.td.config_1d.graph_view.vertical = {{1, {0.8, 0.1}}, {2, {0.4, -0.1}}, {7, {2.0, 0.0}}};
    d.dsp1d.config_1d.graph_view.vertical = {{1, {100.0, -50.0}}};
    // This replaces the start-up map, which holds only reference 1, switched off.
    d.dsp1d.show_references = {{1, true}, {3, false}};
    return d;
}

} // namespace

TEST(DisplayRecords, TheTwoTypesAreDistinctMetatypesWithTheSameRecords) {
    // Registration has to come before the lookups by name: QMetaType::fromName finds a type only
    // once it is registered, and otherwise returns an invalid metatype.
    register_display_metatypes();
    register_display_metatypes(); // again: the same ids
    const QMetaType configuration = QMetaType::fromName("Display_configuration");
    const QMetaType node = QMetaType::fromName("DisplayNode<Config_types>");
    ASSERT_TRUE(configuration.isValid());
    ASSERT_TRUE(node.isValid());
    EXPECT_NE(configuration.id(), node.id());
    EXPECT_EQ(configuration, QMetaType::fromType<Display_configuration>());
    EXPECT_EQ(node, QMetaType::fromType<DisplayNode<Config_types>>());
    // QVariant compares two values of one type through the metatype's equality. Without it, two
    // variants holding equal configurations would compare unequal.
    EXPECT_TRUE(configuration.isEqualityComparable());
    EXPECT_TRUE(node.isEqualityComparable());

    // Through QVariant: copied, compared with the records' own equality, never converted into
    // the other type.
    const Display_configuration d = sample();
    // The variants are built separately, so their equality has to come from comparing the contents
    // and not from shared storage.
    const QVariant a = QVariant::fromValue(d), b = QVariant::fromValue(d);
    EXPECT_EQ(a, b);
    Display_configuration other = d;
    // The start-up value is 1, so 2 is a real change.
    other.data.buffers_per_frame = 2;
    EXPECT_NE(a, QVariant::fromValue(other));
    // If a conversion existed, code expecting one type could be handed the other unnoticed. As it
    // is, canConvert tells the two apart.
    EXPECT_FALSE(QVariant::fromValue(to_display_node(d)).canConvert<Display_configuration>());

    // Record by record into the node and back.
    const DisplayNode<Config_types> n = to_display_node(d);
    EXPECT_EQ(n.data, d.data);
    EXPECT_EQ(n.td, d.td);
    EXPECT_EQ(n.dsp1d, d.dsp1d);
    EXPECT_EQ(n.dsp2d, d.dsp2d);
    EXPECT_EQ(to_display_configuration(n), d);
}

// Each case changes a fresh copy of the sample and states whether the result must still equal the
// unchanged one. The cases aim at shortcuts a map comparison could take: trusting iteration order,
// comparing only sizes, or ignoring keys.
TEST(DisplayRecords, Equality) {
    struct case_t {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; a case acts only
        // on the configuration it is given.
        void (*change)(Display_configuration&);
        bool equal;
    };
    // In the rows that write through operator[], an existing key is changed, while a missing key
    // such as 9 is first inserted with a default value. That is how the "one more entry" rows grow
    // their map.
    const case_t cases[] = {
        {"nothing changed", [](Display_configuration&) {}, true},
        {"vertical view inserted in another order and rehashed",
         [](Display_configuration& d) {
             auto& v = d.td.config_1d.graph_view.vertical;
             // v is a reference into the configuration, so the entries must be copied before the
             // map is cleared.
             const auto copy = v;
             v.clear();
             // A larger bucket count and the insertion order 7, 2, 1 can change the iteration
             // order while the contents stay the same. Equality must therefore look entries up by
             // key and not walk both maps in step.
             v.rehash(101);
             for (uint8_t id : {7, 2, 1})
                 v.emplace(id, copy.at(id));
         },
         true},
        {"vertical view: the same count, one key differing",
         [](Display_configuration& d) {
             auto& v = d.td.config_1d.graph_view.vertical;
             // The map still has three entries with the same values, but key 7 has become key 8.
             // Comparing sizes and values alone would miss it.
             v[8] = v.at(7);
             v.erase(7);
         },
         false},
        {"vertical view: one offset",
         [](Display_configuration& d) { d.td.config_1d.graph_view.vertical[2].offset = 0; }, false},
        {"vertical view: one more entry", [](Display_configuration& d) { d.dsp1d.config_1d.graph_view.vertical[9]; },
         false},
        {"horizontal span", [](Display_configuration& d) { d.dsp1d.config_1d.graph_view.horizontal_scaling *= 2; },
         false},
        {"plot_channels: one value", [](Display_configuration& d) { d.data.plot_channels[2] = false; }, false},
        {"plot_channels: one more entry", [](Display_configuration& d) { d.data.plot_channels[9] = false; }, false},
        {"plot_channels: one less entry", [](Display_configuration& d) { d.data.plot_channels.erase(4); }, false},
        {"show_references", [](Display_configuration& d) { d.td.show_references[1] = true; }, false},
        {"configs_2d: one colour limit",
         [](Display_configuration& d) { d.dsp2d.configs_2d[3].image_view.clim_max = 99; }, false},
        {"configs_2d: one more channel", [](Display_configuration& d) { d.dsp2d.configs_2d[9]; }, false},
        {"configs_2d: a key moved",
         [](Display_configuration& d) {
             // At start-up channels 2 to 4 have identical 2-D settings, so moving 4 to 9 keeps
             // both the count and the values. Only the key tells the two maps apart.
             d.dsp2d.configs_2d[9] = d.dsp2d.configs_2d[4];
             d.dsp2d.configs_2d.erase(4);
         },
         false},
        {"persistence", [](Display_configuration& d) { d.td.config_1d.persistence = 0.001f; }, false},
        {"NaN against a number", [](Display_configuration& d) { d.td.config_1d.saturation = a_nan; }, false},
    };
    const Display_configuration base = sample();
    for (const auto& c : cases) {
        Display_configuration changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal) << c.name;
        // Both directions are checked because a comparison that only walks the left map misses an
        // extra entry on the right: all four channels of base are also found in a copy that has
        // gained channel 9.
        EXPECT_EQ(base == changed, c.equal) << c.name;
        // The node type is compared as well, so that both types agree on what counts as a change.
        EXPECT_EQ(to_display_node(changed) == to_display_node(base), c.equal) << c.name;
    }
}

// A NaN read from a file would make the applied configuration differ from itself, and every
// Apply would then restart a running acquisition: in the display records a NaN equals a NaN.
TEST(DisplayRecords, ANaNEqualsItselfInEveryFloatingPointField) {
    struct case_t {
        const char* name;
        void (*set)(Display_configuration&);
    };
    // The map keys used here all exist in the sample. With a missing key, operator[] would add an
    // entry, and the final check against a fresh sample would pass because of that entry and not
    // because of the NaN.
    const case_t cases[] = {
        {"saturation", [](Display_configuration& d) { d.td.config_1d.saturation = a_nan; }},
        {"persistence", [](Display_configuration& d) { d.dsp1d.config_1d.persistence = float(a_nan); }},
        {"vertical scaling", [](Display_configuration& d) { d.td.config_1d.graph_view.vertical[1].scaling = a_nan; }},
        {"vertical offset", [](Display_configuration& d) { d.td.config_1d.graph_view.vertical[2].offset = a_nan; }},
        {"horizontal scaling",
         [](Display_configuration& d) { d.dsp1d.config_1d.graph_view.horizontal_scaling = a_nan; }},
        {"horizontal offset", [](Display_configuration& d) { d.td.config_1d.graph_view.horizontal_offset = a_nan; }},
        {"image limits and colour limits",
         [](Display_configuration& d) {
             auto& v = d.dsp2d.configs_2d[2].image_view;
             // Six fields share one row. The comparison with the copy fails if any of them
             // mishandles NaN, but the last check of the loop is already met when one of them
             // differs from its number.
             v.lowerLimit = v.upperLimit = v.leftLimit = v.rightLimit = v.clim_min = v.clim_max = a_nan;
         }},
        {"pixel sizes", [](Display_configuration& d) { d.dsp2d.configs_2d[1].pixel_height = -a_nan; }},
        {"pixel width", [](Display_configuration& d) { d.dsp2d.configs_2d[1].pixel_width = a_nan; }},
    };
    for (const auto& c : cases) {
        Display_configuration d = sample();
        c.set(d);
        // Comparing with a copy, not with d itself, keeps a comparison of addresses from passing
        // the test.
        const Display_configuration copy = d;
        EXPECT_TRUE(d == copy) << c.name;
        EXPECT_TRUE(to_display_node(d) == to_display_node(copy)) << c.name;
        // The same rule must hold when the display node sits inside the whole tree, whose equality
        // has to pass the comparison down to it.
        HostNode<Config_types> tree;
        tree.display = to_display_node(d);
        EXPECT_TRUE(tree == HostNode<Config_types>(tree)) << c.name;
        // This guards the opposite mistake, an equality that lets a NaN match anything.
        EXPECT_FALSE(d == sample()) << c.name << ": a NaN still differs from a number";
    }
}

TEST(DisplayRecords, Layouts) {
    // Semicolons separate systems and commas the boards within one: systems 1 and 2 have two
    // boards of kind 56, system 3 one of kind 29. This must come before the table, whose rows
    // query the systems while it is built.
    EMULATE_BOARDS("56,56;56,56;29");
    const auto kind = [](uint32_t k) { return qvx::board_type_t{k}; };
    struct case_t {
        const char* name;
        system_channels_t layout;
        int32_t outputs, channels_per_board, boards;
        // Channels are numbered from 1 across all boards, so this is channels per board times
        // boards. Kind 49 on two boards gives 4 x 2 = 8; its two outputs per channel do not add
        // channels.
        uint32_t last_channel;
    };
    // Board counts are brought into the range 1 to max_boards_in_system. Without the upper limit,
    // 2000000000 boards of two channels would ask for a set of four billion entries.
    const case_t cases[] = {
        {"system 1: two boards of kind 56", system_channels_t::from_system_id(1), 1, 2, 2, 4},
        {"system 3: one board of kind 29", system_channels_t::from_system_id(3), 1, 2, 1, 2},
        {"a system the board API counts no board of", system_channels_t::from_system_id(9), 1, 2, 1, 2},
        {"kind 49: two outputs per channel", system_channels_t::from_board_type(kind(49), 2), 2, 4, 2, 8},
        {"kind 16 on one board", system_channels_t::from_board_type(kind(16), 1), 1, 4, 1, 4},
        {"kind 31 on one board", system_channels_t::from_board_type(kind(31), 1), 1, 8, 1, 8},
        {"a board count of 0 counts as 1", system_channels_t::from_board_type(kind(56), 0), 1, 2, 1, 2},
        {"a negative board count counts as 1", system_channels_t::from_board_type(kind(56), -5), 1, 2, 1, 2},
        {"a board count from a damaged file", system_channels_t::from_board_type(kind(56), 2000000000), 1, 2,
         system_channels_t::max_boards_in_system, 2 * uint32_t(system_channels_t::max_boards_in_system)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.layout.outputs_per_channel, c.outputs) << c.name;
        EXPECT_EQ(c.layout.channels_per_board, c.channels_per_board) << c.name;
        EXPECT_EQ(c.layout.boards_in_system, c.boards) << c.name;
        // Comparing whole sets also catches gaps, a channel 0 and channels beyond the last one,
        // which a check of the size would not.
        std::set<uint32_t> expected;
        for (uint32_t n = 1; n <= c.last_channel; ++n)
            expected.insert(n);
        EXPECT_EQ(c.layout.channels, expected) << c.name;
    }
    EXPECT_EQ(system_channels_t::from_system_id(1).system_id, 1u);
    // A layout built from a board kind belongs to no particular system and carries id 0.
    EXPECT_EQ(system_channels_t::from_board_type(kind(56), 1).system_id, 0u);

    // The system id does not count; the layout does.
    EXPECT_EQ(system_channels_t::from_system_id(1), system_channels_t::from_system_id(2));
    // Where the layout comes from does not count either: system 1 is two boards of kind 56, so
    // naming that kind and count gives an equal layout.
    EXPECT_EQ(system_channels_t::from_system_id(1), system_channels_t::from_board_type(kind(56), 2));
    EXPECT_FALSE(system_channels_t::from_system_id(1) == system_channels_t::from_system_id(3));
    // Eight channels either way, but one board of eight is not two boards of four.
    EXPECT_FALSE(system_channels_t::from_board_type(kind(31), 1) == system_channels_t::from_board_type(kind(16), 2));
    // Both have channels 1 to 4 on one board, so only the outputs per channel can tell them apart.
    EXPECT_FALSE(system_channels_t::from_board_type(kind(49), 1) == system_channels_t::from_board_type(kind(16), 1))
        << "two outputs per channel against one";
    system_channels_t fewer = system_channels_t::from_board_type(kind(16), 1);
    // The counts per board and of boards stay as they were, which shows that the channel set
    // itself is compared and not just the numbers it was derived from.
    fewer.channels.erase(4);
    EXPECT_FALSE(fewer == system_channels_t::from_board_type(kind(16), 1));
}

TEST(DisplayRecords, StartUpValues) {
    const Display_configuration d =
        display_defaults::startup(system_channels_t::from_board_type(qvx::board_type_t{16}, 2));
    struct case_t {
        const char* name;
        // Flags and integers are widened to double so that one table can hold every scalar. The
        // values are small enough to convert exactly, so the plain equality below is reliable.
        double got, expected;
    };
    const case_t cases[] = {
        {"display_all_records", double(d.data.display_all_records), 0},
        {"display_all_records_delay", double(d.data.display_all_records_delay), 0},
        {"display_all_buffers", double(d.data.display_all_buffers), 0},
        {"display_entire_frame", double(d.data.display_entire_frame), 0},
        {"buffers_per_frame", double(d.data.buffers_per_frame), 1},
        {"td show_output", double(d.td.show_output), 1},
        {"td output_style", double(d.td.config_1d.output_style), 1},
        {"td saturation", d.td.config_1d.saturation, 1.0},
        {"td marker_size", double(d.td.config_1d.marker_size), 4},
        {"td line_width", double(d.td.config_1d.line_width), 1},
        {"td persistence", double(d.td.config_1d.persistence), 0},
        {"td horizontal_scaling", d.td.config_1d.graph_view.horizontal_scaling, 1e-5},
        {"td horizontal_offset", d.td.config_1d.graph_view.horizontal_offset, 0},
        {"td vertical views", double(d.td.config_1d.graph_view.vertical.size()), 0},
        {"dsp1d show_dsp_output", double(d.dsp1d.show_dsp_output), 0},
        {"dsp1d show_cpu_dsp_output", double(d.dsp1d.show_cpu_dsp_output), 0},
        {"dsp1d output_style", double(d.dsp1d.config_1d.output_style), 1},
        {"dsp1d saturation", d.dsp1d.config_1d.saturation, 1.0},
        {"dsp1d marker_size", double(d.dsp1d.config_1d.marker_size), 4},
        {"dsp1d line_width", double(d.dsp1d.config_1d.line_width), 1},
        {"dsp1d persistence", double(d.dsp1d.config_1d.persistence), 0},
        {"dsp1d horizontal_scaling", d.dsp1d.config_1d.graph_view.horizontal_scaling, 1e8},
        {"dsp1d horizontal_offset", d.dsp1d.config_1d.graph_view.horizontal_offset, 0},
        {"dsp1d vertical views", double(d.dsp1d.config_1d.graph_view.vertical.size()), 0},
        {"dsp2d show_output", double(d.dsp2d.show_output), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;

    // Two boards of kind 16 give eight channels, and all of them are plotted at start-up.
    const std::map<uint32_t, bool> every_channel{{1, true}, {2, true}, {3, true}, {4, true},
                                                 {5, true}, {6, true}, {7, true}, {8, true}};
    EXPECT_EQ(d.data.plot_channels, every_channel);
    // There is one reference entry, switched off, however many channels the system has.
    EXPECT_EQ(d.td.show_references, (std::map<uint8_t, bool>{{1, false}}));
    EXPECT_EQ(d.dsp1d.show_references, (std::map<uint8_t, bool>{{1, false}}));

    // 2-D: every channel reset, channel 1 shown with the form's first colour map.
    ASSERT_EQ(d.dsp2d.configs_2d.size(), 8u);
    for (const auto& [channel, c] : d.dsp2d.configs_2d) {
        // Only channel 1 is shown, so exactly one of the eight images is visible once 2-D output
        // is switched on.
        EXPECT_EQ(c.show_channel, channel == 1) << channel;
        EXPECT_FALSE(c.autoscale) << channel;
        EXPECT_EQ(c.image_view, (image_view_t{0, 1, 0, 1, 0, 100})) << channel;
        EXPECT_EQ(c.cmap, channel == 1 ? 1 : 4) << channel;
        EXPECT_EQ(c.aspect_ratio, 0) << channel;
        EXPECT_EQ(c.orientation, 0) << channel;
        EXPECT_EQ(c.pixel_height, 1.0) << channel;
        EXPECT_EQ(c.pixel_width, 1.0) << channel;
    }

    // A default-constructed configuration equals another and is not the start-up one.
    EXPECT_EQ(Display_configuration{}, Display_configuration{});
    // A default-constructed configuration cannot stand in for the start-up settings; those have to
    // be requested with a channel layout.
    EXPECT_FALSE(Display_configuration{} == d);
    // show_output of the time-domain record is true at start-up, so this copy differs in that one
    // flag. Equality must reach the td record even when the data record matches.
    Display_configuration only_td_differs = d;
    only_td_differs.td.show_output = false;
    EXPECT_FALSE(only_td_differs == d);
}
