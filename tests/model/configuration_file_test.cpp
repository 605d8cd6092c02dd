// The configuration file as other programs see it and as damaged files try it: the default tree
// and a hand-made tree against hand-checked files, read back by jq and Python's json; the
// reader's rules and its messages, one table each; and structured mutations of a valid file,
// each of which gives a tree or an exception.

#include "model/json_archive.h"

#include "model/config_tree.h"

#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"
#include "tests/support/source_tree.h"

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace configuration_file_test {

namespace {

namespace fs = std::filesystem;
using Tree = HostNode<Config_types>;

// Returns the bytes unchanged, since binary mode keeps line ends as they are. A file that cannot
// be opened gives an empty string and no error, so callers have to notice that themselves.
std::string read_file(const fs::path& path) {
    std::ifstream is(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(is), {}};
}

// Points into the source tree, so the expected files are found whatever folder the test is run
// from.
fs::path expected(const char* name) {
    return source_tree::path("tests/model/expected") / name;
}

// Replaces the first occurrence only, so a search text has to be long enough to hit the intended
// member. If it is not found, the test fails and the text comes back unchanged; without that
// failure a case could go on to test the unaltered file unnoticed.
std::string with(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The message of what reading the text throws; empty when it reads.
std::string read_error(const std::string& text) {
    // An empty result means the text was read, which works as a signal because the messages
    // expected in these tests are never empty. The tree itself is dropped.
    try {
        configuration_from_text(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Two systems: one of two boards with a sync device and an FFT entry, one bare; display views
// with NaN and the infinities, a float of 0.1 and a double of 5.
Tree hand_made_tree() {
    // Has to agree with hand_made_configuration.json. The tests below also search that file for
    // literal values set here, such as the record length of 4096 or the saturation of 0.5, so a
    // changed value must be followed in the file and in those search texts.
    Tree t;
    // In order: system id 2, sync index 3, the two serial numbers, and board types by board
    // number. The 3 is what the file holds as the "data" of the optional.
    t.system_config = {2, 3, {"A-17", "A-18"}, {{1, 13}, {2, 13}}};
    SystemNode& s = t.systems[2];
    s.clock.clock_type = qvx::clock_source_t(8);
    // The highest uint64_t, 2^64 - 1. A double cannot hold it exactly, so it comes back right only
    // if it is written and read as an integer.
    s.clock.internal_clock_freq_hz = 18446744073709551615u;
    s.clock.decimation = 4294967295u;
    // The member's spelling is also its key in the file, and the reader looks for exactly that
    // key; see the case in ReaderMessages that renames it.
    s.clock.ext_clk_level_enalbed = true;
    s.clock.ext_clk_level = 255;
    // As a float this is not exactly 0.1; the file shows it widened to double, as
    // 0.10000000149011612, which is the text ReaderRules searches for.
    s.clock.good_clock_duration = 0.1f;
    s.acquire.mode = Acquisition_mode::gpu;
    s.acquire.record_length = 4096;
    // Level 0 gives the one-byte field that later cases replace with 255, 300 and -1.
    s.trigger.engines[1] = {qvx::trigger_source_t{17}, qvx::trigger_slope_t::negative, 0};
    s.ffts[0].format = Fft_output_format::from_name("S16 Log");
    // The lowest int, written as a subtraction because 2147483648 alone does not fit in an int and
    // its negation would have a wider type.
    s.ffts[0].dp1_custom_slice = -2147483647 - 1;
    s.gpu.oct_outputs = {-1, 5};
    s.cpufft.oct_outputs = {2};
    s.boards[1].channels[1] = {true, qvx::impedance_t::ohm_50, qvx::coupling_t::ac, qvx::input_range_t{7}, true, 5.0};
    s.boards[2].channels[2].probe_attenuation = 100;
    // Naming the entry is enough to create it, so system 7 is present with nothing but default
    // values.
    t.systems[7];

    auto& d = t.display;
    // The braces follow the order of the struct, with the channel map before the 10000 of
    // buffers_per_frame; the file writes these two the other way round.
    d.data = {true, 20, false, true, {{1, true}, {4, false}}, 10000};
    d.td.show_output = true;
    d.td.config_1d = {2, 0.5, 5, 3, 0.1f, {{}, 1e-5, -2.5e-6}};
    // Holds the values plain JSON has no notation for, NaN and infinity, and a negative zero. The
    // round trip below expects equality in spite of the NaN. Key 200 is also the one that
    // ReaderMessages pushes past one byte.
    d.td.config_1d.graph_view.vertical = {{0, {1.0, 0.0}},
                                          {3, {std::numeric_limits<double>::quiet_NaN(), 0.25}},
                                          {200, {std::numeric_limits<double>::infinity(), -0.0}}};
    d.td.show_references = {{1, false}, {4, true}};
    d.dsp1d = {false,
               true,
               {0, 1.0, 1, 1, 1.0f, {{{1, {-std::numeric_limits<double>::infinity(), 5.0}}}, 1e8, 5e7}},
               {{2, true}}};
    d.dsp2d.show_output = true;
    // The six numbers in the inner braces are the image view: lower, upper, left and right limit,
    // then the two colour limits.
    d.dsp2d.configs_2d[1] = {true, true, {0, 1, 0, 1, 0, 100}, 1, 2, 3, 1, 1};
    return t;
}

// The text with the entries of every "vertical" array sorted by their key, the one place where
// the file follows a hash map's order. Every other byte is kept as it is.
std::string vertical_sorted(const std::string& text) {
    std::string out;
    // Marks how far the input has been copied to the output; everything before it is finished.
    size_t at = 0;
    // Visits each "vertical" array in turn, searching from the end of the last one. A text without
    // such an array falls straight through to the final append and comes back unchanged.
    for (size_t found; (found = text.find("\"vertical\": [", at)) != std::string::npos;) {
        const size_t open = text.find('[', found);
        // Entries are objects of one nesting level of objects ({"key", "value": {...}}).
        size_t depth = 0, close = open;
        std::vector<std::string> entries;
        size_t entry_start = std::string::npos;
        // Counts braces without looking for strings, which is enough because the entries hold only
        // keys and numbers.
        for (size_t i = open + 1; i < text.size(); ++i) {
            const char c = text[i];
            // Only a brace met at depth 0 starts an entry. For {"key": 3, "value": {...}} the
            // depth runs 1, 2, 1, 0, and the return to 0 ends the entry, so the inner object is
            // neither a start nor an end.
            if (c == '{' && depth++ == 0)
                entry_start = i;
            else if (c == '}' && --depth == 0)
                entries.push_back(text.substr(entry_start, i + 1 - entry_start));
            else if (c == ']' && depth == 0) {
                // A bracket at depth 0 belongs to the array itself, so the scan stops here and
                // does not run on into later members.
                close = i;
                break;
            }
        }
        std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            // Skips the seven characters of "key": with its quotes and space, then reads up to the
            // comma. Comparing numbers matters: as text, 200 would sort before 3.
            const auto key = [](const std::string& e) { return std::stoi(e.substr(e.find("\"key\": ") + 7)); };
            return key(a) < key(b);
        });
        // Put them back into the places the entries held, in sorted order.
        out.append(text, at, open + 1 - at);
        std::string inside = text.substr(open + 1, close - open - 1);
        size_t search = 0;
        // Start and end of each entry within the array. The commas, line breaks and indentation
        // between them stay where they are, and only the entry texts change places.
        std::vector<std::pair<size_t, size_t>> places;
        for (size_t depth2 = 0, i = 0, start = 0; i < inside.size(); ++i) {
            if (inside[i] == '{' && depth2++ == 0)
                start = i;
            else if (inside[i] == '}' && --depth2 == 0)
                places.emplace_back(start, i + 1);
        }
        // Both scans count the same braces, so there are as many places as entries and the index
        // fits both. Each round copies the gap in front of place k and then the entry with the
        // k-th smallest key.
        for (size_t k = 0; k < places.size(); ++k) {
            out.append(inside, search, places[k].first - search);
            out += entries[k];
            search = places[k].second;
        }
        // Copies what follows the last entry. For an empty array there are no places, and this
        // copies the whole inside.
        out.append(inside, search);
        // Continues at the closing bracket, which has not been copied yet; the next round or the
        // final append takes it along.
        at = close;
    }
    out.append(text, at);
    return out;
}

// Every member path of the document, and each member's value kind, for the mutations.
struct member_t {
    // Leads to the object that holds the member and leaves out the member's own key; it is empty
    // for a member of the document itself.
    std::vector<std::string> path; // object keys and array indices (as "[i]")
    std::string key;
    rapidjson::Type type;
};

// Walks depth first and lists a member before the members inside it. Array elements get no entry
// of their own, only the members found within them. Each push onto the path is undone after the
// recursion, so the caller gets its path back unchanged.
void collect(const rapidjson::Value& v, std::vector<std::string>& path, std::vector<member_t>& out) {
    if (v.IsObject()) {
        for (const auto& m : v.GetObject()) {
            // Copies the path before the key is pushed, so that it names the parent.
            out.push_back({path, m.name.GetString(), m.value.GetType()});
            path.push_back(m.name.GetString());
            collect(m.value, path, out);
            path.pop_back();
        }
    } else if (v.IsArray()) {
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            path.push_back("[" + std::to_string(i) + "]");
            collect(v[i], path, out);
            path.pop_back();
        }
    }
}

// Follows a path made by collect on the same text. A step starting with '[' is an index, and the
// number conversion stops at the closing bracket, so "[12]" gives 12. The reference is not const
// because mutated changes the object it finds.
rapidjson::Value& at(rapidjson::Value& root, const std::vector<std::string>& path) {
    rapidjson::Value* v = &root;
    for (const auto& p : path)
        v = p.front() == '[' ? &(*v)[rapidjson::SizeType(std::stoul(p.substr(1)))] : &(*v)[p.c_str()];
    return *v;
}

// Writes compact text without spaces or line breaks, so search texts that rely on the layout of
// the expected file do not match its result. The default template arguments are spelt out to reach
// the last one: without that flag the writer stops at the first NaN or infinity.
std::string text_of(const rapidjson::Document& d) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(buffer);
    d.Accept(writer);
    return buffer.GetString();
}

// The text with the member's value replaced by raw text, or removed when `raw` is empty.
std::string mutated(const std::string& text, const member_t& m, const std::string& raw) {
    rapidjson::Document d;
    // The tree holds NaN and infinities, which need their own flag to parse. Full precision keeps
    // the other numbers from shifting, so the mutation is the one difference in value.
    d.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(text.c_str());
    rapidjson::Value& parent = at(d, m.path);
    if (raw.empty()) {
        // RapidJSON fills the gap with the object's last member, so the order of the others can
        // change. That does no harm here, as the reader finds members by name.
        parent.RemoveMember(m.key.c_str());
        return text_of(d);
    }
    // Some replacements, such as 1e400, cannot be held as a RapidJSON value. A marker string takes
    // the member's place first, and the marker with its quotes is exchanged for the raw text after
    // writing.
    parent[m.key.c_str()].SetString("@@raw@@", d.GetAllocator());
    return with(text_of(d), "\"@@raw@@\"", raw);
}

// Gives names like ".value0.systems[0].value.clock", the same form as the paths of the Python
// view, for use in failure messages.
std::string dotted(const member_t& m) {
    std::string s;
    for (const auto& p : m.path)
        s += p.front() == '[' ? p : "." + p;
    return s + "." + m.key;
}

} // namespace

TEST(ConfigurationFile, TheDefaultAndAHandMadeTreeAsOtherProgramsReadThem) {
    // The folder and its files are removed when the test ends, so both files can still be read
    // after the loop.
    QTemporaryDir folder;
    struct case_t {
        const char* file;
        Tree tree;
    };
    // The name serves twice: for the file written into the temporary folder and for the expected
    // file it is compared with.
    const case_t cases[] = {{"default_configuration.json", Tree{}}, {"hand_made_configuration.json", hand_made_tree()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = fs::path(folder.path().toStdString()) / c.file;
        save_configuration_file(path, c.tree);
        keep_files::keep(path);
        const std::string golden = read_file(expected(c.file));
        // Stops the test here because read_file reports a missing file as an empty string.
        ASSERT_FALSE(golden.empty());
        const std::string text = read_file(path);
        EXPECT_EQ(vertical_sorted(text), vertical_sorted(golden));
        // These 18 characters fix the opening: a brace, a line break, four spaces of indentation,
        // the name "value0" and the brace of its object.
        EXPECT_EQ(text.substr(0, 18), "{\n    \"value0\": {\n");
        EXPECT_NE(text.back(), '\n') << "no newline after the final brace";
        Tree back = load_configuration_file(path);
        EXPECT_TRUE(back == c.tree);

        EXPECT_TRUE(json_checks::jq_finds(path, ".value0.display.data.element.buffers_per_frame"));
        EXPECT_TRUE(json_checks::jq_finds(path, ".value0.system_config.element.syncbox_index | has(\"nullopt\")"));
        // The misspelt name shows that the jq check can also say no; without it, a check that
        // accepted everything would pass the two lines above.
        EXPECT_FALSE(json_checks::jq_finds(path, ".value0.display.data.element.buffers_per_framez"));

        const auto view = json_checks::python_view(path, json_checks::script());
        // Later lines look up keys with at(), which throws for an absent path, so a failed script
        // is reported here with its output first.
        ASSERT_EQ(view.status, 0) << view.output;
        using keys_t = std::vector<std::string>;
        // The keys are compared as a list, so their order in the file is checked along with their
        // names. The path "." is the document itself.
        EXPECT_EQ(view.keys.at("."), keys_t{"value0"});
        EXPECT_EQ(view.keys.at(".value0"), (keys_t{"element", "system_config", "systems", "display"}));
        EXPECT_EQ(view.keys.at(".value0.element"), keys_t{});
        EXPECT_EQ(view.keys.at(".value0.system_config.element"),
                  (keys_t{"system_id", "syncbox_index", "serial_numbers", "board_types"}));
        EXPECT_EQ(view.keys.at(".value0.display"), (keys_t{"data", "td", "dsp1d", "dsp2d"}));
        EXPECT_EQ(view.keys.at(".value0.display.data.element"),
                  (keys_t{"display_all_records", "display_all_records_delay", "display_all_buffers",
                          "display_entire_frame", "buffers_per_frame", "plot_channels"}));
        EXPECT_EQ(view.keys.at(".value0.display.td.element"), (keys_t{"show_output", "config_1d", "show_references"}));
        EXPECT_EQ(view.keys.at(".value0.display.td.element.config_1d"),
                  (keys_t{"output_style", "saturation", "marker_size", "line_width", "persistence", "graph_view"}));
        EXPECT_EQ(view.keys.at(".value0.display.td.element.config_1d.graph_view"),
                  (keys_t{"vertical", "horizontal_scaling", "horizontal_offset"}));
        EXPECT_EQ(view.keys.at(".value0.display.dsp1d.element"),
                  (keys_t{"show_dsp_output", "show_cpu_dsp_output", "config_1d", "show_references"}));
        EXPECT_EQ(view.keys.at(".value0.display.dsp2d.element"), (keys_t{"show_output", "configs_2d"}));
        // Python reads a number without fraction or exponent as int. "float" therefore also
        // requires that a whole value in a floating field is written with its decimal point, like
        // 1.0.
        EXPECT_EQ(view.numbers.at(".value0.system_config.element.system_id"), "int");
        EXPECT_EQ(view.numbers.at(".value0.display.data.element.buffers_per_frame"), "int");
        EXPECT_EQ(view.numbers.at(".value0.display.td.element.config_1d.saturation"), "float");
        EXPECT_EQ(view.numbers.at(".value0.display.td.element.config_1d.persistence"), "float");
        EXPECT_EQ(view.numbers.at(".value0.display.dsp1d.element.config_1d.graph_view.horizontal_offset"), "float");
        EXPECT_EQ(view.numbers.at(".value0.display.td.element.config_1d.output_style"), "int");
    }

    // The system sections of the hand-made tree, by Python's reading.
    const fs::path path = fs::path(folder.path().toStdString()) / "hand_made_configuration.json";
    // Reads the file that the loop's second round left in the folder.
    const auto view = json_checks::python_view(path, json_checks::script());
    using keys_t = std::vector<std::string>;
    // Maps are written as arrays of key and value objects, so [0] is a position and not a key: it
    // is the system with key 2.
    const std::string system = ".value0.systems[0].value";
    EXPECT_EQ(view.keys.at(system),
              (keys_t{"clock", "acquire", "trigger", "ffts", "gpu", "cpufft", "auxio", "boards"}));
    EXPECT_EQ(view.keys.at(system + ".clock.element"),
              (keys_t{"clock_type", "internal_clock_freq_hz", "external_clock_freq_hz", "decimation", "edge",
                      "ext_clk_level_enalbed", "ext_clk_level", "ignore_bad_clock", "ibc_trigger_edge",
                      "good_clock_duration", "bad_clock_duration", "dual_edge_sampling"}));
    EXPECT_EQ(view.keys.at(system + ".acquire.element"),
              (keys_t{"mode", "adma_mode", "record_length", "pre_trigger_samples", "records_per_buffer",
                      "infinite_acquisition", "buffers_per_acquisition", "npt_footers", "parallel_dma",
                      "sample_interleave", "fifo_only_streaming", "alloc_buffers", "pack_mode"}));
    EXPECT_EQ(view.keys.at(system + ".trigger.element"),
              (keys_t{"trig_mode", "operation", "delay_samples", "engines", "external_configuration"}));
    // A trigger engine has its fields directly under "value", whereas an FFT entry has an
    // "element" level in between. The reader depends on these levels as much as on the names.
    EXPECT_EQ(view.keys.at(system + ".trigger.element.engines[0].value"), (keys_t{"source", "slope", "level"}));
    EXPECT_EQ(view.keys.at(system + ".ffts[0].value.element"),
              (keys_t{"length_samples", "window_length_samples", "padding_length_samples", "format", "raw_plus_fft",
                      "window", "disp_comp_enabled", "disp_comp_file", "background_subtraction_enabled",
                      "background_subtraction_file", "dp1_custom_scale_enable", "dp1_custom_slice", "dp1_custom_scale",
                      "custom_gain_enable", "custom_gain", "custom_offset"}));
    EXPECT_EQ(view.keys.at(system + ".gpu.element"),
              (keys_t{"length_samples", "window_length_samples", "padding_length_samples", "window", "oct_outputs",
                      "psoct_outputs", "disp_comp_enabled", "disp_comp_file", "nufft_enabled", "linearization",
                      "linearization_file", "device_index"}));
    EXPECT_EQ(view.keys.at(system + ".cpufft.element"),
              (keys_t{"length_samples", "window_length_samples", "oct_outputs", "padding_length_samples", "window"}));
    EXPECT_EQ(view.keys.at(system + ".auxio.element"),
              (keys_t{"mode", "parameter", "software_trigger_enable", "buffers_per_trigger_enable"}));
    EXPECT_EQ(view.keys.at(system + ".boards[0].value"), (keys_t{"element", "channels"}));
    EXPECT_EQ(view.keys.at(system + ".boards[0].value.channels[0].value.element"),
              (keys_t{"enable", "impedance", "coupling", "range", "range_from_scale", "probe_attenuation"}));
    EXPECT_EQ(view.keys.at(".value0.display.dsp2d.element.configs_2d[0].value"),
              (keys_t{"show_channel", "autoscale", "image_view", "cmap", "aspect_ratio", "orientation", "pixel_height",
                      "pixel_width"}));
    EXPECT_EQ(view.keys.at(".value0.display.dsp2d.element.configs_2d[0].value.image_view"),
              (keys_t{"lowerLimit", "upperLimit", "leftLimit", "rightLimit", "clim_min", "clim_max"}));
    // This tree has a sync index, so "data" stands beside "nullopt". The jq check in the loop asks
    // for "nullopt" alone because it also runs on the default tree.
    EXPECT_EQ(view.keys.at(".value0.system_config.element.syncbox_index"), (keys_t{"nullopt", "data"}));
    // Enumerations, map keys and one-byte levels must appear as numbers; a one-byte value written
    // as a character would turn up as text. Python's int has no upper limit, so the clock
    // frequency of 2^64 - 1 stays an int.
    for (const char* integer :
         {".clock.element.internal_clock_freq_hz", ".clock.element.decimation", ".clock.element.ext_clk_level",
          ".acquire.element.mode", ".acquire.element.adma_mode", ".trigger.element.engines[0].key",
          ".trigger.element.engines[0].value.level", ".ffts[0].value.element.dp1_custom_slice",
          ".gpu.element.oct_outputs[0]", ".boards[0].value.channels[0].value.element.range"})
        EXPECT_EQ(view.numbers.at(system + integer), "int") << integer;
    // The probe attenuation is the whole number 5, so it counts as float only because it is
    // written as 5.0.
    for (const char* floating : {".clock.element.good_clock_duration", ".ffts[0].value.element.dp1_custom_scale",
                                 ".boards[0].value.channels[0].value.element.probe_attenuation"})
        EXPECT_EQ(view.numbers.at(system + floating), "float") << floating;
}

TEST(ConfigurationFile, ReaderRules) {
    const std::string good = read_file(expected("hand_made_configuration.json"));
    const Tree tree = hand_made_tree();
    // Shortens the way to the trigger level of system 2, engine 1, the first "level" member in the
    // file and so the one that gets replaced.
    const auto level = [](const Tree& t) { return t.systems.at(2).trigger.engines.at(1).level; };
    struct case_t {
        const char* name;
        std::string text;
        // Judges the tree that was read. Comparing with the full tree shows that the change in the
        // text made no difference; the other predicates look at the field that was changed.
        std::function<bool(const Tree&)> holds;
    };
    // The array case cuts out the text between the first colon and the last brace, which is the
    // tree's own object without its name, and puts it in brackets. The negative pack mode is read
    // as a signed number and then converted, so -1 arrives as 0xFFFFFFFF.
    const case_t cases[] = {
        {"the document's member under another name", with(good, "\"value0\"", "\"configuration\""),
         [&](const Tree& t) { return t == tree; }},
        {"a top-level array, read by position",
         "[" + good.substr(good.find(':') + 1, good.rfind('}') - good.find(':') - 1) + "]",
         [&](const Tree& t) { return t == tree; }},
        {"a second top-level member is ignored", with(good, "{\n    \"value0\"", "{\"value0\": {}, \"value0\""),
         [&](const Tree&) { return false; }},
        {"members in another order, unknown ones beside them",
         with(with(good, "\"system_id\": 2,", ""), "\"board_types\": [",
              "\"system_id\": 2, \"unknown\": {\"nested\": [1, \"x\"]}, \"board_types\": ["),
         [&](const Tree& t) { return t == tree; }},
        {"of two entries with one key the first stays",
         with(good, "\"key\": 2,\n                        \"value\": 13",
              "\"key\": 1,\n                        \"value\": 99"),
         [&](const Tree& t) {
             // The second entry's key was changed from 2 to 1 and its value to 99. One entry
             // remains and it still holds 13: the later duplicate is dropped and does not
             // overwrite.
             return t.system_config.board_types == std::map<uint32_t, int32_t>{{1, 13}};
         }},
        {"the lowest int", with(good, "\"dp1_custom_slice\": -2147483648", "\"dp1_custom_slice\": -2147483648"),
         [&](const Tree& t) { return t.systems.at(2).ffts.at(0).dp1_custom_slice == INT32_MIN; }},
        {"the highest uint", with(good, "\"record_length\": 4096", "\"record_length\": 4294967295"),
         [&](const Tree& t) { return t.systems.at(2).acquire.record_length == UINT32_MAX; }},
        {"the highest uint64",
         with(good, "\"external_clock_freq_hz\": 0", "\"external_clock_freq_hz\": 18446744073709551615"),
         [&](const Tree& t) { return t.systems.at(2).clock.external_clock_freq_hz == UINT64_MAX; }},
        {"an integer in a float field",
         with(good, "\"good_clock_duration\": 0.10000000149011612", "\"good_clock_duration\": 3"),
         [&](const Tree& t) { return t.systems.at(2).clock.good_clock_duration == 3.0f; }},
        {"the highest one-byte level", with(good, "\"level\": 0", "\"level\": 255"),
         [&](const Tree& t) { return level(t) == 255; }},
        {"an enumeration outside its names", with(good, "\"adma_mode\": 0", "\"adma_mode\": 999"),
         [&](const Tree& t) { return t.systems.at(2).acquire.adma_mode == qvx::adma_mode_t{999}; }},
        {"a negative enumeration", with(good, "\"pack_mode\": 0", "\"pack_mode\": -1"),
         [&](const Tree& t) { return t.systems.at(2).acquire.pack_mode == qvx::pack_mode_t(0xFFFFFFFFu); }},
        {"the format by its name", with(good, "\"S16 Log\"", "\"S16 Real, S16 Imag\""),
         [&](const Tree& t) { return t.systems.at(2).ffts.at(0).format == Fft_output_format(6, 1, 6, 2); }},
    };
    for (const auto& c : cases) {
        // This case is expected to fail, so its predicate is never called. It is picked out by its
        // name, which has to stay the same here and in the table.
        if (std::string(c.name) == "a second top-level member is ignored") {
            // cereal takes the first member: here an empty tree, which fails.
            EXPECT_FALSE(read_error(c.text).empty()) << c.name;
            continue;
        }
        // An exception is caught for each case, so it is reported under the case's name and the
        // remaining cases still run.
        try {
            EXPECT_TRUE(c.holds(configuration_from_text(c.text))) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }

    // Maps and sets are emptied before they are filled; read in place, the tree loses what the
    // file does not hold.
    Tree in_place;
    // The file holds systems 2 and 7 and plot channels 1 and 4. System 5 and channel 33 exist only
    // in the tree beforehand and must be gone after reading.
    in_place.systems[5].gpu.oct_outputs = {9};
    in_place.display.data.plot_channels[33] = true;
    std::istringstream is(good);
    read_configuration(is, in_place);
    EXPECT_TRUE(in_place == tree);
}

TEST(ConfigurationFile, ReaderMessages) {
    const std::string good = read_file(expected("hand_made_configuration.json"));
    // Failed RapidJSON assertions reach the caller as exceptions, with the failed condition as
    // text. The expected messages therefore depend on the library's own source wording and may
    // need changing along with it.
    const std::string assertion = "rapidjson internal assertion failure: ";
    const std::string early_end = "JSONInputArchive internal error: null or empty iterator to object or array!";
    struct case_t {
        const char* name;
        // Cases that change a member's kind must still be valid JSON: putting an object in front
        // of a list gives the rest of the list a spare name such as "y", so that the wrong kind is
        // the only fault.
        std::string text;
        std::string message;
    };
    // Text that does not parse leaves no document object, so cut-off text and 1e400 end in the
    // same IsObject() message as a number at the top. A one-byte field is first read as an
    // unsigned number: -1 fails there, while 300 passes and is then refused by the range check
    // with its own text.
    const case_t cases[] = {
        {"not JSON", "configuration", assertion + "IsObject()"},
        {"a number at the top", "42", assertion + "IsObject()"},
        {"a string at the top", "\"value0\"", assertion + "IsObject()"},
        {"null at the top", "null", assertion + "IsObject()"},
        {"cut short", good.substr(0, 200), assertion + "IsObject()"},
        {"a number out of double range", with(good, "\"saturation\": 0.5", "\"saturation\": 1e400"),
         assertion + "IsObject()"},
        {"a missing key", with(good, "\"show_cpu_dsp_output\"", "\"show_cpu_fft_output\""),
         "JSON Parsing failed - provided NVP (show_cpu_dsp_output) not found"},
        {"the clock key spelt right", with(good, "ext_clk_level_enalbed", "ext_clk_level_enabled"),
         "JSON Parsing failed - provided NVP (ext_clk_level_enalbed) not found"},
        {"an int field holding text", with(good, "\"dp1_custom_slice\": -2147483648", "\"dp1_custom_slice\": \"-1\""),
         assertion + "data_.f.flags & kIntFlag"},
        {"an int field beyond 32 bits", with(good, "\"device_index\": 0", "\"device_index\": 2147483648"),
         assertion + "data_.f.flags & kIntFlag"},
        {"an int field holding 1.0", with(good, "\"edge\": 0", "\"edge\": 1.0"),
         assertion + "data_.f.flags & kIntFlag"},
        {"an enumeration holding text", with(good, "\"adma_mode\": 0", "\"adma_mode\": \"NPT\""),
         assertion + "data_.f.flags & kIntFlag"},
        {"a uint field holding -1", with(good, "\"record_length\": 4096", "\"record_length\": -1"),
         assertion + "data_.f.flags & kUintFlag"},
        {"a uint field beyond 32 bits", with(good, "\"record_length\": 4096", "\"record_length\": 4294967296"),
         assertion + "data_.f.flags & kUintFlag"},
        {"a one-byte field holding -1", with(good, "\"level\": 0", "\"level\": -1"),
         assertion + "data_.f.flags & kUintFlag"},
        {"a uint64 field holding -1", with(good, "\"external_clock_freq_hz\": 0", "\"external_clock_freq_hz\": -1"),
         assertion + "data_.f.flags & kUint64Flag"},
        {"a uint64 field holding 2^64",
         with(good, "\"external_clock_freq_hz\": 0", "\"external_clock_freq_hz\": 18446744073709551616"),
         assertion + "data_.f.flags & kUint64Flag"},
        {"a bool field holding 1", with(good, "\"nufft_enabled\": false", "\"nufft_enabled\": 1"),
         assertion + "IsBool()"},
        {"a string field holding a number", with(good, "\"disp_comp_file\": \"\"", "\"disp_comp_file\": 0"),
         assertion + "IsString()"},
        {"a double field holding text", with(good, "\"pixel_width\": 1.0", "\"pixel_width\": \"1\""),
         assertion + "IsNumber()"},
        {"a float field holding true", with(good, "\"custom_gain\": 0.0", "\"custom_gain\": true"),
         assertion + "IsNumber()"},
        {"a map held as an object", with(good, "\"plot_channels\": [", "\"plot_channels\": {\"x\": [1]}, \"y\": ["),
         assertion + "IsArray()"},
        {"a record held as a number",
         with(good, "\"external_configuration\": {", "\"external_configuration\": 5, \"x\": {"),
         assertion + "IsObject()"},
        {"the empty document object", "{}", early_end},
        {"the empty top-level array", "[]", early_end},
        {"a one-byte value above 255", with(good, "\"level\": 0", "\"level\": 300"),
         "Value 300 of level is out of range: a number from 0 to 255 is expected"},
        {"a one-byte key above 255", with(good, "\"key\": 200", "\"key\": 256"),
         "Value 256 of key is out of range: a number from 0 to 255 is expected"},
        {"an unknown output format", with(good, "\"S16 Log\"", "\"S16 Logarithm\""), "Unknown output format"},
        {"the placeholder format", with(good, "\"S16 Log\"", "\"?\""), "Unknown output format"},
        {"an optional without its data", with(good, "\"data\": 3", "\"dta\": 3"),
         "JSON Parsing failed - provided NVP (data) not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_error(c.text), c.message) << c.name;

    // Where a text that is not JSON goes wrong stays with the exception.
    try {
        // The first 200 characters break off inside the tree, so parsing itself fails.
        configuration_from_text(good.substr(0, 200));
        ADD_FAILURE() << "no exception";
    } catch (const configuration_parse_error& e) {
        // Compares the 27 characters in front of the offset and leaves the offset open.
        EXPECT_EQ(e.detail().substr(0, 27), "JSON parse error at offset ") << e.detail();
    }
}

// What a user is told in front of the reader's own text: the member at fault and what it must
// hold. The exception itself is unchanged (its text and type).
TEST(ConfigurationFile, ReaderFaultsInWords) {
    const std::string good = read_file(expected("hand_made_configuration.json"));
    // Where a member lies: the members around it, outermost first.
    const auto in_system = [](const std::string& within) {
        // Builds the location that follows a message. Array positions do not appear in it, so a
        // fault in any system reads "systems" > "value" without saying which one.
        return " (in \"value0\" > \"systems\" > \"value\" > " + within + ")";
    };
    const std::string acquire = in_system("\"acquire\" > \"element\"");
    const std::string ffts = in_system("\"ffts\" > \"value\" > \"element\"");
    const std::string gpu = in_system("\"gpu\" > \"element\"");
    struct case_t {
        const char* name;
        std::string text;
        // Empty where the reader supplies no words, as for a level of 300, whose exception text
        // already names the member and its range.
        std::string words;
    };
    // The range in the words is that of the step that failed. A level of -1 is told as 0 to
    // 4294967295 because the unsigned read fails before the limit of 255 is looked at, and
    // enumerations are told the range of a signed 32-bit number.
    const case_t cases[] = {
        {"not JSON", "configuration", "the file is not JSON (JSON parse error at offset 0: Invalid value.)"},
        {"a number at the top", "42", "the document must be an object in braces"},
        {"a missing key", with(good, "\"show_cpu_dsp_output\"", "\"show_cpu_fft_output\""),
         "\"show_cpu_dsp_output\" is missing (in \"value0\" > \"display\" > \"dsp1d\" > \"element\")"},
        {"an int field holding text", with(good, "\"dp1_custom_slice\": -2147483648", "\"dp1_custom_slice\": \"-1\""),
         "\"dp1_custom_slice\" must be a whole number from -2147483648 to 2147483647" + ffts},
        {"an enumeration holding text", with(good, "\"adma_mode\": 0", "\"adma_mode\": \"NPT\""),
         "\"adma_mode\" must be a whole number from -2147483648 to 2147483647" + acquire},
        {"a uint field holding -1", with(good, "\"record_length\": 4096", "\"record_length\": -1"),
         "\"record_length\" must be a whole number from 0 to 4294967295" + acquire},
        {"a one-byte field holding -1", with(good, "\"level\": 0", "\"level\": -1"),
         "\"level\" must be a whole number from 0 to 4294967295" +
             in_system("\"trigger\" > \"element\" > \"engines\" > \"value\"")},
        {"a uint64 field holding -1", with(good, "\"external_clock_freq_hz\": 0", "\"external_clock_freq_hz\": -1"),
         "\"external_clock_freq_hz\" must be a whole number from 0 to 18446744073709551615" +
             in_system("\"clock\" > \"element\"")},
        {"a bool field holding 1", with(good, "\"nufft_enabled\": false", "\"nufft_enabled\": 1"),
         "\"nufft_enabled\" must be true or false" + gpu},
        {"a string field holding a number", with(good, "\"disp_comp_file\": \"\"", "\"disp_comp_file\": 0"),
         "\"disp_comp_file\" must be a text in double quotes" + ffts},
        {"a double field holding text", with(good, "\"pixel_width\": 1.0", "\"pixel_width\": \"1\""),
         "\"pixel_width\" must be a number (in \"value0\" > \"display\" > \"dsp2d\" > \"element\" > \"configs_2d\" > "
         "\"value\")"},
        {"a map held as an object", with(good, "\"plot_channels\": [", "\"plot_channels\": {\"x\": [1]}, \"y\": ["),
         "\"plot_channels\" must be a list in square brackets (in \"value0\" > \"display\" > \"data\" > \"element\")"},
        {"a record held as a number",
         with(good, "\"external_configuration\": {", "\"external_configuration\": 5, \"x\": {"),
         "\"external_configuration\" must be an object in braces" + in_system("\"trigger\" > \"element\"")},
        {"a list held as an object", with(good, "\"oct_outputs\": [", "\"oct_outputs\": {\"x\": [1]}, \"y\": ["),
         "\"oct_outputs\" must be a list in square brackets" + gpu},
        {"a serial number that is no text", with(good, "\"serial_numbers\": [", "\"serial_numbers\": [5, "),
         "an element of \"serial_numbers\" must be a text in double quotes (in \"value0\" > \"system_config\" > "
         "\"element\")"},
        {"the empty document object", "{}",
         "the document ends early: an object or list holds fewer members than are needed"},
        {"a one-byte value above 255", with(good, "\"level\": 0", "\"level\": 300"), ""},
        {"an unknown output format", with(good, "\"S16 Log\"", "\"S16 Logarithm\""),
         "\"format\" names no known output format" + ffts},
        // A list or a number where an object belongs is told as that member, wherever the reader
        // stands when it finds out.
        {"the document a list of numbers", "[1,2,3]", "the document must be an object in braces"},
        {"the document an empty list", "[]", "the document must be an object in braces"},
        {"the document a list holding the tree", "[" + good + "]", "the document must be an object in braces"},
        {"the tree an empty list", "{\"value0\": []}", "\"value0\" must be an object in braces"},
        {"the tree a number", "{\"value0\": 7}", "\"value0\" must be an object in braces"},
        {"the display an empty list", with(good, "\"display\": {", "\"display\": [], \"x\": {"),
         "\"display\" must be an object in braces (in \"value0\")"},
        {"the display a list of numbers", with(good, "\"display\": {", "\"display\": [1, 2], \"x\": {"),
         "\"display\" must be an object in braces (in \"value0\")"},
        {"the display an empty object", with(good, "\"display\": {", "\"display\": {}, \"x\": {"),
         "\"data\" is missing (in \"value0\" > \"display\")"},
        {"a record's element a list",
         with(good, "\"acquire\": {\n                        \"element\": {",
              "\"acquire\": {\"element\": [], \"x\": {"),
         "\"element\" must be an object in braces" + in_system("\"acquire\"")},
        {"a system's value a list",
         with(good, "\"key\": 2,\n                \"value\": {", "\"key\": 2, \"value\": [], \"x\": {"),
         "\"value\" must be an object in braces (in \"value0\" > \"systems\")"},
        {"a system a number", with(good, "\"systems\": [", "\"systems\": [5, "),
         "an element of \"systems\" must be an object in braces (in \"value0\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so nothing from an earlier fault can show up in this one.
        json_archive::read_fault_t fault;
        HostNode<Config_types> tree;
        std::istringstream is(c.text);
        try {
            // The third argument is where the reader records the member at fault; read_error goes
            // through the call without it, which allows the comparison below.
            read_configuration(is, tree, &fault);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), read_error(c.text)) << "the exception keeps its text";
            EXPECT_EQ(fault.words(), c.words);
            // Shown: the words, in the program's words; the reader's own texts of its insides
            // are left out (the log has them), the program's own texts are kept.
            const std::string shown = json_archive::read_fault_text("/f/configuration.json", fault, e);
            const std::string what = e.what();
            // Recognises the two texts of the program itself among the cases, the unknown format
            // and the one-byte range; the others come from the libraries or the parser.
            const bool program_text = what == "Unknown output format" || what.starts_with("Value ");
            // Three forms are possible. A level of 300 has no words and shows the exception text
            // alone; the unknown format shows its words and then the exception text; a missing key
            // shows the words alone.
            EXPECT_EQ(shown, "/f/configuration.json: " +
                                 (c.words.empty()  ? what
                                  : program_text ? c.words + ": " + what
                                                 : c.words));
            // Names from inside the libraries must not reach the user, whichever of the three
            // forms was used.
            for (const char* internal : {"rapidjson", "NVP", "JSONInputArchive", "kUintFlag", "IsObject"})
                EXPECT_EQ(shown.find(internal), std::string::npos) << shown;
            // The log differs in that the exception text is always there, after the words if there
            // are any.
            EXPECT_EQ(json_archive::read_fault_log_text("/f/configuration.json", fault, e),
                      "/f/configuration.json: " + (c.words.empty() ? "" : c.words + ": ") + e.what());
        }
    }
}

// Each key of a valid file removed, each value of the wrong kind or out of range, an enumeration
// of 999 in every enumeration field: each gives a tree or an exception (the process survives),
// a tree read writes out and reads back, and a removed key is told by name.
TEST(ConfigurationFile, StructuredMutations) {
    const std::string good = read_file(expected("hand_made_configuration.json"));
    rapidjson::Document document;
    document.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(good.c_str());
    ASSERT_FALSE(document.HasParseError());
    std::vector<member_t> members;
    std::vector<std::string> path;
    collect(document, path, members);
    // Guards the loops below, which would pass without testing anything if few or no members were
    // collected.
    ASSERT_GT(members.size(), 200u);

    // Returns an empty string for a text that reads and the exception's text otherwise. A tree
    // that was read is written, read again and written again, and both written texts must agree
    // apart from the order of the vertical views.
    const auto outcome = [](const std::string& text, const std::string& what) {
        try {
            // Compared as text: a NaN in a system record makes the tree differ from itself.
            const std::string written = configuration_text(configuration_from_text(text));
            EXPECT_EQ(vertical_sorted(configuration_text(configuration_from_text(written))), vertical_sorted(written))
                << what;
            return std::string();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    size_t trees = 0, errors = 0;
    for (const member_t& m : members) {
        const std::string name = dotted(m);
        // Removed: every member is needed, and the message names it.
        const std::string removed = outcome(mutated(good, m, ""), name);
        // "value0" is the document's one member, so removing it leaves {}. That fails as an empty
        // object before any name is looked for, and the message cannot name the member.
        if (m.key == "value0")
            EXPECT_EQ(removed, "JSONInputArchive internal error: null or empty iterator to object or array!");
        else
            EXPECT_EQ(removed, "JSON Parsing failed - provided NVP (" + m.key + ") not found") << name;
        // Which result each value gives depends on the field: "-1" reads in a signed field and
        // fails in an unsigned one. The result is therefore only counted, as a tree or as an
        // error.
        for (const char* raw : {"\"text\"", "true", "null", "{}", "[]", "[1]", "{\"a\": 1}", "-1", "4294967296",
                                "18446744073709551616", "1e400", "NaN", "Infinity", "-Infinity", "0.5", "-0"}) {
            (outcome(mutated(good, m, raw), name + " = " + raw).empty() ? trees : errors)++;
        }
    }
    // Both counts must have moved; if one stayed at zero, the mutated texts would all be failing
    // or all be reading, whatever the value put in.
    EXPECT_GT(trees, 0u);
    EXPECT_GT(errors, 0u);

    // 999 in every enumeration field reads as 999.
    const char* const enumerations[] = {"clock_type", "edge",      "ibc_trigger_edge", "adma_mode", "pack_mode",
                                        "trig_mode",  "operation", "source",           "slope",     "coupling",
                                        "impedance",  "window",    "linearization"};
    for (const member_t& m : members) {
        // Fields are picked by key alone, so each name matches wherever it occurs in the tree. The
        // empty path belongs to "value0", which is no field.
        if (m.path.empty() ||
            std::find(std::begin(enumerations), std::end(enumerations), m.key) == std::end(enumerations))
            continue;
        const std::string text = mutated(good, m, "999");
        EXPECT_EQ(read_error(text), "") << dotted(m);
        // Reading without an error is not enough: the number must also survive into the text
        // written again, with the space after the colon that the writer puts there.
        EXPECT_NE(configuration_text(configuration_from_text(text)).find("\"" + m.key + "\": 999"), std::string::npos)
            << dotted(m);
    }
}

// Fills two maps with 100000 entries each, so it also shows early if reading or writing slows down
// badly with size.
TEST(ConfigurationFile, LargeMapsReadBack) {
    Tree tree;
    for (uint32_t c = 1; c <= 100000; ++c) {
        // The values change with the key, so entries that were swapped or shifted would make the
        // trees differ: channel 3 is shown with colour map 3, channel 4 is hidden with colour map
        // 4.
        tree.display.data.plot_channels[c] = c % 3 == 0;
        tree.display.dsp2d.configs_2d[c].cmap = int32_t(c % 6);
    }
    const std::string text = configuration_text(tree);
    EXPECT_TRUE(configuration_from_text(text) == tree);
}

// The same tree always gives the same text, and a tree read back gives the text it was read from
// (up to the order of the hash-ordered vertical views).
TEST(ConfigurationFile, TheTextIsTheSameEveryTime) {
    const Tree tree = hand_made_tree();
    EXPECT_EQ(configuration_text(tree), configuration_text(tree));
    const std::string text = configuration_text(tree);
    // The texts are compared and not the trees, which also covers differences in writing that an
    // equality check on the trees would not see.
    EXPECT_EQ(vertical_sorted(configuration_text(configuration_from_text(text))), vertical_sorted(text));
}

// A full disk shows in the stream's state only; writing reports it.
TEST(ConfigurationFile, AFullDiskIsReported) {
    // On Linux this device opens normally and refuses every write as if the disk were full. A file
    // stream buffers its output, so the refusal may not show before the buffer is flushed, and the
    // writer has to look at the state after that.
    std::ofstream full("/dev/full", std::ios::binary);
    // Fails the test where the device does not exist, since a stream that never opened would not
    // show what a full disk does.
    ASSERT_TRUE(full.is_open()) << "no /dev/full here";
    EXPECT_THROW(write_configuration(full, hand_made_tree()), std::runtime_error);
    std::ostringstream fine;
    // The same tree goes into a healthy stream without an exception, which ties the throw above to
    // the device and not to the tree.
    EXPECT_NO_THROW(write_configuration(fine, hand_made_tree()));
}

// The graph view's channels come from a hash map, yet they are written in ascending key order, so
// that a file read and written again is the same text, byte for byte.
TEST(ConfigurationFile, VerticalViewsAreWrittenInKeyOrder) {
    Tree tree;
    // Deliberately out of order and including 0, so that neither the order of insertion nor a
    // lucky hash order is likely to pass for sorted.
    const uint8_t keys[] = {200, 3, 17, 1, 99, 254, 0, 42, 8, 128, 64, 5};
    for (uint8_t key : keys) {
        tree.display.td.config_1d.graph_view.vertical[key] = {double(key), -double(key)};
        // The second graph gets the mirrored keys, 200 becoming 55 and 0 becoming 255, so the two
        // graphs have different key sets. The cast is needed because the subtraction gives an int.
        tree.display.dsp1d.config_1d.graph_view.vertical[uint8_t(255 - key)] = {0.5, double(key)};
    }
    const std::string text = configuration_text(tree);
    for (const char* graph : {"td", "dsp1d"}) {
        const std::string at = "\"" + std::string(graph) + "\": {";
        const size_t begin = text.find("\"vertical\": [", text.find(at));
        // The scaling is written directly after the vertical views, so its name marks the end of
        // the array and keeps other "key" members out of the search.
        const size_t end = text.find("\"horizontal_scaling\"", begin);
        std::vector<int> written;
        // When no further key exists, find returns npos, which is not below the end, and the loop
        // stops.
        for (size_t k = text.find("\"key\": ", begin); k < end; k = text.find("\"key\": ", k + 1))
            written.push_back(std::stoi(text.substr(k + 7)));
        // Without the count, an empty or shortened list would pass as sorted.
        EXPECT_EQ(written.size(), std::size(keys)) << graph;
        EXPECT_TRUE(std::is_sorted(written.begin(), written.end())) << graph;
    }
    // Compared without vertical_sorted, unlike the tests above, because here the order of the
    // vertical views is the thing being tested.
    EXPECT_EQ(configuration_text(configuration_from_text(text)), text);
}
} // namespace configuration_file_test
