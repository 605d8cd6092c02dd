// Reading the board and device documents into their records, and reading and writing the
// settings record, through the YAML archives.
#include "chips_editor/model/config_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <cereal/types/array.hpp>
#include <cereal/types/vector.hpp>
#include <fmt/format.h>

#include "chips_editor/model/yaml_archive.h"
#include "platform/os/small_file.h"

using cereal::make_nvp;

namespace {

// Enumerated words match by containment: "my_spi_ftdi_bus_v2" holds "spi_ftdi_bus".
bool config_word_in(const std::string& text, const char* word) {
    // Letter case counts here and the word may stand anywhere in the text, so callers that want
    // case ignored upper-case the text first, as the "access" reader does.
    return text.find(word) != std::string::npos;
}

// Works on its own copy, so the caller's text stays as it was. Each char goes through unsigned
// char because std::toupper is undefined for negative values, which bytes above 127 give where
// char is signed.
std::string config_upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Runs the reading, with `prefix` put before any failure's text.
template <class F> void config_prefixed(const char* prefix, F&& read) {
    // Readings nest, and each level puts its prefix in front as the failure passes outwards: a bad
    // field ends as "Register: Register field: ...". The original exception type is lost on the
    // way; callers see a std::runtime_error with the joined text.
    try {
        read();
    } catch (const std::exception& e) {
        throw std::runtime_error(prefix + std::string(e.what()));
    }
}

} // namespace

namespace chips_editor {

// Gives the first register with the address, so of two duplicates the later one is never found,
// and nullptr when there is none. The pointer leads into the vector and dies with its element or
// when the vector reallocates.
const Register* find_register(const std::vector<Register>& registers, uint32_t address) {
    const auto found =
        std::find_if(registers.begin(), registers.end(), [&](const Register& r) { return r.address == address; });
    return found == registers.end() ? nullptr : &*found;
}

// std::as_const picks the const overload; without it this function would call itself for ever.
// Casting the const away again is allowed because the caller's vector is not const.
Register* find_register(std::vector<Register>& registers, uint32_t address) {
    return const_cast<Register*>(find_register(std::as_const(registers), address));
}

double parse_frequency(const std::string& text) {
    // The classic locale keeps "." as the decimal point whatever the program's global locale is.
    // For "2.5e6Hz" the number stops at the "H", giving 2500000, the unit is "Hz" and nothing is
    // left for `rest`. "10 MHz" fails on its unit and "10 Hz x" on the extra word. The sign and
    // size of the number are not looked at here; ftdi_channel_setup() checks them for its own bus.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double hertz = 0;
    std::string unit, rest;
    if (!(in >> hertz) || !(in >> unit) || unit != "Hz" || (in >> rest))
        throw std::runtime_error("Did not read appropriate suffix");
    return hertz;
}

board_config read_board(std::istream& stream, const std::filesystem::path& devices_folder) {
    cereal::YAMLInputArchive ar(stream);
    // The folder has to be set before the reading starts: the device loader takes it from the
    // archive to find each register map.
    ar.setDocumentFolder(devices_folder);
    board_config board;
    ar(board);
    return board;
}

void read_settings(std::istream& stream, chips_editor_config& config) {
    cereal::YAMLInputArchive ar(stream);
    // The record is filled in place, key by key, with no copy in between.
    ar(config);
}

std::string settings_text(const chips_editor_config& config) {
    // The inner block ends the archive before the text is taken, so anything it still writes while
    // being destroyed is in the string. Its state is asked inside the block, while the archive
    // exists.
    std::ostringstream text;
    {
        cereal::YAMLOutputArchive ar(text);
        ar(config);
        if (!ar.good())
            throw std::runtime_error("The settings could not be written as YAML: " + ar.error());
    }
    return text.str();
}

} // namespace chips_editor

void load(cereal::YAMLInputArchive& ar, Register_field& field) {
    // A field has no optional keys. Whether it fits its register cannot be judged here, since the
    // width belongs to the device; config_check_fields() does that once the whole list is read.
    config_prefixed("Register field: ", [&] {
        ar(make_nvp("offset", field.offset), make_nvp("size", field.size), make_nvp("name", field.name),
           make_nvp("description", field.description));
    });
}

void load(cereal::YAMLInputArchive& ar, Register& reg) {
    // Only "address" and "fields" are required. The prefix also covers the field loaders, which
    // run inside the "fields" reading.
    config_prefixed("Register: ", [&] {
        ar(make_nvp("address", reg.address));
        ar.loadOptional("reserved_bits", reg.reserved_bits);
        ar.loadOptional("write_default", reg.write_default);
        std::string access;
        if (ar.loadOptional("access", access)) {
            // "r", "RW", "WR", "RO" are all understood; an empty text allows neither.
            access = config_upper(access);
            // "ro" becomes "RO", which holds an R and no W: readable, not writable. Both flags are
            // assigned, so a given text replaces the defaults entirely; without the key neither is
            // touched.
            reg.readable = config_word_in(access, "R");
            reg.writable = config_word_in(access, "W");
        }
        ar.loadOptional("name", reg.name);
        ar(make_nvp("fields", reg.fields));
    });
}

void load(cereal::YAMLInputArchive& ar, spi_signal& signal) {
    ar(make_nvp("register", signal.reg), make_nvp("offset", signal.offset));
    // Without an option the signal keeps what it had, which for a fresh record is active-high and
    // not forced. With several words in one text the first test below wins:
    // "active_low_force_high" is only active-low.
    std::string option;
    if (!ar.loadOptional("option", option))
        return;
    // One word per signal: it is active-low or forced to a level, not both.
    if (config_word_in(option, "active_low"))
        signal.active_low = true;
    else if (config_word_in(option, "force_low"))
        signal.force = force_level_t::low;
    else if (config_word_in(option, "force_high"))
        signal.force = force_level_t::high;
    else
        throw std::runtime_error(fmt::format("Invalid signal option: {}", option));
}

void load(cereal::YAMLInputArchive& ar, spi_bitbang_bus_full_duplex& bus) {
    // "chip_select" is a list, even for one line, while the other pins are single signals. Each of
    // them goes through the spi_signal loader above, so an invalid option in any pin fails the
    // whole bus.
    ar(make_nvp("chip_select", bus.chip_select), make_nvp("clock", bus.clock), make_nvp("mosi", bus.mosi),
       make_nvp("miso", bus.miso));
}

void load(cereal::YAMLInputArchive& ar, spi_bitbang_bus_half_duplex& bus) {
    ar(make_nvp("chip_select", bus.chip_select), make_nvp("clock", bus.clock), make_nvp("mosi", bus.mosi),
       make_nvp("miso", bus.miso), make_nvp("direction", bus.direction));
}

void load(cereal::YAMLInputArchive& ar, spi_bitbang_bus_mosi_only& bus) {
    ar(make_nvp("chip_select", bus.chip_select), make_nvp("clock", bus.clock), make_nvp("mosi", bus.mosi));
}

void load(cereal::YAMLInputArchive& ar, spi_ftdi_bus& bus) {
    // The numbers are taken as they are. A chip select outside 3 to 7 is refused by
    // ftdi_channel_setup(), and a channel beyond the adapter's count when the device is built, so
    // such a document still loads.
    ar(make_nvp("channel", bus.channel), make_nvp("chip_select", bus.chip_select),
       make_nvp("chip_select_active_low", bus.chip_select_active_low));
}

void load(cereal::YAMLInputArchive& ar, spi_settings& spi) {
    // Read as text first because the value carries its unit; parse_frequency() turns it into
    // hertz.
    std::string frequency;
    ar(make_nvp("frequency", frequency));
    spi.frequency = chips_editor::parse_frequency(frequency);
    ar(make_nvp("mode", spi.mode), make_nvp("lsb_first", spi.lsb_first));
    ar.loadOptional("mesg_mode", spi.mesg_mode);
    // "mesg_csid" becomes a required key once "mesg_mode" is true; otherwise it is not looked for
    // and stays as it was.
    if (spi.mesg_mode)
        ar(make_nvp("mesg_csid", spi.mesg_csid));
}

void load(cereal::YAMLInputArchive& ar, register_access& access) {
    // Each property may be left out. The device loader resets its record first, so a missing
    // "mode" means the std layout.
    ar.loadOptional("addr_size", access.addr_size);
    ar.loadOptional("data_size", access.data_size);
    ar.loadOptional("write_only", access.write_only);
    ar.loadOptional("double_read", access.double_read);
    std::string mode;
    if (!ar.loadOptional("mode", mode))
        return;
    // The order decides for a text that holds more than one of the words: "raw_std" is std.
    if (config_word_in(mode, "std"))
        access.mode = access_mode_t::std;
    else if (config_word_in(mode, "i2c"))
        access.mode = access_mode_t::i2c;
    else if (config_word_in(mode, "raw"))
        access.mode = access_mode_t::raw;
    else
        throw std::runtime_error(fmt::format("Invalid register access mode: {}", mode));
}

void load(cereal::YAMLInputArchive& ar, bit_range& range) {
    ar(make_nvp("offset", range.offset), make_nvp("length", range.length));
}

void load(cereal::YAMLInputArchive& ar, std_commands& commands) {
    // The std layout is the one that names its own data range; for the other two the device loader
    // supplies it.
    ar(make_nvp("write", commands.write), make_nvp("read", commands.read), make_nvp("operation", commands.operation),
       make_nvp("address", commands.address), make_nvp("data", commands.data));
}

void load(cereal::YAMLInputArchive& ar, i2c_commands& commands) {
    ar(make_nvp("write", commands.write), make_nvp("read", commands.read), make_nvp("operation", commands.operation),
       make_nvp("address", commands.address));
}

void load(cereal::YAMLInputArchive& ar, raw_commands& commands) {
    ar(make_nvp("length", commands.length));
}

namespace {

// The device type of a generic entry, with the members its type reads. Returns whether the device
// needs a command layout.
bool config_read_generic_bus(cereal::YAMLInputArchive& ar, qvx_generic_bus& bus) {
    // Read for every generic type, before the type is known, since it does not depend on it.
    ar.loadOptional("clock_divider", bus.clock_divider);
    std::string type;
    ar(make_nvp("device_type", type));
    // The power monitors are tested before "hard_spi", which their names contain.
    static const std::pair<const char*, device_type_t> plain[] = {{"fpga", device_type_t::fpga},
                                                                  {"mpt", device_type_t::mpt},
                                                                  {"dsp", device_type_t::dsp},
                                                                  {"cpld", device_type_t::cpld}};
    static const std::pair<const char*, device_type_t> monitors[] = {
        {"power_monitor_soft_spi", device_type_t::power_monitor_soft_spi},
        {"power_monitor_hard_spi", device_type_t::power_monitor_hard_spi},
        {"power_monitor_hard_i2c", device_type_t::power_monitor_hard_i2c}};
    // These words are tested before all others, so "fpga_hard_spi" is an fpga. Such a device gets
    // the id 0 and no command layout, and its address and data ranges stay zero.
    for (const auto& [word, value] : plain) {
        if (config_word_in(type, word)) {
            bus.device_type = value;
            bus.device_id = 0;
            return false;
        }
    }
    for (const auto& [word, value] : monitors) {
        if (config_word_in(type, word)) {
            bus.device_type = value;
            ar(make_nvp("device_id", bus.device_id));
            return true;
        }
    }
    // The engine's two board registers are required for this type alone; the monitors above need
    // just their id.
    if (config_word_in(type, "hard_spi")) {
        bus.device_type = device_type_t::hard_spi;
        ar(make_nvp("device_id", bus.device_id), make_nvp("spi_ctrl", bus.spi_ctrl),
           make_nvp("spi_xfer", bus.spi_xfer));
        return true;
    }
    throw std::runtime_error(fmt::format("Invalid device type: {}", type));
}

// The pins or channel sit under "spi_bus" and the clock settings under "spi_protocol". The bus is
// returned as the variant, while the settings go straight into the caller's record.
template <class Bus> device_bus_t config_read_spi_bus(cereal::YAMLInputArchive& ar, spi_settings& spi) {
    Bus bus;
    ar(make_nvp("spi_bus", bus));
    ar(make_nvp("spi_protocol", spi));
    return bus;
}

// Whether a register map's name stays in the devices folder: a relative name without a ".." part.
// Documents come from the cloud container: "../../home/x/.ssh/id_rsa" or "/dev/zero" must not
// reach any file of the computer.
bool config_device_name_confined(const std::string& name) {
    // The test is on whole path parts: "maps/a..b.yaml" passes, "maps/../a.yaml" is refused
    // although it would stay in the folder. has_root_path() also catches a bare drive name such as
    // "C:a.yaml" on Windows. Links are not followed here; config_path_within() handles them.
    const std::filesystem::path relative(name);
    return !relative.has_root_path() && std::none_of(relative.begin(), relative.end(),
                                                     [](const std::filesystem::path& part) { return part == ".."; });
}

// Whether `path`, its links followed, lies in `folder` or below it.
bool config_path_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // A path that cannot be resolved counts as outside, so an error leads to a refusal.
    std::error_code ec;
    const auto target = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const auto base =
        std::filesystem::weakly_canonical(folder.empty() ? std::filesystem::current_path(ec) : folder, ec);
    if (ec)
        return false;
    return std::mismatch(base.begin(), base.end(), target.begin(), target.end()).first == base.end();
}

std::runtime_error config_device_refused(const std::string& name, const char* why) {
    return std::runtime_error(fmt::format("Device file {} refused: {}", name, why));
}

// The text of the register map's document, named relative to the entry's document folder (the
// devices folder) and lying in it, links followed. Only a regular file is read: the file is opened
// without waiting, so a FIFO (which would block the reader until a writer comes) or a device is
// refused rather than read.
std::string config_read_device_document(const std::filesystem::path& folder, const std::string& name) {
    if (!config_device_name_confined(name))
        throw config_device_refused(name, "a register map names a file in the devices folder, with no \"..\" and "
                                          "no absolute path");
    // An empty folder leaves the name relative to the working directory, the same base that
    // config_path_within() uses for it.
    const std::filesystem::path path = folder.empty() ? std::filesystem::path(name) : folder / name;
    const auto missing = [&] { return std::runtime_error(fmt::format("Device file {} missing", name)); };
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw missing();
    if (!config_path_within(path, folder))
        throw config_device_refused(name, "it links to a file outside the devices folder");
    os::small_file_t document = os::read_small_file(path, os::file_kind_t::chips_document);
    // The file may have gone since the test above, so absence is handled again. A folder of that
    // name is reported as missing too.
    if (document.status == os::small_file_t::status_t::absent || document.folder)
        throw missing();
    if (!document.read())
        throw config_device_refused(name, document.oversized ? document.why.c_str() : "it is not a regular file");
    // The move is needed: a member of a local object is not moved implicitly on return, and the
    // whole text would be copied.
    return std::move(document.text);
}

// Every field lies inside its register: from bit `offset` to bit offset + size - 1 of a register of
// the device's data_size bits (at most the 32 a register value holds). The views, the scripts and
// the export compute a field's bits and mask from these numbers, and a field outside its register
// ({offset: 2147483647, size: 2}) would overflow them.
void config_check_fields(const chip_device_config& device) {
    // The limit of 32 is applied while the size is still unsigned, so a huge data_size becomes 32
    // and cannot turn negative in the conversion.
    const int64_t width = int64_t(std::min<uint64_t>(device.access.data_size, 32));
    for (const Register& reg : device.registers)
        for (const Register_field& field : reg.fields) {
            // The sum is taken in 64 bits, where two 32-bit numbers cannot overflow. In a 16-bit
            // register, offset 12 with size 4 gives 16 and fits; offset 13 gives 17 and does not.
            if (field.offset >= 0 && field.size >= 1 && int64_t(field.offset) + field.size <= width)
                continue;
            // With a width of 0 the usual text would speak of bits 0 to -1, so it has its own
            // wording.
            const std::string bits = width > 0 ? fmt::format("its bits must lie from bit 0 to bit {}", width - 1)
                                               : std::string("the device's registers have no bits");
            throw std::runtime_error(fmt::format(
                "Register: Register field: the field \"{}\" of register 0x{:X} (offset {}, size {}) does not fit in a "
                "register of {} bits: {}",
                field.name, reg.address, field.offset, field.size, width, bits));
        }
}

} // namespace

void load(cereal::YAMLInputArchive& ar, chip_device_config& device) {
    // Starts from defaults, so optional keys missing from the documents cannot leave values of an
    // earlier reading behind.
    device = chip_device_config{};
    ar(make_nvp("name", device.name));
    std::string bus_type;
    ar(make_nvp("bus_type", bus_type));
    bool needs_commands = true;
    // The generic bus is gathered apart from device.bus because its address and data ranges come
    // from the command layout, which is read only later, from the register map's document.
    qvx_generic_bus generic;
    const bool is_generic = config_word_in(bus_type, "qvx_generic_bus");
    if (is_generic)
        needs_commands = config_read_generic_bus(ar, generic);
    else if (config_word_in(bus_type, "spi_bitbang_bus_full_duplex"))
        device.bus = config_read_spi_bus<spi_bitbang_bus_full_duplex>(ar, device.spi);
    else if (config_word_in(bus_type, "spi_bitbang_bus_half_duplex"))
        device.bus = config_read_spi_bus<spi_bitbang_bus_half_duplex>(ar, device.spi);
    else if (config_word_in(bus_type, "spi_bitbang_bus_mosi_only"))
        device.bus = config_read_spi_bus<spi_bitbang_bus_mosi_only>(ar, device.spi);
    else if (config_word_in(bus_type, "spi_ftdi_bus"))
        device.bus = config_read_spi_bus<spi_ftdi_bus>(ar, device.spi);
    else
        throw std::runtime_error(fmt::format("Invalid bus type: {}", bus_type));

    std::string register_map;
    ar(make_nvp("register_map", register_map));
    std::string text = config_read_device_document(ar.documentFolder(), register_map);
    // The size is taken before the text is moved into the stream, which leaves the string's
    // content unspecified.
    const uint64_t bytes = text.size();
    std::istringstream file(std::move(text));
    cereal::YAMLInputArchive document(file);
    document.setDocumentFolder(ar.documentFolder());
    document.shareBudget(ar, bytes);
    // Has to come before the commands, whose layout depends on the access mode, and before the
    // field check, which needs data_size.
    document(make_nvp("properties", device.access));
    if (needs_commands) {
        switch (device.access.mode) {
        case access_mode_t::std: {
            std_commands commands;
            document(make_nvp("commands", commands));
            device.commands = commands;
            // The ranges are filled in whatever the bus is, but they are used only when the
            // generic bus is stored below; for an SPI device they are dropped.
            generic.address_range = commands.address;
            generic.data_range = commands.data;
            break;
        }
        case access_mode_t::i2c: {
            i2c_commands commands;
            document(make_nvp("commands", commands));
            device.commands = commands;
            generic.address_range = commands.address;
            // This layout has no data range of its own, so the data is taken as 8 bits from bit 0.
            generic.data_range = bit_range{0, 8};
            break;
        }
        case access_mode_t::raw: {
            raw_commands commands;
            document(make_nvp("commands", commands));
            device.commands = commands;
            // A raw word is not divided: with a length of 24, address and data both cover the 24
            // bits from bit 0.
            generic.address_range = bit_range{0, commands.length};
            generic.data_range = bit_range{0, commands.length};
            break;
        }
        }
    }
    // Stored only now, when the ranges are complete; an earlier copy would keep them at zero.
    if (is_generic)
        device.bus = generic;
    // The register list is the member right after the last one read by name, under any key.
    document(device.registers);
    // Runs last, as it needs both the data size and the full register list.
    config_check_fields(device);
}

void load(cereal::YAMLInputArchive& ar, board_config& board) {
    // Each entry of "devices" opens and reads its own register map during this call, so one bad
    // device document fails the whole board.
    ar(make_nvp("version", board.version), make_nvp("devices", board.devices));
    ar.loadOptional("startup", board.startup);
}

void load(cereal::YAMLInputArchive& ar, script_t& script) {
    ar(make_nvp("name", script.name), make_nvp("data", script.data));
}

void save(cereal::YAMLOutputArchive& ar, const script_t& script) {
    ar(make_nvp("name", script.name), make_nvp("data", script.data));
}

void load(cereal::YAMLInputArchive& ar, preferences_config& preferences) {
    // The keys must match those in save() letter for letter, "witdh" included, or settings already
    // written would no longer load.
    ar(make_nvp("witdh", preferences.width), make_nvp("height", preferences.height),
       make_nvp("splitter", preferences.splitter), make_nvp("scripts", preferences.scripts));
}

void save(cereal::YAMLOutputArchive& ar, const preferences_config& preferences) {
    ar(make_nvp("witdh", preferences.width), make_nvp("height", preferences.height),
       make_nvp("splitter", preferences.splitter), make_nvp("scripts", preferences.scripts));
}

void load(cereal::YAMLInputArchive& ar, chips_editor_config& config) {
    // Every key is required, so a document without one of them fails instead of falling back to a
    // default.
    ar(make_nvp("version", config.version), make_nvp("width", config.width), make_nvp("height", config.height),
       make_nvp("console", config.console), make_nvp("preferences", config.preferences));
}

void save(cereal::YAMLOutputArchive& ar, const chips_editor_config& config) {
    // Writes the same keys as the loader reads, so the text of settings_text() can be given back
    // to read_settings().
    ar(make_nvp("version", config.version), make_nvp("width", config.width), make_nvp("height", config.height),
       make_nvp("console", config.console), make_nvp("preferences", config.preferences));
}
