// The JSON form of the configuration tree. Each record lists its members once, in file order,
// in one function that serves both saving and loading; the few members whose form differs
// between the two (the FFT output format, stored by name, and the optional members of the
// record description) have their own save and load. At the end, what is read off a system's
// node by more than one layer.

#include "model/json_archive.h"

#include "model/checked_map.h"
#include "model/config_tree.h"
#include "platform/os/atomic_file.h"
#include "platform/os/small_file.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Named members, read and written in their order. Reading names each one's place for a refusal.
template <class Archive, class... Nvp> void members(Archive& ar, Nvp&&... nvps) {
    if constexpr (std::is_same_v<Archive, cereal::JSONInputArchive>) {
        const auto member = [&ar](auto&& nvp) {
            const json_archive::fault_place_guard_t place(nvp.name);
            ar(nvp);
        };
        (member(std::forward<Nvp>(nvps)), ...);
    } else {
        ar(std::forward<Nvp>(nvps)...);
    }
}

// A record that the file holds as {"element": {...record...}}.
template <class T> struct wrapped_t { T& value; };
template <class T> wrapped_t<T> wrapped(T& value) {
    return {value};
}
template <class Archive, class T> void serialize(Archive& ar, wrapped_t<T>& w) {
    members(ar, cereal::make_nvp("element", w.value));
}

// A one-byte field (a trigger level, a reference slot, a trace id). The file holds it as a
// plain unsigned number; one above 255 is refused rather than cut to its low byte, which would
// load a different setting than the one written (300 would become 44).
struct byte_t {
    uint8_t& value;
    const char* name;
};
uint32_t save_minimal(const cereal::JSONOutputArchive&, const byte_t& b) {
    return b.value;
}
void load_minimal(const cereal::JSONInputArchive&, byte_t& b, const uint32_t& number) {
    if (number > 255)
        throw cereal::Exception("Value " + std::to_string(number) + " of " + b.name +
                                " is out of range: a number from 0 to 255 is expected");
    b.value = static_cast<uint8_t>(number);
}

// An enumeration of the board layer: written and read as a signed 32-bit number, whatever the
// enumeration's underlying type, as every enumeration of the file is.
template <class E> struct enum_int_t { E& value; };
template <class E> int32_t save_minimal(const cereal::JSONOutputArchive&, const enum_int_t<E>& e) {
    return static_cast<int32_t>(e.value);
}
template <class E> void load_minimal(const cereal::JSONInputArchive&, enum_int_t<E>& e, const int32_t& number) {
    e.value = static_cast<E>(number);
}

// How a map's keys and values are written: one-byte keys through byte_t, and values either as
// they are or wrapped as {"element": {...}}.
template <class K> K& key_io(K& key) {
    return key;
}
inline byte_t key_io(uint8_t& key) {
    return {key, "key"};
}
// A map's entry, {"key": k, "value": v}.
template <class K, class V> struct map_entry_t {
    K key;
    V value;
};
template <class Archive, class K, class V> void serialize(Archive& ar, map_entry_t<K, V>& entry) {
    members(ar, cereal::make_nvp("key", entry.key), cereal::make_nvp("value", entry.value));
}
template <class K, class V> map_entry_t<K, V> map_entry(K&& key, V&& value) {
    return {std::forward<K>(key), std::forward<V>(value)};
}
template <bool Wrap, class Archive, class K, class V> void map_item(Archive& ar, K& key, V& value) {
    if constexpr (Wrap) {
        auto entry = map_entry(key_io(key), wrapped(value));
        ar(entry);
    } else {
        auto entry = map_entry(key_io(key), value);
        ar(entry);
    }
}

// A map: [{"key": k, "value": v}, ...] in the map's order. Read like cereal's own maps: emptied
// first, and of two entries with one key the first stays.
template <class Map, bool Wrap> struct map_t {
    Map& map;
    const char* name; // the map's key in the file, for a refusal
};
template <class Map> map_t<Map, false> map_of(Map& map, const char* name) {
    return {map, name};
}
template <class Map> map_t<Map, true> wrapped_values(Map& map, const char* name) {
    return {map, name};
}
// A hash map (the graph view's channels) is written in ascending key order as well: in its own
// order a file read and written again would come out with its entries shuffled.
template <class Map, bool Wrap> void save(cereal::JSONOutputArchive& ar, const map_t<Map, Wrap>& m) {
    ar(cereal::make_size_tag(static_cast<cereal::size_type>(m.map.size())));
    std::vector<typename Map::value_type*> entries;
    entries.reserve(m.map.size());
    for (auto& entry : m.map)
        entries.push_back(const_cast<typename Map::value_type*>(&entry));
    if constexpr (!requires { typename Map::key_compare; })
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (auto* entry : entries) {
        map_item<Wrap>(ar, const_cast<typename Map::key_type&>(entry->first), entry->second);
    }
}
template <class Map, bool Wrap> void load(cereal::JSONInputArchive& ar, map_t<Map, Wrap>& m) {
    cereal::size_type size = 0;
    try {
        ar(cereal::make_size_tag(size));
    } catch (const std::exception&) {
        json_archive::set_fault_list_key(m.name); // the file holds no list here
        throw;
    }
    m.map.clear();
    json_archive::enter_record_list();
    for (cereal::size_type i = 0; i < size; ++i) {
        typename Map::key_type key{};
        typename Map::mapped_type value{};
        map_item<Wrap>(ar, key, value);
        m.map.emplace(std::move(key), std::move(value));
    }
}

// The output format is stored as its display name and found again by that name.
void io_format(cereal::JSONOutputArchive& ar, Fft_output_format& format) {
    ar(cereal::make_nvp("format", format.name.toStdString()));
}
void io_format(cereal::JSONInputArchive& ar, Fft_output_format& format) {
    std::string name;
    members(ar, cereal::make_nvp("format", name));
    format = Fft_output_format::from_name(QString::fromStdString(name));
}

// cereal's message for a member that is not there.
std::string missing_member_message(const char* name) {
    return "JSON Parsing failed - provided NVP (" + std::string(name) + ") not found";
}

// Reads a member that may be left out; absent gives an empty optional. Any other fault,
// including one inside the member, passes through. A failed name search leaves the archive
// where it was, so reading goes on after it.
template <class T> void load_if_present(cereal::JSONInputArchive& ar, const char* name, std::optional<T>& target) {
    T value{};
    // Outside the try: a member left out is read past, and its name goes with the guard.
    const json_archive::fault_place_guard_t place(name);
    try {
        ar(cereal::make_nvp(name, value));
    } catch (const cereal::Exception& e) {
        if (e.what() != missing_member_message(name))
            throw;
        target.reset();
        return;
    }
    target = std::move(value);
}

#define FIELD(name) cereal::make_nvp(#name, v.name)
#define WRAPPED(name) cereal::make_nvp(#name, wrapped(v.name))
#define MAP(name) cereal::make_nvp(#name, map_of(v.name, #name))
#define BYTE(name) cereal::make_nvp(#name, byte_t{v.name, #name})
#define ENUM(name) cereal::make_nvp(#name, enum_int_t<decltype(v.name)>{v.name})

template <class Archive> void io(Archive& ar, Clock_configuration& v) {
    members(ar, ENUM(clock_type), FIELD(internal_clock_freq_hz), FIELD(external_clock_freq_hz), FIELD(decimation),
            FIELD(edge), FIELD(ext_clk_level_enalbed), BYTE(ext_clk_level), FIELD(ignore_bad_clock),
            FIELD(ibc_trigger_edge), FIELD(good_clock_duration), FIELD(bad_clock_duration), FIELD(dual_edge_sampling));
}

template <class Archive> void io(Archive& ar, Acquisition_configuration& v) {
    members(ar, FIELD(mode), ENUM(adma_mode), FIELD(record_length), FIELD(pre_trigger_samples),
            FIELD(records_per_buffer), FIELD(infinite_acquisition), FIELD(buffers_per_acquisition), FIELD(npt_footers),
            FIELD(parallel_dma), FIELD(sample_interleave), FIELD(fifo_only_streaming), FIELD(alloc_buffers),
            ENUM(pack_mode));
}

template <class Archive> void io(Archive& ar, Trigger_engine_configuration& v) {
    members(ar, ENUM(source), ENUM(slope), BYTE(level));
}

template <class Archive> void io(Archive& ar, External_trigger_configuration& v) {
    members(ar, ENUM(coupling), ENUM(range));
}

template <class Archive> void io(Archive& ar, Trigger_configuration& v) {
    members(ar, FIELD(trig_mode), ENUM(operation), FIELD(delay_samples), MAP(engines), FIELD(external_configuration));
}

template <class Archive> void io(Archive& ar, Fft_configuration& v) {
    members(ar, FIELD(length_samples), FIELD(window_length_samples), FIELD(padding_length_samples));
    io_format(ar, v.format);
    members(ar, FIELD(raw_plus_fft), FIELD(window), FIELD(disp_comp_enabled), FIELD(disp_comp_file),
            FIELD(background_subtraction_enabled), FIELD(background_subtraction_file), FIELD(dp1_custom_scale_enable),
            FIELD(dp1_custom_slice), FIELD(dp1_custom_scale), FIELD(custom_gain_enable), FIELD(custom_gain),
            FIELD(custom_offset));
}

template <class Archive> void io(Archive& ar, Gpu_configuration& v) {
    members(ar, FIELD(length_samples), FIELD(window_length_samples), FIELD(padding_length_samples), FIELD(window),
            FIELD(oct_outputs), FIELD(psoct_outputs), FIELD(disp_comp_enabled), FIELD(disp_comp_file),
            FIELD(nufft_enabled), FIELD(linearization), FIELD(linearization_file), FIELD(device_index));
}

// The outputs come before the padding in the file, unlike in the record and in the GPU record.
template <class Archive> void io(Archive& ar, Cpu_fft_configuration& v) {
    members(ar, FIELD(length_samples), FIELD(window_length_samples), FIELD(oct_outputs), FIELD(padding_length_samples),
            FIELD(window));
}

template <class Archive> void io(Archive& ar, Auxio_configuration& v) {
    members(ar, ENUM(mode), FIELD(parameter), FIELD(software_trigger_enable), FIELD(buffers_per_trigger_enable));
}

template <class Archive> void io(Archive& ar, Channel_configuration& v) {
    members(ar, FIELD(enable), ENUM(impedance), ENUM(coupling), ENUM(range), FIELD(range_from_scale),
            FIELD(probe_attenuation));
}

template <class Archive> void io(Archive&, Host_configuration&) {}
template <class Archive> void io(Archive&, Board_configuration&) {}

template <class Archive> void io(Archive& ar, BoardNode& v) {
    members(ar, FIELD(element), cereal::make_nvp("channels", wrapped_values(v.channels, "channels")));
}

template <class Archive> void io(Archive& ar, SystemNode& v) {
    members(ar, WRAPPED(clock), WRAPPED(acquire), WRAPPED(trigger),
            cereal::make_nvp("ffts", wrapped_values(v.ffts, "ffts")), WRAPPED(gpu), WRAPPED(cpufft), WRAPPED(auxio),
            MAP(boards));
}

template <class Archive> void io(Archive& ar, System_identity& v) {
    members(ar, FIELD(system_id), FIELD(syncbox_index), FIELD(serial_numbers), MAP(board_types));
}

template <class Archive> void io(Archive& ar, vertical_scaling_t& v) {
    members(ar, FIELD(scaling), FIELD(offset));
}

template <class Archive> void io(Archive& ar, graph_view_t& v) {
    members(ar, MAP(vertical), FIELD(horizontal_scaling), FIELD(horizontal_offset));
}

template <class Archive> void io(Archive& ar, image_view_t& v) {
    members(ar, FIELD(lowerLimit), FIELD(upperLimit), FIELD(leftLimit), FIELD(rightLimit), FIELD(clim_min),
            FIELD(clim_max));
}

template <class Archive> void io(Archive& ar, config_1d_t& v) {
    members(ar, FIELD(output_style), FIELD(saturation), FIELD(marker_size), FIELD(line_width), FIELD(persistence),
            FIELD(graph_view));
}

template <class Archive> void io(Archive& ar, config_2d_t& v) {
    members(ar, FIELD(show_channel), FIELD(autoscale), FIELD(image_view), FIELD(cmap), FIELD(aspect_ratio),
            FIELD(orientation), FIELD(pixel_height), FIELD(pixel_width));
}

// The count comes before the channel map in the file, after it in the record.
template <class Archive> void io(Archive& ar, display_conf_t& v) {
    members(ar, FIELD(display_all_records), FIELD(display_all_records_delay), FIELD(display_all_buffers),
            FIELD(display_entire_frame), FIELD(buffers_per_frame), MAP(plot_channels));
}

template <class Archive> void io(Archive& ar, td_display_conf_t& v) {
    members(ar, FIELD(show_output), FIELD(config_1d), MAP(show_references));
}

template <class Archive> void io(Archive& ar, dsp1d_display_conf_t& v) {
    members(ar, FIELD(show_dsp_output), FIELD(show_cpu_dsp_output), FIELD(config_1d), MAP(show_references));
}

template <class Archive> void io(Archive& ar, dsp2d_display_conf_t& v) {
    members(ar, FIELD(show_output), MAP(configs_2d));
}

template <class Archive> void io(Archive& ar, DisplayNode<Config_types>& v) {
    members(ar, WRAPPED(data), WRAPPED(td), WRAPPED(dsp1d), WRAPPED(dsp2d));
}

template <class Archive> void io(Archive& ar, HostNode<Config_types>& v) {
    members(ar, FIELD(element), WRAPPED(system_config), MAP(systems), FIELD(display));
}

template <class Archive> void io(Archive& ar, fft_datapath_version_t& v) {
    members(ar, FIELD(major), FIELD(minor));
}

} // namespace

// Saving only reads the record; one function per record serves both directions.
#define RECORD_IO(T)                                                                                                   \
    void save(cereal::JSONOutputArchive& ar, const T& value) {                                                         \
        io(ar, const_cast<T&>(value));                                                                                 \
    }                                                                                                                  \
    void load(cereal::JSONInputArchive& ar, T& value) {                                                                \
        json_archive::check_record_entered(ar);                                                                        \
        io(ar, value);                                                                                                 \
    }
RECORD_IO(Clock_configuration)
RECORD_IO(Acquisition_configuration)
RECORD_IO(Trigger_engine_configuration)
RECORD_IO(External_trigger_configuration)
RECORD_IO(Trigger_configuration)
RECORD_IO(Fft_configuration)
RECORD_IO(Gpu_configuration)
RECORD_IO(Cpu_fft_configuration)
RECORD_IO(Auxio_configuration)
RECORD_IO(Channel_configuration)
RECORD_IO(Host_configuration)
RECORD_IO(Board_configuration)
RECORD_IO(BoardNode)
RECORD_IO(SystemNode)
RECORD_IO(System_identity)
RECORD_IO(vertical_scaling_t)
RECORD_IO(graph_view_t)
RECORD_IO(image_view_t)
RECORD_IO(config_1d_t)
RECORD_IO(config_2d_t)
RECORD_IO(display_conf_t)
RECORD_IO(td_display_conf_t)
RECORD_IO(dsp1d_display_conf_t)
RECORD_IO(dsp2d_display_conf_t)
RECORD_IO(DisplayNode<Config_types>)
RECORD_IO(HostNode<Config_types>)
RECORD_IO(fft_datapath_version_t)
#undef RECORD_IO

// The two optional members are written only when present, not in the {"nullopt"} form.
void save(cereal::JSONOutputArchive& ar, const frame_config& v) {
    ar(FIELD(config), FIELD(buffer_count), FIELD(board_type), FIELD(boards_in_system));
    if (v.dsp_fft_datapath)
        ar(cereal::make_nvp("dsp_fft_datapath", *v.dsp_fft_datapath));
    if (v.binary_data_file)
        ar(cereal::make_nvp("binary_data_file", *v.binary_data_file));
}

void load(cereal::JSONInputArchive& ar, frame_config& v) {
    json_archive::check_record_entered(ar);
    members(ar, FIELD(config), FIELD(buffer_count), FIELD(board_type), FIELD(boards_in_system));
    load_if_present(ar, "dsp_fft_datapath", v.dsp_fft_datapath);
    load_if_present(ar, "binary_data_file", v.binary_data_file);
}

#undef FIELD
#undef WRAPPED
#undef MAP
#undef BYTE
#undef ENUM

void write_configuration(std::ostream& os, const HostNode<Config_types>& tree) {
    using options_t = cereal::JSONOutputArchive::Options;
    {
        cereal::JSONOutputArchive ar(os, options_t(324, options_t::IndentChar::space, 4));
        ar(tree); // an unnamed value: cereal names it "value0"
    }             // the archive writes the closing brace when it goes
    // A full disk or a failing device shows only in the stream's state.
    os.flush();
    if (!os)
        throw std::runtime_error("The configuration could not be written completely");
}

std::string configuration_text(const HostNode<Config_types>& tree) {
    std::ostringstream os;
    write_configuration(os, tree);
    return std::move(os).str();
}

configuration_parse_error::configuration_parse_error(std::string detail)
    : std::runtime_error("rapidjson internal assertion failure: IsObject()"), m_detail(std::move(detail)) {}

void read_configuration(std::istream& is, HostNode<Config_types>& tree, json_archive::read_fault_t* fault) {
    const std::string text = json_archive::stream_text(is);
    std::string checked;
    try {
        checked = json_archive::checked_text(text);
    } catch (const cereal::Exception& e) {
        // The archive's own message for a document it cannot walk; where the text goes wrong
        // stays with the exception for the log.
        if (fault)
            *fault = {{}, configuration_not_json_words(e.what())};
        throw configuration_parse_error(e.what());
    }
    std::istringstream input(checked);
    std::optional<cereal::JSONInputArchive> ar; // made inside: it tests the document's root
    json_archive::set_fault_list_key({});
    json_archive::reset_fault_place();
    try {
        ar.emplace(input);
        // The first member, whatever its name ("value0" as written), is the tree's place.
        std::optional<json_archive::fault_place_guard_t> place;
        if (const char* name = ar->getNodeName())
            place.emplace(name);
        (*ar)(tree);
    } catch (const std::exception& e) {
        json_archive::read_fault_t found = ar ? json_archive::read_fault(*ar, e) : json_archive::read_fault(e);
        // The archive reads a document that is a list by position, as if it were the object
        // holding the tree; whatever fails in it, the list is what is wrong.
        if (const size_t first = checked.find_first_not_of(" \t\r\n");
            first != std::string::npos && checked[first] == '[')
            found = {
                {},
                QCoreApplication::translate("json_archive", "the document must be an object in braces").toStdString()};
        if (fault)
            *fault = std::move(found);
        // An object or array with fewer members than the record needs (the empty document
        // object, an array read by position) runs past its end; told as one fault.
        if (std::string_view(e.what()) == "No more objects in input")
            throw cereal::Exception("JSONInputArchive internal error: null or empty iterator to object or array!");
        throw;
    }
}

std::string configuration_not_json_words(const std::string& detail) {
    return QCoreApplication::translate("json_archive", "the file is not JSON (%1)")
        .arg(QString::fromStdString(detail))
        .toStdString();
}

HostNode<Config_types> configuration_from_text(const std::string& text) {
    HostNode<Config_types> tree;
    std::istringstream is(text);
    read_configuration(is, tree);
    return tree;
}

void save_configuration_file(const std::filesystem::path& path, const HostNode<Config_types>& tree) {
    const auto fail = [&](const std::string& reason, bool opened) {
        throw configuration_save_error("Cannot save the configuration to " + path.string() + ": " + reason, opened);
    };
    const std::string text = configuration_text(tree);
    try {
        configuration_from_text(text);
    } catch (const std::exception& e) {
        fail(std::string("it would not read back (") + e.what() + ")", false);
    }
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        fail(error.message(), false);
    if (const os::file_write_t written = os::replace_file(path, text); !written.written)
        fail(written.why, written.opened);
}

std::optional<std::string> configuration_file_text(const std::filesystem::path& path) {
    os::small_file_t file = os::read_small_file(path, os::file_kind_t::configuration);
    if (file.status == os::small_file_t::status_t::refused)
        throw configuration_file_refused(path.string() + ": " + file.why);
    if (!file.read())
        return std::nullopt;
    return std::move(file.text);
}

HostNode<Config_types> load_configuration_file(const std::filesystem::path& path) {
    const auto text = configuration_file_text(path);
    if (!text)
        throw std::runtime_error("Cannot open the configuration file " + path.string());
    std::istringstream is(*text);
    HostNode<Config_types> tree;
    read_configuration(is, tree);
    return tree;
}

std::set<qvx::channel_t> enabled_channels(const SystemNode& node, uint32_t board_id) {
    std::set<qvx::channel_t> channels;
    for (const auto& [key, channel] : checked_at(node.boards, board_id).channels)
        if (channel.enable)
            channels.insert(static_cast<qvx::channel_t>(key));
    return channels;
}
