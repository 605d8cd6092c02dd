// The configuration tree: its JSON text against hand-written files, random trees through a
// save and a load, the equality rules, the reader's failures on bad text, non-finite numbers,
// and saving through a temporary file.

#include "model/json_archive.h"

#include "model/config_tree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/source_tree.h"

namespace {

using Tree = HostNode<Config_types>;

// Binary mode keeps line endings as they are on disk, so the comparisons are byte for byte. A file
// that cannot be opened gives an empty string and no error, which is why callers check the
// expected text for emptiness before they use it.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream is(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(is), {}};
}

// Resolves against the source tree and not the working directory, so the tests can be started from
// anywhere.
std::filesystem::path expected_file(const char* name) {
    return source_tree::path("tests/model/expected") / name;
}

// Replaces the first occurrence of `from`, which must be there.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    // ASSERT_NE would not compile in a function that returns a value, so a missing `from` is
    // recorded as a failure and the text comes back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The tree of tests/model/expected/configuration.json.
Tree small_tree() {
    // Later tests edit the JSON of this tree by searching for exact text such as "level": 200 or
    // 1e300. A value changed here has to change in the expected file and in those searches too.
    Tree tree;
    tree.system_config.system_id = 1;
    tree.system_config.serial_numbers = {"SN-0001", "SN-0002"};
    tree.system_config.board_types = {{1, 56}, {2, 13}};

    SystemNode& system = tree.systems[1];
    // Members are filled by position here and in the lists below, so reordering a struct's members
    // can silently move a value to a neighbour of a compatible type.
    system.clock = {
        qvx::clock_source_t::internal, 10400000000u, 10000000, 2, 1, true, 128, false, 0, 0.1f, 1.5f, false};
    system.acquire = {
        Acquisition_mode::fpga_fft,   qvx::adma_mode_t::npt, 8192, 64, 16, true, 100, true, false, false, false, true,
        qvx::pack_mode_t::pack_8_bits};
    system.trigger.trig_mode = trig_mode_t::normal;
    system.trigger.operation = qvx::trigger_operation_t::j_or_k;
    system.trigger.delay_samples = 10;
    system.trigger.engines[0] = {qvx::trigger_source_t::external, qvx::trigger_slope_t::positive, 200};
    system.trigger.external_configuration = {qvx::coupling_t::dc, qvx::ext_trigger_range_t::ttl};

    Fft_configuration& fft = system.ffts[1];
    fft.length_samples = 2048;
    fft.window_length_samples = 1024;
    fft.padding_length_samples = 1024;
    fft.format = Fft_output_format(6, 1, 6, 2); // S16 Real, S16 Imag
    fft.window = 1;
    fft.disp_comp_enabled = true;
    // The backslashes and the quotes inside the name make the writer escape them.
    fft.disp_comp_file = "C:\\dc\\disp \"1\".txt";
    fft.dp1_custom_scale_enable = true;
    fft.dp1_custom_slice = -38;
    fft.dp1_custom_scale = 4.3429446f;
    fft.custom_gain = 1.0f;
    fft.custom_offset = -0.5f;

    // One of the two sets is filled and the other left empty, so the expected file shows both
    // forms.
    system.gpu = {4096, 4000, 96, 2, {1, 3}, {}, false, "", true, 1, "lin.txt", 0};
    system.cpufft = {1024, 1000, 24, {2}, 3};
    system.auxio = {qvx::aux_io_mode_t{1}, 5, true, 3};
    system.boards[1].channels[1] = {true, qvx::impedance_t::ohm_50, qvx::coupling_t::dc, qvx::input_range_t{7}, false,
                                    10.0};
    // A board entry without channels still has to be written and read back; its presence counts in
    // the equality.
    system.boards[2] = {};

    display_conf_t& data = tree.display.data;
    data = {false, 100, true, false, {{1, true}, {2, false}}, 4};
    tree.display.td.show_output = true;
    // 2.0 / 3.0 has no finite binary or decimal form, so it reads back equal only if the writer
    // puts out enough digits.
    tree.display.td.config_1d = {1, 2.0 / 3.0, 3, 1, 0.5f, {{{1, {2.0, -0.25}}}, 1e-6, 0.0}};
    tree.display.td.show_references = {{1, true}};
    // This view has no vertical entries, against one in the view above, and its offset needs nine
    // digits.
    tree.display.dsp1d = {true, false, {0, 1.0, 1, 2, 0.0f, {{}, 1e-7, -123456.789}}, {}};
    tree.display.dsp2d.show_output = true;
    tree.display.dsp2d.configs_2d[1] = {true, false, {0, 100, -5, 5, -80, 0}, 2, 1, 0, 0.5, 1e300};
    return tree;
}

frame_config small_frame_config() {
    frame_config fc;
    fc.buffer_count = 12;
    fc.board_type = 56;
    fc.boards_in_system = 1;
    // The negative second number shows that the sign survives; a test below also searches for it
    // as "minor": -1.
    fc.dsp_fft_datapath = fft_datapath_version_t{2, -1};
    fc.binary_data_file = "records.bin";
    return fc;
}

// Writes the struct as a member named "frame_config", the same name that frame_config_from_text
// asks for.
std::string frame_config_text(const frame_config& fc) {
    std::ostringstream os;
    {
        // The archive writes the closing brace of the document in its destructor. The inner block
        // ends its life before os.str() is taken; without it the text would lack its end.
        cereal::JSONOutputArchive ar(os);
        ar(cereal::make_nvp("frame_config", fc));
    }
    return os.str();
}

// The inverse of frame_config_text. Exceptions from the archive's constructor or from the read
// pass to the caller, which the failure checks rely on.
frame_config frame_config_from_text(const std::string& text) {
    std::istringstream is(text);
    cereal::JSONInputArchive ar(is);
    frame_config fc;
    ar(cereal::make_nvp("frame_config", fc));
    return fc;
}

// The member names of the object under `key` of the document's root.
std::vector<std::string> member_names(const std::string& text, const char* key) {
    rapidjson::Document document;
    // Parses with RapidJSON directly, so the names are seen as they stand in the text, in document
    // order, and not through the archive's own reading code. The key has to exist, because the
    // constant lookup below cannot add it.
    document.Parse(text.c_str());
    std::vector<std::string> names;
    // Read through a constant view: the library's iterators compare equal to their constant kind
    // only, which C++20's reversed comparisons make ambiguous for the others.
    const rapidjson::Value& object = document[key];
    for (const auto& member : object.GetObject())
        names.emplace_back(member.name.GetString());
    return names;
}

// Random trees: every scalar over its whole range (doubles and floats over every finite bit
// pattern and the infinities), strings with escapes and multi-byte characters, maps of 0-3.
class random_tree_t {
  public:
    // The standard fixes the output of std::mt19937_64, so a seed names one sequence of draws and
    // a failing seed can be run again.
    explicit random_tree_t(uint64_t seed) : m_random(seed) {}

    Tree tree() {
        Tree tree;
        // Elements of a braced list are evaluated from left to right, so the draws happen in the
        // order written. As arguments of a function call in parentheses their order would be left
        // to the compiler, and a seed could give different trees.
        tree.system_config = {u32(), maybe(u64()), strings(), map_of<uint32_t, int32_t>()};
        for (int i = count(); i > 0; --i)
            tree.systems[u32()] = system();
        display(tree.display);
        return tree;
    }

    // Public because the record test needs a system node alone. Called on a fresh generator it
    // gives another node than tree() does for the same seed, since tree() first spends draws on
    // the system configuration.
    SystemNode system() {
        SystemNode s;
        // Enumerations get arbitrary integers, mostly without a named enumerator, so the archive
        // has to carry the number itself and may not map it through a list of known values.
        s.clock = {
            qvx::clock_source_t(i32()), u64(), u64(), u32(), i32(), flag(), u8(), flag(), i32(), f32(), f32(), flag()};
        s.acquire = {Acquisition_mode{i32()},
                     e<qvx::adma_mode_t>(),
                     u32(),
                     u32(),
                     u32(),
                     flag(),
                     u32(),
                     flag(),
                     flag(),
                     flag(),
                     flag(),
                     flag(),
                     e<qvx::pack_mode_t>()};
        // Takes a signed number where most enumerations go through e(). Braces refuse a narrowing
        // conversion, so the source type has to fit the underlying type of the enumeration.
        s.trigger.trig_mode = trig_mode_t{i32()};
        s.trigger.operation = e<qvx::trigger_operation_t>();
        s.trigger.delay_samples = u32();
        for (int i = count(); i > 0; --i)
            s.trigger.engines[i32()] = {e<qvx::trigger_source_t>(), e<qvx::trigger_slope_t>(), u8()};
        s.trigger.external_configuration = {e<qvx::coupling_t>(), e<qvx::ext_trigger_range_t>()};
        // The format is the one member here that is not drawn over its whole range: the reader
        // refuses names it does not know, so format() picks from known ones.
        for (int i = count(); i > 0; --i)
            s.ffts[u32()] = {u32(),  u32(),  u32(),  format(), flag(), i32(),  flag(), text(),
                             flag(), text(), flag(), i32(),    f32(),  flag(), f32(),  f32()};
        s.gpu = {u32(), u32(), u32(), i32(), set(), set(), flag(), text(), flag(), i32(), text(), i32()};
        s.cpufft = {u32(), u32(), u32(), set(), i32()};
        s.auxio = {e<qvx::aux_io_mode_t>(), u32(), flag(), u32()};
        for (int i = count(); i > 0; --i) {
            BoardNode& board = s.boards[u32()];
            // The count can be 0, which leaves a board entry without channels. The reference stays
            // valid while channels are added, as they go into the board's own map.
            for (int j = count(); j > 0; --j)
                board.channels[i32()] = {
                    flag(), e<qvx::impedance_t>(), e<qvx::coupling_t>(), e<qvx::input_range_t>(), flag(), f64()};
        }
        return s;
    }

  private:
    // Fills the node in place. config_1d() is called twice, so the two one-dimensional views hold
    // independent values.
    void display(DisplayNode<Config_types>& d) {
        d.data = {flag(), i32(), flag(), flag(), map_of<uint32_t, bool>(), u32()};
        d.td = {flag(), config_1d(), map_of<uint8_t, bool>()};
        d.dsp1d = {flag(), flag(), config_1d(), map_of<uint8_t, bool>()};
        d.dsp2d.show_output = flag();
        for (int i = count(); i > 0; --i)
            d.dsp2d.configs_2d[u32()] = {
                flag(), flag(), {f64(), f64(), f64(), f64(), f64(), f64()}, i32(), i32(), i32(), f64(), f64()};
    }

    config_1d_t config_1d() {
        config_1d_t c{u32(), f64(), i32(), i32(), f32(), {}};
        // Draws two to five entries, so the hash map usually has an order that could go wrong. The
        // keys have only 256 values, so a repeated one overwrites its entry and the map can end up
        // smaller than the number of draws.
        for (int i = count() + 2; i > 0; --i)
            c.graph_view.vertical[u8()] = {f64(), f64()};
        c.graph_view.horizontal_scaling = f64();
        c.graph_view.horizontal_offset = f64();
        return c;
    }

    // Keeps the low bits of one 64-bit draw for integers. For bool the cast gives true for
    // everything but 0, so this is no coin toss; flag() takes the lowest bit for that.
    template <class T> T bits() { return static_cast<T>(m_random()); }
    uint8_t u8() { return bits<uint8_t>(); }
    uint32_t u32() { return bits<uint32_t>(); }
    int32_t i32() { return bits<int32_t>(); }
    uint64_t u64() { return bits<uint64_t>(); }
    bool flag() { return m_random() & 1; }
    // Gives 0 to 3, so empty containers turn up in about a quarter of the cases.
    int count() { return static_cast<int>(m_random() % 4); }
    // Compiles only for enumerations whose underlying type holds every uint32_t; the others are
    // built from i32() where they are used.
    template <class E> E e() { return E{u32()}; }

    // Copies a random word into the floating-point value, which reaches subnormals, both zeros and
    // both infinities. A NaN would make the tree unequal to itself and fail the round trip, so it
    // becomes an infinity of the same sign: the float word 0xFFC00000 turns into -infinity.
    template <class F, class I> F any_bits() {
        const I word = bits<I>();
        F value;
        std::memcpy(&value, &word, sizeof value);
        return std::isnan(value) ? std::copysign(std::numeric_limits<F>::infinity(), value) : value;
    }
    double f64() { return any_bits<double, uint64_t>(); }
    float f32() { return any_bits<float, uint32_t>(); }

    std::string text() {
        // Covers the characters JSON has to escape, control characters, and UTF-8 sequences of
        // two, three and four bytes. The last two pieces look like a path and like JSON, which
        // must stay plain text inside a string.
        static const char* const pieces[] = {"a",
                                             "Z",
                                             "0",
                                             " ",
                                             "\"",
                                             "\\",
                                             "/",
                                             "\n",
                                             "\t",
                                             "\x01",
                                             "\x1f",
                                             "µ",
                                             "€",
                                             "𝄞",
                                             "C:\\data\\file.bin",
                                             "{\"key\": [1]}"};
        std::string s;
        // Joins 0, 2, 4 or 6 pieces, so the empty string is among the results.
        for (int i = count() * 2; i > 0; --i)
            s += pieces[m_random() % std::size(pieces)];
        return s;
    }

    // Goes through from_name so that all members of the format agree with the name. A default
    // format could not be read back.
    Fft_output_format format() {
        static const char* const names[] = {"U8 Log", "U16 Amp", "S16 Real, S16 Imag", "S16 Log, S16 Phase",
                                            "Float Phase"};
        return Fft_output_format::from_name(QString::fromUtf8(names[m_random() % std::size(names)]));
    }

    // The value is drawn by the caller before the flag is, so two draws are used whether or not
    // the result is empty.
    std::optional<uint64_t> maybe(uint64_t value) { return flag() ? std::optional(value) : std::nullopt; }
    std::set<int> set() {
        std::set<int> s;
        // Equal draws collapse, so the set may hold fewer elements than the count.
        for (int i = count(); i > 0; --i)
            s.insert(i32());
        return s;
    }
    std::vector<std::string> strings() {
        std::vector<std::string> v;
        for (int i = count(); i > 0; --i)
            v.push_back(text());
        return v;
    }
    template <class K, class V> std::map<K, V> map_of() {
        std::map<K, V> m;
        // The right side of an assignment is evaluated first, so the value is drawn before the
        // key. The extra coin toss gives V{} half of the time; without it a bool map would hold
        // practically nothing but true, because bits<bool>() is false for a draw of 0 alone.
        for (int i = count(); i > 0; --i)
            m[bits<K>()] = bits<uint64_t>() & 1 ? V(bits<V>()) : V{};
        return m;
    }

    // The one state behind all the draws. Adding, removing or reordering a draw changes everything
    // drawn after it for the same seed.
    std::mt19937_64 m_random;
};

} // namespace

// Checks writing and reading separately against a hand-written file. A round trip alone would not
// notice an error made the same way in both directions.
TEST(ConfigTree, WritesTheExpectedText) {
    const std::string expected = read_file(expected_file("configuration.json"));
    // Stops here if the file is missing or empty, so that the cause is reported and not a long
    // text difference.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(configuration_text(small_tree()), expected);
    EXPECT_EQ(configuration_from_text(expected), small_tree());

    // A sync device with index 0 is present, not absent.
    Tree with_sync = small_tree();
    // Zero is the value that a reader or writer testing the number, and not the optional, would
    // take for absent.
    with_sync.system_config.syncbox_index = 0;
    const std::string text = configuration_text(with_sync);
    // An absent optional is written as "nullopt": true alone, a present one as false followed by
    // "data". The line break and the blanks in the replacement are part of the check, because the
    // whole text is compared.
    EXPECT_EQ(text, replaced(expected, "\"nullopt\": true", "\"nullopt\": false,\n                    \"data\": 0"));
    EXPECT_EQ(configuration_from_text(text), with_sync);
}

// Unlike the optional in the configuration tree, which is written with a "nullopt" flag, an absent
// member here leaves no trace in the text and must read back as absent.
TEST(ConfigTree, FrameConfigWritesItsOptionalMembersOnlyWhenPresent) {
    const frame_config fc = small_frame_config();
    const std::string expected = read_file(expected_file("frame_config.json"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(frame_config_text(fc), expected);

    const frame_config back = frame_config_from_text(expected);
    // Compared member by member, with literal numbers for the counts.
    EXPECT_EQ(back.config, fc.config);
    EXPECT_EQ(back.dsp_fft_datapath, fc.dsp_fft_datapath);
    EXPECT_EQ(back.buffer_count, 12u);
    EXPECT_EQ(back.board_type, 56);
    EXPECT_EQ(back.boards_in_system, 1u);
    EXPECT_EQ(back.binary_data_file, fc.binary_data_file);

    frame_config bare = fc;
    bare.dsp_fft_datapath.reset();
    bare.binary_data_file.reset();
    const std::string text = frame_config_text(bare);
    // Checks the order as well as the absence of the two names. The extra parentheses keep the
    // macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(member_names(text, "frame_config"),
              (std::vector<std::string>{"config", "buffer_count", "board_type", "boards_in_system"}));
    const frame_config bare_back = frame_config_from_text(text);
    EXPECT_FALSE(bare_back.dsp_fft_datapath);
    EXPECT_FALSE(bare_back.binary_data_file);

    // Only one of the two, and members in another order.
    frame_config only_file = bare;
    // With one optional present and the other not, a reader that expected both or neither would
    // fail.
    only_file.binary_data_file = "x.bin";
    EXPECT_EQ(frame_config_from_text(frame_config_text(only_file)).binary_data_file, "x.bin");
    // Takes out "buffer_count": 12 with its comma and puts the member in front with 13. Reading 13
    // shows that members are found by name and not by position.
    EXPECT_EQ(frame_config_from_text(replaced(replaced(expected, "\"buffer_count\": 12,", ""), "\"frame_config\": {",
                                              "\"frame_config\": {\"buffer_count\": 13,"))
                  .buffer_count,
              13u);

    // A present member that is broken fails; so does a missing config.
    EXPECT_THROW(frame_config_from_text(replaced(expected, "\"minor\": -1", "\"minr\": -1")), cereal::Exception);
    // An optional member may be missing, but a number in place of the string is an error and must
    // not be read as absent.
    EXPECT_THROW(
        frame_config_from_text(replaced(expected, "\"binary_data_file\": \"records.bin\"", "\"binary_data_file\": 5")),
        cereal::Exception);
    EXPECT_THROW(frame_config_from_text(replaced(expected, "\"config\":", "\"konfig\":")), cereal::Exception);
}

TEST(ConfigTree, RandomTreesReadBackEqual) {
    // The seeds are fixed, so every run checks the same 200 trees; the seed and the text are
    // printed on a failure.
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        const Tree tree = random_tree_t(seed).tree();
        const std::string text = configuration_text(tree);
        EXPECT_EQ(configuration_from_text(text), tree) << "seed " << seed << "\n" << text;
        // Writing a second time shows that the text depends on the tree alone, also with hash maps
        // in it.
        EXPECT_EQ(configuration_text(tree), text) << "seed " << seed << ": the same tree, another text";
        // The system node alone, as inside a record description.
        frame_config fc;
        // A new generator with the same seed, so this node is not one of those inside the tree
        // above.
        fc.config = random_tree_t(seed).system();
        EXPECT_EQ(frame_config_from_text(frame_config_text(fc)).config, fc.config) << "seed " << seed;
    }
}

TEST(ConfigTree, EqualityIsMemberWiseAndExact) {
    const Tree base = small_tree();
    EXPECT_EQ(base, small_tree());
    EXPECT_EQ(Tree{}, Tree{});

    // A plain function pointer is enough because the lambdas below capture nothing.
    struct case_t {
        const char* name;
        void (*change)(Tree&);
    };
    // Every entry makes one small change to a fresh copy of the base. Several only name a new map
    // key: operator[] inserts a default entry, and that alone has to make the trees unequal.
    const case_t unequal[] = {
        {"probe attenuation 1.0 against 1.0000001",
         [](Tree& t) { t.systems[1].boards[1].channels[1].probe_attenuation = 1.0000001; }},
        {"float one step apart",
         [](Tree& t) {
             auto& d = t.systems[1].clock.good_clock_duration;
             // Moves the value to the next larger float, the smallest difference there is, so a
             // comparison with a tolerance would be caught.
             d = std::nextafter(d, 1.0f);
         }},
        {"serial number", [](Tree& t) { t.system_config.serial_numbers[1] = "SN-0003"; }},
        {"sync device index 0 against none", [](Tree& t) { t.system_config.syncbox_index = 0; }},
        {"extra system", [](Tree& t) { t.systems[2]; }},
        {"extra empty board", [](Tree& t) { t.systems[1].boards[3]; }},
        {"map key", [](Tree& t) { t.systems[1].ffts[2] = t.systems[1].ffts[1], t.systems[1].ffts.erase(1); }},
        {"FFT format", [](Tree& t) { t.systems[1].ffts[1].format = Fft_output_format(6, 1); }},
        {"GPU outputs", [](Tree& t) { t.systems[1].gpu.psoct_outputs.insert(1); }},
        {"vertical view of one channel", [](Tree& t) { t.display.td.config_1d.graph_view.vertical[1].offset = 0; }},
        {"one more vertical view", [](Tree& t) { t.display.td.config_1d.graph_view.vertical[2]; }},
        {"image view", [](Tree& t) { t.display.dsp2d.configs_2d[1].image_view.clim_max = -0.0 + 1e-300; }},
        {"NaN against the same NaN",
         [](Tree& t) { t.display.dsp1d.config_1d.saturation = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const auto& c : unequal) {
        Tree changed = base;
        c.change(changed);
        // Compared in both directions: an equality that walked only the entries of its left side
        // would miss an extra entry on the right.
        EXPECT_FALSE(changed == base) << c.name;
        EXPECT_FALSE(base == changed) << c.name;
    }

    // A NaN is not even equal to itself.
    Tree with_nan = base;
    with_nan.systems[1].clock.bad_clock_duration = std::numeric_limits<float>::quiet_NaN();
    // Both sides are the same object, so a shortcut that compares addresses first would fail here.
    EXPECT_FALSE(with_nan == with_nan);

    // The order of a hash map does not count: same entries inserted in other orders and with
    // other bucket counts.
    Tree a = base, b = base;
    auto& va = a.display.td.config_1d.graph_view.vertical;
    auto& vb = b.display.td.config_1d.graph_view.vertical;
    va.clear();
    vb.clear();
    // Asks for at least 97 buckets in one map, so that the two are likely to iterate in different
    // orders even with equal contents.
    vb.rehash(97);
    // The keys wrap at 256, for example 37 * 7 = 259 becomes 3. They still stay distinct, since 7
    // shares no factor with 256, so both loops build the same 40 entries whatever their order.
    for (int i = 0; i < 40; ++i)
        va[static_cast<uint8_t>(i * 7)] = {double(i), -double(i)};
    for (int i = 39; i >= 0; --i)
        vb[static_cast<uint8_t>(i * 7)] = {double(i), -double(i)};
    EXPECT_EQ(a, b);

    // Two formats with the same type and component pairs are equal whatever else they hold.
    Tree c = base;
    // The three assignments leave the type and component pairs alone. The equality ignores these
    // members, so code that needs the name or the code to match has to compare them itself.
    c.systems[1].ffts[1].format.name = QStringLiteral("another name");
    c.systems[1].ffts[1].format.code = 77;
    c.systems[1].ffts[1].format.bytes_per_sample = 3;
    EXPECT_EQ(c, base);
}

// Each case damages the good text in one place and gives the start of the message expected for it.
// Messages are compared as prefixes, because what follows can depend on the library.
TEST(ConfigTree, ReadingFailsWithTheArchiveMessages) {
    const std::string good = read_file(expected_file("configuration.json"));
    struct case_t {
        const char* name;
        std::string text;
        std::string message_start;
    };
    // Begins the archive's message for a name it cannot find; the name and ") not found" follow.
    const std::string missing = "JSON Parsing failed - provided NVP (";
    // Begins the message for a value of the wrong kind. It comes from a RapidJSON assertion turned
    // into an exception, so a mismatch can be caught and does not end the process.
    const std::string assertion = "rapidjson internal assertion failure: ";
    // Offsets count bytes of the damaged text. For the NUL case that is the start of SN-0001 plus
    // 3, just behind "SN-". Its literal is split because \0 directly followed by 001 would be read
    // as one longer octal escape, and the length 7 is given because a plain C string would end at
    // the NUL.
    const case_t cases[] = {
        {"the clock key spelt right", replaced(good, "ext_clk_level_enalbed", "ext_clk_level_enabled"),
         missing + "ext_clk_level_enalbed) not found"},
        {"no wrapper", replaced(good, "\"auxio\": {\n                        \"element\"", "\"auxio\": {\"x\""),
         missing + "element) not found"},
        {"optional without data", replaced(good, "\"nullopt\": true", "\"nullopt\": false"),
         missing + "data) not found"},
        {"wrong kind: string for a count", replaced(good, "\"record_length\": 8192", "\"record_length\": \"8192\""),
         assertion},
        {"wrong kind: negative level", replaced(good, "\"level\": 200", "\"level\": -1"), assertion},
        {"wrong kind: number for a flag", replaced(good, "\"enable\": true", "\"enable\": 1"), assertion},
        {"wrong kind: object for a map", replaced(good, "\"boards\": [", "\"boards\": {\"a\": 1}, \"x\": ["),
         assertion},
        {"wrong kind: string for a double", replaced(good, "\"saturation\": 1.0", "\"saturation\": \"1.0\""),
         assertion},
        {"wrong kind: number too big for 32 bits", replaced(good, "\"decimation\": 2", "\"decimation\": 4294967296"),
         assertion},
        {"empty document object", "{}", "JSONInputArchive internal error: null or empty iterator to object or array!"},
        {"empty tree", "{\"value0\": {}}", missing + "element) not found"},
        {"root is a number", "5", assertion + "IsObject()"},
        {"unknown output format", replaced(good, "S16 Real, S16 Imag", "S16 Real,S16 Imag"), "Unknown output format"},
        {"the empty default format", replaced(good, "S16 Real, S16 Imag", "?"), "Unknown output format"},
        {"not JSON", "configuration", "JSON parse error at offset 0: "},
        {"empty file", "", "JSON parse error at offset 0: The document is empty."},
        {"cut short", good.substr(0, good.size() / 2), "JSON parse error at offset "},
        {"trailing text", good + "{}", "JSON parse error at offset " + std::to_string(good.size()) + ": "},
        {"number out of double range", replaced(good, "1e300", "1e400"), "JSON parse error at offset "},
        {"number out of range written with many zeros", replaced(good, "1e300", "96493100000000000000000000e300"),
         "JSON parse error at offset " + std::to_string(good.find("1e300")) + ": Number too big"},
        {"a count written as a floating-point number", replaced(good, "\"decimation\": 2", "\"decimation\": 2e0"),
         assertion},
        {"a NUL byte",
         replaced(good, "SN-0001",
                  std::string("SN-\0"
                              "001",
                              7)),
         "JSON parse error at offset " + std::to_string(good.find("SN-0001") + 3) + ": "},
        {"unbalanced nesting, a million deep", std::string(1000000, '['), "JSON parse error at offset 1000000: "},
        {"balanced nesting, a million deep",
         "{\"value0\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}", assertion + "IsObject()"},
        {"deep objects",
         "{\"value0\":" +
             [] {
                 // Objects nested 300000 deep must end in an ordinary exception and not exhaust
                 // the stack. The reader takes one "element" as the wrapper, finds another where
                 // the tree's members should be, and reports system_config missing.
                 std::string s;
                 for (int i = 0; i < 300000; ++i)
                     s += "{\"element\":";
                 // The 300000 closing braces match those opened in the loop; the pair in the
                 // middle is the innermost, empty object.
                 return s + "{}" + std::string(300000, '}');
             }() +
             "}",
         missing + "system_config) not found"},
    };
    // Text that is not JSON gets the archive's message for a document without an object; where
    // and why the text goes wrong is told by the exception's detail.
    const std::string not_json = "JSON parse error at offset ";
    for (const auto& c : cases) {
        try {
            configuration_from_text(c.text);
            // Records the failure and goes on, so one accepted text does not hide the results of
            // the cases after it.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const configuration_parse_error& e) {
            // A case that expects a missing name or a wrong kind must not end up in this handler.
            EXPECT_EQ(c.message_start.substr(0, not_json.size()), not_json) << c.name << ": " << e.detail();
            // what() is the same for all text that is not JSON, so the offset and the reason have
            // to be taken from detail().
            EXPECT_STREQ(e.what(), "rapidjson internal assertion failure: IsObject()") << c.name;
            EXPECT_EQ(e.detail().substr(0, c.message_start.size()), c.message_start) << c.name << ": " << e.detail();
        } catch (const std::runtime_error& e) {
            // Cases with valid JSON but the wrong content arrive here, and what() itself carries
            // the message.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message_start.size()), c.message_start)
                << c.name << ": " << e.what();
        }
    }
}

TEST(ConfigTree, ReadingIsLenientWhereTheArchiveIs) {
    const std::string good = read_file(expected_file("configuration.json"));
    const Tree expected = small_tree();

    // Any name for the document's member; members in another order; unknown members.
    EXPECT_EQ(configuration_from_text(replaced(good, "\"value0\"", "\"tree\"")), expected);
    // Moves "edge" behind a later member and adds an unknown one with an array as its value, which
    // has to be passed over whole.
    EXPECT_EQ(configuration_from_text(replaced(replaced(good, "\"edge\": 1,", ""), "\"dual_edge_sampling\": false",
                                               "\"dual_edge_sampling\": false, \"edge\": 1, \"unknown\": [1, 2]")),
              expected);

    // A repeated map key keeps the first entry; an 8-bit level above 255 is refused, not cut to
    // its low byte.
    Tree first = expected;
    first.system_config.board_types[1] = 56;
    // Turns the second entry, 2 with 13, into another entry for key 1 with 99. The result is a
    // single entry that still holds 56.
    EXPECT_EQ(configuration_from_text(replaced(good, "\"key\": 2,\n                        \"value\": 13",
                                               "\"key\": 1,\n                        \"value\": 99"))
                  .system_config.board_types,
              (std::map<uint32_t, int32_t>{{1, 56}}));
    // 255 is the largest level that fits 8 bits and has to be accepted.
    EXPECT_EQ(
        configuration_from_text(replaced(good, "\"level\": 200", "\"level\": 255")).systems[1].trigger.engines[0].level,
        255);
    // Cut to its low byte, 300 would pass unnoticed as 44.
    EXPECT_THROW(configuration_from_text(replaced(good, "\"level\": 200", "\"level\": 300")), cereal::Exception);

    // A failure keeps what was read before it, in place.
    Tree tree;
    // The damaged value is in the processor FFT part of system 1, so the read stops in the middle
    // of a system entry, after the system configuration and before the display.
    std::istringstream is(replaced(good, "\"window\": 3", "\"window\": false"));
    // read_configuration fills a tree owned by the caller, so what it had read is still visible
    // after the exception. A caller that wants all or nothing has to read into a temporary tree.
    EXPECT_THROW(read_configuration(is, tree), cereal::Exception);
    EXPECT_EQ(tree.system_config, expected.system_config);
    EXPECT_TRUE(tree.systems.empty()) << "an entry read in part is not kept";
    EXPECT_EQ(tree.display, Tree{}.display);
}

// Numbers in every form JSON allows read as their correctly rounded values, also those the
// full-precision conversion of RapidJSON 1.1.0 gets wrong (zeros with a long fraction or a large
// exponent give arbitrary values there).
TEST(ConfigTree, NumbersReadAsTheirCorrectlyRoundedValues) {
    const std::string good = read_file(expected_file("configuration.json"));
    struct case_t {
        const char* text;
        double expected;
    };
    // The expected values are the compiler's own conversions of the same numbers. Among them are
    // signed zeros, the largest double, values around the smallest normal one, the smallest
    // subnormal, and 1e-400, which is too small for a double and becomes 0.
    const case_t cases[] = {
        {"0.00000000000000000000000", 0.0},
        {"-0.000000000000000000000000000000000000", -0.0},
        {"0e300", 0.0},
        {"0.0e-30", 0.0},
        {"-0E+23", -0.0},
        {"0.1e1", 1.0},
        {"1E2", 100.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"-9223372036854775809", -9223372036854775809.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1e-400", 0.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"3.141592653589793238462643383279502884197", 3.141592653589793238462643383279502884197},
        {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000e-10", 1e79},
    };
    for (const auto& c : cases) {
        const Tree tree = configuration_from_text(
            replaced(good, "\"probe_attenuation\": 10.0", std::string("\"probe_attenuation\": ") + c.text));
        // at() throws if an entry is missing, where operator[] would add a default channel and
        // compare that.
        const double got = tree.systems.at(1).boards.at(1).channels.at(1).probe_attenuation;
        EXPECT_EQ(got, c.expected) << c.text;
        // -0.0 == 0.0 is true, so the comparison above cannot see a lost sign.
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.text;
    }
    // A float field holds the double's value rounded to single precision.
    const Tree tree = configuration_from_text(
        replaced(good, "\"bad_clock_duration\": 1.5", "\"bad_clock_duration\": 0.000000000000000000000000000000"));
    EXPECT_EQ(tree.systems.at(1).clock.bad_clock_duration, 0.0f);
}

// RapidJSON's writer would refuse NaN and the infinities by default and leave a file cut off in
// the middle; the archive writes them as NaN, Infinity and -Infinity and reads them back.
TEST(ConfigTree, NonFiniteNumbersReadBack) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Tree tree = small_tree();
    // The NaN, the infinities and the subnormal sit in different members, of both float and double
    // type.
    tree.systems[1].boards[1].channels[1].probe_attenuation = std::numeric_limits<double>::quiet_NaN();
    tree.systems[1].clock.good_clock_duration = std::numeric_limits<float>::infinity();
    tree.systems[1].clock.bad_clock_duration = -std::numeric_limits<float>::infinity();
    tree.display.dsp2d.configs_2d[1].image_view.upperLimit = inf;
    tree.display.dsp2d.configs_2d[1].image_view.lowerLimit = -inf;
    // The smallest positive double is finite but is lost if subnormals are flushed to zero.
    tree.display.td.config_1d.saturation = std::numeric_limits<double>::denorm_min();

    QTemporaryDir folder;
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "configuration.json";
    // This save has to succeed although the tree, holding a NaN, is not equal even to itself.
    save_configuration_file(path, tree);
    const std::string text = read_file(path);
    // The words stand without quotes, which standard JSON does not allow, so other JSON readers
    // may refuse such a file.
    EXPECT_NE(text.find("\"probe_attenuation\": NaN"), std::string::npos);
    EXPECT_NE(text.find("\"good_clock_duration\": Infinity"), std::string::npos);
    EXPECT_NE(text.find("\"bad_clock_duration\": -Infinity"), std::string::npos);

    Tree back = load_configuration_file(path);
    EXPECT_TRUE(std::isnan(back.systems[1].boards[1].channels[1].probe_attenuation));
    // Sets the member to 1 in both trees, since two NaNs never compare equal. The comparison below
    // then covers everything else, the infinities included.
    back.systems[1].boards[1].channels[1].probe_attenuation = tree.systems[1].boards[1].channels[1].probe_attenuation =
        1;
    EXPECT_EQ(back, tree);
}

TEST(ConfigTree, SavingReplacesTheFileWholeOrNotAtAll) {
    QTemporaryDir folder;
    // "new folder" does not exist yet, so the first save has to create it.
    const std::filesystem::path path =
        std::filesystem::path(folder.path().toStdString()) / "new folder" / "configuration.json";
    const Tree tree = small_tree();

    save_configuration_file(path, tree); // creates the folder
    EXPECT_EQ(read_file(path), read_file(expected_file("configuration.json")));
    EXPECT_EQ(load_configuration_file(path), tree);

    // A tree that would not read back (an FFT entry still holding the placeholder format) is
    // refused, and the file on disk stays as it was.
    Tree unreadable = tree;
    // Assigning {} leaves the format at its default, whose name the reader does not know.
    unreadable.systems[1].ffts[2] = {};
    try {
        save_configuration_file(path, unreadable);
        ADD_FAILURE() << "saved a tree that does not read back";
    } catch (const std::runtime_error& e) {
        // The message of the failed reading has to reach the caller of the save.
        EXPECT_NE(std::string(e.what()).find("Unknown output format"), std::string::npos) << e.what();
    }
    // Loads the old tree again, which shows that the refused save neither cut off nor replaced the
    // file.
    EXPECT_EQ(load_configuration_file(path), tree);

    // A path that cannot be written: the reason is told, nothing is left behind.
    const std::filesystem::path folder_in_the_way = std::filesystem::path(folder.path().toStdString()) / "taken";
    // A folder already has the target's name, so a file cannot take its place and the save must
    // throw.
    std::filesystem::create_directories(folder_in_the_way);
    EXPECT_THROW(save_configuration_file(folder_in_the_way, tree), std::runtime_error);
    // A missing file is an error too, not an empty tree.
    EXPECT_THROW(load_configuration_file(std::filesystem::path(folder.path().toStdString()) / "missing.json"),
                 std::runtime_error);

    // Collects into a set because a directory iterator gives its entries in no particular order.
    const auto names = [](const std::filesystem::path& dir) {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            found.insert(entry.path().filename().string());
        return found;
    };
    // One save succeeded and one was refused in this folder, and neither may leave a temporary
    // file behind.
    EXPECT_EQ(names(path.parent_path()), std::set<std::string>{"configuration.json"});
    // The failed save to "taken" worked in this outer folder, so a leftover temporary file would
    // show up here.
    EXPECT_EQ(names(path.parent_path().parent_path()), (std::set<std::string>{"new folder", "taken"}));
}

TEST(ConfigTree, EnabledChannelsAreTheBoardEntrysChannelsSwitchedOn) {
    SystemNode node;
    const auto channel = [](bool enable) {
        Channel_configuration c;
        c.enable = enable;
        return c;
    };
    // The map keys are the numeric values of the channels: 1 and 4 are switched on and come back
    // as A and C, while 2 and 8 are present but off.
    node.boards[1].channels = {{1, channel(true)}, {2, channel(false)}, {4, channel(true)}, {8, channel(false)}};
    // Channel 2 is on here and off on board 1, so mixing up the boards would show. 0x8000 checks a
    // value far above the first few channels.
    node.boards[2].channels = {{2, channel(true)}, {0x8000, channel(true)}};
    node.boards[3]; // an entry without channels

    struct case_t {
        uint32_t board_id;
        std::set<qvx::channel_t> expected;
    };
    // Board 3 has an entry but no channels and gives an empty set, unlike a board without an
    // entry, which throws below.
    const case_t cases[] = {
        {1, {qvx::channel_t::A, qvx::channel_t::C}},
        {2, {qvx::channel_t::B, qvx::channel_t{0x8000}}},
        {3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enabled_channels(node, c.board_id), c.expected) << "board " << c.board_id;

    // Takes one id below and one above the existing boards 1 to 3.
    for (uint32_t missing : {0u, 4u}) {
        try {
            enabled_channels(node, missing);
            ADD_FAILURE() << "board " << missing << " has no entry";
        } catch (const std::out_of_range& e) {
            // Compares the whole text, so another std::out_of_range with a different message would
            // fail as well.
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
}
