#pragma once
// The configuration tree: which board systems exist, the full acquisition configuration of
// each system and the display settings, as plain value records. The configuration pages fill
// it, the main window compares the applied tree with the one collected from the pages, the
// acquisition receives copies, and the tree is saved and loaded as JSON (the user's settings
// file, and the system node inside every record description).
//
// Records are compared member-wise: integers, enumerations, booleans and strings exactly,
// floats and doubles with ==, so a NaN is never equal; an unordered map's order does not count.
// The display records are the exception: there a NaN equals a NaN (model/display_config.h).
//
// JSON form (cereal's JSON archive, model/json_archive.h): each record is an object whose
// members are written in the order of the `save` functions; most records that hang in the tree
// are wrapped as {"element": {...}}; maps are arrays of {"key", "value"}; optionals are
// {"nullopt": true} or {"nullopt": false, "data": ...}; enumerations are signed 32-bit numbers;
// one-byte fields and keys are plain numbers, and one above 255 is refused when read. Every map,
// the graph view's hash map too, is written in ascending key order, so that a file read and
// written again is the same text. The keys are stored in users' files and must not change,
// including "ext_clk_level_enalbed".

#include "board/enums.h"
#include "board/input_ranges.h"
#include "model/display_config.h"
#include "model/fft_output_formats.h"
#include "model/trigger_mode.h"
#include "platform/os/small_file.h"

#include <QMetaType>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace json_archive {
struct read_fault_t;
}

namespace cereal {
class JSONOutputArchive;
class JSONInputArchive;
} // namespace cereal

struct Clock_configuration {
    // Stored in the file as its board API number; 0, the default, names no source (a tree
    // whose clock page never chose one).
    // 0 is a tree that never chose a source, as settings files hold it.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::clock_source_t clock_type{};
    uint64_t internal_clock_freq_hz = 0;
    uint64_t external_clock_freq_hz = 0;
    uint32_t decimation = 0;
    int32_t edge = 0; // qvx::clock_edge_t
    bool ext_clk_level_enalbed = false;
    uint8_t ext_clk_level = 0;
    bool ignore_bad_clock = false;
    int32_t ibc_trigger_edge = 0;
    float good_clock_duration = 0;
    float bad_clock_duration = 0;
    bool dual_edge_sampling = false;

    friend bool operator==(const Clock_configuration&, const Clock_configuration&) = default;
};

enum class Acquisition_mode : int32_t {
    time_domain = 0,
    fpga_fft = 1, // the board's on-board FFT
    gpu = 2,
};

struct Acquisition_configuration {
    Acquisition_mode mode = Acquisition_mode::time_domain;
    qvx::adma_mode_t adma_mode{};
    uint32_t record_length = 0; // samples
    uint32_t pre_trigger_samples = 0;
    uint32_t records_per_buffer = 0;
    bool infinite_acquisition = false;
    uint32_t buffers_per_acquisition = 0;
    bool npt_footers = false;
    bool parallel_dma = false;
    bool sample_interleave = false;
    bool fifo_only_streaming = false;
    bool alloc_buffers = false;
    qvx::pack_mode_t pack_mode{};

    friend bool operator==(const Acquisition_configuration&, const Acquisition_configuration&) = default;
};

struct Trigger_engine_configuration {
    qvx::trigger_source_t source{};
    // 0 is what a settings file without the value holds; kept as read.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::trigger_slope_t slope{};
    uint8_t level = 0;

    friend bool operator==(const Trigger_engine_configuration&, const Trigger_engine_configuration&) = default;
};

struct External_trigger_configuration {
    // 0 is what a settings file without the value holds; kept as read.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::coupling_t coupling{};
    qvx::ext_trigger_range_t range{};

    friend bool operator==(const External_trigger_configuration&, const External_trigger_configuration&) = default;
};

struct Trigger_configuration {
    trig_mode_t trig_mode = trig_mode_t::automatic;
    qvx::trigger_operation_t operation{};
    uint32_t delay_samples = 0;
    std::map<int32_t, Trigger_engine_configuration> engines; // trigger engine (J, K) to its set-up
    External_trigger_configuration external_configuration;

    friend bool operator==(const Trigger_configuration&, const Trigger_configuration&) = default;
};

// The on-board FFT settings of a system.
struct Fft_configuration {
    uint32_t length_samples = 0;
    uint32_t window_length_samples = 0;
    uint32_t padding_length_samples = 0;
    Fft_output_format format; // stored by its name
    bool raw_plus_fft = false;
    int32_t window = 0; // qvx::dsp_window_t
    bool disp_comp_enabled = false;
    std::string disp_comp_file;
    bool background_subtraction_enabled = false;
    std::string background_subtraction_file;
    bool dp1_custom_scale_enable = false; // custom log scale and slice for FFT datapath 1
    int32_t dp1_custom_slice = 0;
    float dp1_custom_scale = 0;
    bool custom_gain_enable = false;
    float custom_gain = 0;
    float custom_offset = 0;

    friend bool operator==(const Fft_configuration&, const Fft_configuration&) = default;
};

struct Gpu_configuration {
    uint32_t length_samples = 0;
    uint32_t window_length_samples = 0;
    uint32_t padding_length_samples = 0;
    int32_t window = 0;
    std::set<int> oct_outputs;
    std::set<int> psoct_outputs;
    bool disp_comp_enabled = false;
    std::string disp_comp_file;
    bool nufft_enabled = false;
    int32_t linearization = 0;
    std::string linearization_file;
    int32_t device_index = 0; // GPU device

    friend bool operator==(const Gpu_configuration&, const Gpu_configuration&) = default;
};

struct Cpu_fft_configuration {
    uint32_t length_samples = 0;
    uint32_t window_length_samples = 0;
    uint32_t padding_length_samples = 0;
    std::set<int> oct_outputs;
    int32_t window = 0;

    friend bool operator==(const Cpu_fft_configuration&, const Cpu_fft_configuration&) = default;
};

struct Auxio_configuration {
    qvx::aux_io_mode_t mode{};
    uint32_t parameter = 0;
    bool software_trigger_enable = false;
    uint32_t buffers_per_trigger_enable = 0; // a count, despite its name

    friend bool operator==(const Auxio_configuration&, const Auxio_configuration&) = default;
};

struct Channel_configuration {
    bool enable = false;
    // 0 is what a settings file without the value holds; kept as read.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::impedance_t impedance{};
    // 0 is what a settings file without the value holds; kept as read.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::coupling_t coupling{};
    qvx::input_range_t range{};
    bool range_from_scale = false;
    double probe_attenuation = 0;

    friend bool operator==(const Channel_configuration&, const Channel_configuration&) = default;
};

// Records without members; they hold the place of the "element" member of the host and board
// nodes in the file.
struct Host_configuration {
    friend bool operator==(const Host_configuration&, const Host_configuration&) = default;
};
struct Board_configuration {
    friend bool operator==(const Board_configuration&, const Board_configuration&) = default;
};

struct BoardNode {
    Board_configuration element;
    std::map<int32_t, Channel_configuration> channels; // channel id to the channel's set-up

    friend bool operator==(const BoardNode&, const BoardNode&) = default;
};

struct SystemNode {
    Clock_configuration clock;
    Acquisition_configuration acquire;
    Trigger_configuration trigger;
    // The system's on-board FFT under the key 0 (edited on the FFT page of the system's first board);
    // readers of stored records take the entry of the lowest key.
    std::map<uint32_t, Fft_configuration> ffts;
    Gpu_configuration gpu;
    Cpu_fft_configuration cpufft;
    Auxio_configuration auxio;
    std::map<uint32_t, BoardNode> boards; // board id to the board's channels

    friend bool operator==(const SystemNode&, const SystemNode&) = default;
};

// The channels of the board's entry whose `enable` is set; a board without an entry throws
// std::out_of_range "invalid map<K, T> key".
std::set<qvx::channel_t> enabled_channels(const SystemNode& node, uint32_t board_id);

// Which board systems exist and how they are identified.
struct System_identity {
    uint32_t system_id = 0;                // the selected board system
    std::optional<uint64_t> syncbox_index; // the system's sync device, absent without one
    std::vector<std::string> serial_numbers;
    std::map<uint32_t, int32_t> board_types; // system id to the kind of its (last) board

    friend bool operator==(const System_identity&, const System_identity&) = default;
};

// The record types of the configuration tree.
struct Config_types {
    using system_identity = System_identity;
    using system_node = SystemNode;
    using display_conf = display_conf_t;
    using td_display_conf = td_display_conf_t;
    using dsp1d_display_conf = dsp1d_display_conf_t;
    using dsp2d_display_conf = dsp2d_display_conf_t;
};

// The whole configuration.
template <class Types> struct HostNode {
    Host_configuration element;
    typename Types::system_identity system_config;
    std::map<uint32_t, typename Types::system_node> systems; // system id (from 1) to its configuration
    DisplayNode<Types> display;

    friend bool operator==(const HostNode&, const HostNode&) = default;
};

// The version of a board's FFT datapath.
struct fft_datapath_version_t {
    int32_t major = 0;
    int32_t minor = 0;

    friend bool operator==(const fft_datapath_version_t&, const fft_datapath_version_t&) = default;
};

// The record description written beside raw record data. Its two optional members are left out
// of the JSON when absent, and may be missing when it is read.
struct frame_config {
    SystemNode config; // of the acquiring system
    std::optional<fft_datapath_version_t> dsp_fft_datapath;
    uint64_t buffer_count = 0;
    int32_t board_type = 0;
    uint32_t boards_in_system = 0;
    std::optional<std::string> binary_data_file; // name of the raw data file
};

// cereal's save and load of every record (the keys and their order are the file's). Loading
// throws cereal::Exception (missing member, wrong kind of value, input exhausted) or
// std::runtime_error ("Unknown output format") and leaves what it read so far in place.
#define PELORIN_CONFIG_RECORD_IO(T)                                                                                    \
    void save(cereal::JSONOutputArchive& ar, const T& value);                                                          \
    void load(cereal::JSONInputArchive& ar, T& value);
PELORIN_CONFIG_RECORD_IO(Clock_configuration)
PELORIN_CONFIG_RECORD_IO(Acquisition_configuration)
PELORIN_CONFIG_RECORD_IO(Trigger_engine_configuration)
PELORIN_CONFIG_RECORD_IO(External_trigger_configuration)
PELORIN_CONFIG_RECORD_IO(Trigger_configuration)
PELORIN_CONFIG_RECORD_IO(Fft_configuration)
PELORIN_CONFIG_RECORD_IO(Gpu_configuration)
PELORIN_CONFIG_RECORD_IO(Cpu_fft_configuration)
PELORIN_CONFIG_RECORD_IO(Auxio_configuration)
PELORIN_CONFIG_RECORD_IO(Channel_configuration)
PELORIN_CONFIG_RECORD_IO(Host_configuration)
PELORIN_CONFIG_RECORD_IO(Board_configuration)
PELORIN_CONFIG_RECORD_IO(BoardNode)
PELORIN_CONFIG_RECORD_IO(SystemNode)
PELORIN_CONFIG_RECORD_IO(System_identity)
PELORIN_CONFIG_RECORD_IO(vertical_scaling_t)
PELORIN_CONFIG_RECORD_IO(graph_view_t)
PELORIN_CONFIG_RECORD_IO(image_view_t)
PELORIN_CONFIG_RECORD_IO(config_1d_t)
PELORIN_CONFIG_RECORD_IO(config_2d_t)
PELORIN_CONFIG_RECORD_IO(display_conf_t)
PELORIN_CONFIG_RECORD_IO(td_display_conf_t)
PELORIN_CONFIG_RECORD_IO(dsp1d_display_conf_t)
PELORIN_CONFIG_RECORD_IO(dsp2d_display_conf_t)
PELORIN_CONFIG_RECORD_IO(DisplayNode<Config_types>)
PELORIN_CONFIG_RECORD_IO(HostNode<Config_types>)
PELORIN_CONFIG_RECORD_IO(fft_datapath_version_t)
PELORIN_CONFIG_RECORD_IO(frame_config)
#undef PELORIN_CONFIG_RECORD_IO

// The configuration document: one object whose single member "value0" is the tree.
//
// Writing throws std::runtime_error when the stream fails (a full disk), after flushing it.
//
// Reading takes the first member whatever its name and fills `tree` in place (after a failure,
// what was read before it stays). It throws configuration_parse_error for text that is not JSON
// (and for deeply nested text, which is refused rather than parsed recursively), and
// cereal::Exception or std::runtime_error with the archive's messages otherwise: a missing
// member, a value of the wrong kind, an object or array that ends too early, a one-byte value
// above 255, an unknown output format.
class configuration_parse_error : public std::runtime_error {
  public:
    explicit configuration_parse_error(std::string detail);
    // Where and why the text is not JSON: "JSON parse error at offset 12: Missing a comma or
    // ']' after an array element."
    const std::string& detail() const { return m_detail; }

  private:
    std::string m_detail;
};
void write_configuration(std::ostream& os, const HostNode<Config_types>& tree);
std::string configuration_text(const HostNode<Config_types>& tree);
// `fault`, when given, is told in words what was wrong (the key and what it must hold) on a failure.
void read_configuration(std::istream& is, HostNode<Config_types>& tree, json_archive::read_fault_t* fault = nullptr);
// The words for a text that is not JSON, with the parser's detail: "the file is not JSON (JSON
// parse error at offset 12: ...)".
std::string configuration_not_json_words(const std::string& detail);
HostNode<Config_types> configuration_from_text(const std::string& text);

// Why a configuration file was not saved: it could not be created (`opened` false: a missing or
// read-only folder, a name that is a folder), or it was and writing or renaming it into place
// failed (a full disk, a file-size limit).
class configuration_save_error : public std::runtime_error {
  public:
    configuration_save_error(const std::string& what, bool opened) : std::runtime_error(what), m_opened(opened) {}
    bool opened() const { return m_opened; }

  private:
    bool m_opened = false;
};

// Writes the configuration document to a file through a temporary file that is renamed into
// place, creating the folder when missing, so that a failed save leaves the old file whole.
// The text is read back before anything is written: a tree that would not read back is
// refused. Throws configuration_save_error with the reason; the file is then unchanged.
void save_configuration_file(const std::filesystem::path& path, const HostNode<Config_types>& tree);
// The largest configuration file read (its reason stands with the other kinds' bounds).
inline constexpr uint64_t max_configuration_file_bytes = os::file_kind_bound(os::file_kind_t::configuration);

// What a configuration file holds, read only from a regular file of at most
// max_configuration_file_bytes (os::read_small_file): nothing when the file does not exist or
// cannot be opened; a configuration_file_refused when it is not a regular file or is larger.
class configuration_file_refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error; // "<file>: it is a FIFO, not a regular file"
};
std::optional<std::string> configuration_file_text(const std::filesystem::path& path);

// Reads a configuration file; throws std::runtime_error when it cannot be opened or read,
// configuration_file_refused for what is no configuration file, and the exceptions of
// read_configuration.
HostNode<Config_types> load_configuration_file(const std::filesystem::path& path);

Q_DECLARE_METATYPE(Acquisition_mode)
Q_DECLARE_METATYPE(Acquisition_configuration)
Q_DECLARE_METATYPE(HostNode<Config_types>)
Q_DECLARE_METATYPE(DisplayNode<Config_types>)
