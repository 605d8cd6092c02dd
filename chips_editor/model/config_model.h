#pragma once
// The chips editor's document records: a board as a list of chip devices, each device as a bus
// connection plus a register map, and the editor's own settings.
//
// A board document holds one board_config as the first member of its root mapping (under any key).
// Each device entry names a device document ("register_map"), which holds, in this order, the
// register access ("properties"), the command layout ("commands", for the devices that need one)
// and the register list (the member right after, under any key). The settings document holds one
// chips_editor_config as the first member of its root mapping, written under value0.
//
// The enumerated words of a document ("bus_type", "device_type", a signal's "option", the access
// "mode") are matched by containment, in a fixed order of tests, the first that matches winning:
// "my_spi_ftdi_bus_v2" is the FTDI bus. Errors are std::exception texts meant for the user:
// "YAML Parsing failed - provided NVP (key) not found", yaml-cpp's conversion error, or one of
// "Invalid device type: {}", "Invalid bus type: {}", "Device file {} missing", "Device file {}
// refused: ..." (a register map outside the devices folder, or no regular file),
// "Invalid signal option: {}", "Did not read appropriate suffix",
// "Invalid register access mode: {}"; failures inside a register are prefixed "Register: ", those
// inside one of its fields "Register field: " first. A field that does not fit in its register (its
// bits beyond the device's data_size, at most 32, or an offset below 0, or a size below 1) is
// refused with "Register: Register field: the field \"{}\" of register 0x{:X} (offset {}, size {})
// does not fit in a register of {} bits: ...".

#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "chips_editor/model/register.h"

namespace cereal {
class YAMLInputArchive;
class YAMLOutputArchive;
} // namespace cereal

enum class force_level_t : int32_t { low = 0, high = 1 };

// One pin of a bit-banged SPI bus: a bit of a board register.
struct spi_signal {
    int32_t reg = 0;    // "register"
    int32_t offset = 0; // the bit in the register
    bool active_low = false;
    std::optional<force_level_t> force; // a pin held at one level

    friend bool operator==(const spi_signal&, const spi_signal&) = default;
};

struct spi_bitbang_bus_full_duplex {
    std::vector<spi_signal> chip_select;
    spi_signal clock, mosi, miso;
    friend bool operator==(const spi_bitbang_bus_full_duplex&, const spi_bitbang_bus_full_duplex&) = default;
};

struct spi_bitbang_bus_half_duplex {
    std::vector<spi_signal> chip_select;
    spi_signal clock, mosi, miso, direction;
    friend bool operator==(const spi_bitbang_bus_half_duplex&, const spi_bitbang_bus_half_duplex&) = default;
};

struct spi_bitbang_bus_mosi_only {
    std::vector<spi_signal> chip_select;
    spi_signal clock, mosi;
    friend bool operator==(const spi_bitbang_bus_mosi_only&, const spi_bitbang_bus_mosi_only&) = default;
};

struct spi_ftdi_bus {
    int32_t channel = 0;
    int32_t chip_select = 0;
    bool chip_select_active_low = false;
    friend bool operator==(const spi_ftdi_bus&, const spi_ftdi_bus&) = default;
};

enum class device_type_t : int32_t {
    fpga = 0,
    cpld = 1,
    mpt = 2,
    dsp = 3,
    power_monitor_soft_spi = 4,
    power_monitor_hard_spi = 5,
    power_monitor_hard_i2c = 6,
    hard_spi = 7,
};

// The position and width of a field inside a command word.
struct bit_range {
    uint64_t offset = 0;
    uint64_t length = 0;
    friend bool operator==(const bit_range&, const bit_range&) = default;
};

// A chip the board reaches through its own registers.
struct qvx_generic_bus {
    device_type_t device_type = device_type_t::fpga;
    int32_t device_id = 0;
    int32_t clock_divider = 0;
    int32_t spi_ctrl = 0;    // hard_spi: the board register that starts and reports the engine
    int32_t spi_xfer = 0;    // hard_spi: the board register that carries the word
    bit_range address_range; // from the command layout
    bit_range data_range;
    friend bool operator==(const qvx_generic_bus&, const qvx_generic_bus&) = default;
};

// The bus of a device, in the order of its alternatives' numbers (0 to 4).
using device_bus_t = std::variant<spi_bitbang_bus_full_duplex, spi_bitbang_bus_half_duplex, spi_bitbang_bus_mosi_only,
                                  spi_ftdi_bus, qvx_generic_bus>;

struct spi_settings {
    double frequency = 0; // Hz
    int32_t mode = 0;     // SPI mode
    bool lsb_first = false;
    bool mesg_mode = false;
    int32_t mesg_csid = 0; // read only with mesg_mode
    friend bool operator==(const spi_settings&, const spi_settings&) = default;
};

enum class access_mode_t : int32_t { raw = 0, std = 1, i2c = 2 };

struct register_access {
    uint64_t addr_size = 8;  // bits of a register address
    uint64_t data_size = 32; // bits of a register value
    bool write_only = false;
    bool double_read = false;
    access_mode_t mode = access_mode_t::std;
    friend bool operator==(const register_access&, const register_access&) = default;
};

struct std_commands {
    uint32_t write = 0; // the operation field's value of a write
    uint32_t read = 0;  // and of a read
    bit_range operation, address, data;
    friend bool operator==(const std_commands&, const std_commands&) = default;
};

struct i2c_commands {
    uint32_t write = 0;
    uint32_t read = 0;
    bit_range operation, address;
    friend bool operator==(const i2c_commands&, const i2c_commands&) = default;
};

struct raw_commands {
    uint64_t length = 0;
    friend bool operator==(const raw_commands&, const raw_commands&) = default;
};

// Which alternative a device has follows its access mode: std, i2c, raw.
using device_commands = std::variant<std_commands, i2c_commands, raw_commands>;

struct chip_device_config {
    std::string name;
    device_bus_t bus;
    register_access access;
    std::vector<Register> registers;
    spi_settings spi; // zero for a device on the board's own registers
    device_commands commands;
    friend bool operator==(const chip_device_config&, const chip_device_config&) = default;
};

// A named script text.
struct script_t {
    std::string name;
    std::string data;
    friend bool operator==(const script_t&, const script_t&) = default;
};

struct board_config {
    int32_t version = 0;
    std::vector<chip_device_config> devices;
    script_t startup; // empty when the document has none
    friend bool operator==(const board_config&, const board_config&) = default;
};

struct preferences_config {
    int32_t width = 640; // stored under the key "witdh", as documents have always had it
    int32_t height = 480;
    std::array<int32_t, 2> splitter{320, 320}; // stored by position, under value0 and value1
    std::vector<script_t> scripts;
    friend bool operator==(const preferences_config&, const preferences_config&) = default;
};

struct chips_editor_config {
    int32_t version = 0;
    int32_t width = 640;
    int32_t height = 480;
    bool console = false; // the console dock shown
    preferences_config preferences;
    friend bool operator==(const chips_editor_config&, const chips_editor_config&) = default;
};

// The records' readers (and the settings' writers), for cereal.
void load(cereal::YAMLInputArchive& ar, Register_field& field);
void load(cereal::YAMLInputArchive& ar, Register& reg);
void load(cereal::YAMLInputArchive& ar, spi_signal& signal);
void load(cereal::YAMLInputArchive& ar, spi_bitbang_bus_full_duplex& bus);
void load(cereal::YAMLInputArchive& ar, spi_bitbang_bus_half_duplex& bus);
void load(cereal::YAMLInputArchive& ar, spi_bitbang_bus_mosi_only& bus);
void load(cereal::YAMLInputArchive& ar, spi_ftdi_bus& bus);
void load(cereal::YAMLInputArchive& ar, spi_settings& spi);
void load(cereal::YAMLInputArchive& ar, register_access& access);
void load(cereal::YAMLInputArchive& ar, bit_range& range);
void load(cereal::YAMLInputArchive& ar, std_commands& commands);
void load(cereal::YAMLInputArchive& ar, i2c_commands& commands);
void load(cereal::YAMLInputArchive& ar, raw_commands& commands);
// Reads the entry and the device document it names (relative to the archive's document folder).
void load(cereal::YAMLInputArchive& ar, chip_device_config& device);
void load(cereal::YAMLInputArchive& ar, board_config& board);
void load(cereal::YAMLInputArchive& ar, script_t& script);
void save(cereal::YAMLOutputArchive& ar, const script_t& script);
void load(cereal::YAMLInputArchive& ar, preferences_config& preferences);
void save(cereal::YAMLOutputArchive& ar, const preferences_config& preferences);
void load(cereal::YAMLInputArchive& ar, chips_editor_config& config);
void save(cereal::YAMLOutputArchive& ar, const chips_editor_config& config);

namespace chips_editor {

// The hertz of a "frequency" text: a number followed by "Hz", with or without a blank between
// ("1000000 Hz", "2.5e6Hz"). Any other unit, or no number, raises "Did not read appropriate suffix".
double parse_frequency(const std::string& text);

// The board document in the stream; the device documents it names are opened relative to
// `devices_folder` (the working directory when empty) and must lie in it: a name with a ".." part,
// an absolute name, a link that leads out of the folder and a file that is not a regular file
// (a FIFO, a device) are refused. Raises the document's error text.
board_config read_board(std::istream& stream, const std::filesystem::path& devices_folder = {});

// Reads the settings record of the stream into `config`. On an error the keys read before it have
// already been taken over: callers that must not keep half a document read into a copy.
void read_settings(std::istream& stream, chips_editor_config& config);

// The settings document's text. Raises std::runtime_error when the emitter refuses a value.
std::string settings_text(const chips_editor_config& config);

} // namespace chips_editor
