// The board, device and settings records read from small documents written by the test: one
// table of device entries with their device documents (what each reads, or the exact error), the
// board record's own keys, and the settings record's reading and writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <variant>

#include <QTemporaryDir>

#include <sys/stat.h>

#include "chips_editor/model/config_model.h"

namespace {

// A folder holding the device documents of one case.
class DeviceDocuments {
  public:
    // EXPECT rather than ASSERT, because ASSERT returns from the enclosing function and does not
    // compile in a constructor. An invalid folder marks the test failed but construction goes on.
    DeviceDocuments() { EXPECT_TRUE(m_dir.isValid()); }
    std::filesystem::path folder() const { return m_dir.path().toStdString(); }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // read() opens it. A stream creates no folders: a name such as sub/d.yaml needs its folder
    // made first. Writing a name again replaces the earlier text.
    void write(const std::string& name, const std::string& text) const { std::ofstream(folder() / name) << text; }

    // Reads a board whose only device is `entry` (the lines of one device entry, indented by six).
    board_config read(const std::string& entry) const {
        // The entry's first line follows "    - ", which ends at column six, so further lines
        // indented by six become sibling keys of the first. Another indent would change the
        // nesting or make the document invalid. The entry needs no newline at its end, as one is
        // added here.
        std::istringstream in("board:\n  version: 1\n  devices:\n    - " + entry + "\n");
        // The folder is handed over as the place where register_map names are looked up, so an
        // entry naming d.yaml reaches the document stored with write().
        return chips_editor::read_board(in, folder());
    }

  private:
    // Removes the folder and its documents when the object goes out of scope, so a board must be
    // read while this object is alive.
    QTemporaryDir m_dir;
};

// A device document: "properties" with `properties`, then `rest`.
const std::string plain_registers = "registers:\n"
                                    "  - address: 0x1F\n"
                                    "    fields: [{offset: 0, size: 8, name: low, description: the low byte}]\n";

std::string device_document(const std::string& properties, const std::string& rest = plain_registers) {
    return "properties: {" + properties + "}\n" + rest;
}

// The layout places the operation in bits 28 to 31, the address in bits 16 to 23 and the data in
// bits 0 to 15. The ranges differ from one another, so a check on address or data cannot pass with
// the wrong one.
const std::string std_command_layout = "commands:\n  write: 0xA\n  read: 0xB\n  operation: {offset: 28, length: 4}\n"
                                       "  address: {offset: 16, length: 8}\n  data: {offset: 0, length: 16}\n";

// A row either loads or fails, and `check` decides which: when it is set the entry must load and
// `error` is not looked at, when it is null the read must throw exactly `error`. A row that loads
// therefore leaves `error` empty.
struct device_case_t {
    const char* name;
    std::string entry;                                    // the device entry, lines after "- " indented by six
    std::string document;                                 // the device document it names (d.yaml)
    std::function<void(const chip_device_config&)> check; // for an entry that loads
    std::string error;                                    // for one that does not: the exact text
};

// The smallest entry that loads, used by the rows whose subject is the device document. Being an
// fpga on the generic bus, it needs neither spi_bus and spi_protocol nor a command layout.
const std::string generic_fpga = "name: fpga\n      bus_type: qvx_generic_bus\n      device_type: fpga\n"
                                 "      register_map: d.yaml";
// Continuation lines are indented by eight, because spi_entry() puts this text under spi_bus, two
// columns deeper than the entry's own keys. Only chip_select carries an option, so the other pins
// show what a signal without one reads as.
const std::string pins = "chip_select: [{register: 20, offset: 0, option: active_low}]\n"
                         "        clock: {register: 20, offset: 1}\n        mosi: {register: 20, offset: 2}\n"
                         "        miso: {register: 21, offset: 0}";

// `bus` may be a map in braces or block lines; in block form its lines after the first need eight
// spaces of their own. `protocol` is placed inside braces, so further keys are appended with a
// comma, as the mesg_mode rows do.
std::string spi_entry(const std::string& bus_type, const std::string& bus, const std::string& protocol) {
    return "name: pll\n      bus_type: " + bus_type + "\n      spi_bus:\n        " + bus + "\n      spi_protocol: {" +
           protocol + "}\n      register_map: d.yaml";
}

// `more` is pasted between two whole lines, so each line in it brings its own six spaces and its
// newline. Left empty, it adds nothing.
std::string generic_entry(const std::string& type, const std::string& more = "") {
    return "name: chip\n      bus_type: qvx_generic_bus\n      device_type: " + type + "\n" + more +
           "      register_map: d.yaml";
}

// Rows are independent, so their order has no meaning. Failing rows often pass a document that
// would fail later too, such as one with no commands for an SPI device: the expected text then
// also shows that the entry's own error comes first.
std::vector<device_case_t> device_cases() {
    // A valid protocol for rows about something else; it reads as 1e6 hertz, mode 0, most
    // significant bit first.
    const std::string protocol = "frequency: 1000000 Hz, mode: 0, lsb_first: false";
    return {
        {"spi_device_without_commands",
         spi_entry("my_spi_ftdi_bus_v2", "{channel: 1, chip_select: 3, chip_select_active_low: true}",
                   "frequency: 2.5e6Hz, mode: 3, lsb_first: yes"),
         device_document(""), // an SPI device reads a command layout
         nullptr, "YAML Parsing failed - provided NVP (commands) not found"},
        {"ftdi_bus_reads_its_members",
         spi_entry("my_spi_ftdi_bus_v2", "{channel: 1, chip_select: 3, chip_select_active_low: true}",
                   "frequency: 2.5e6Hz, mode: 3, lsb_first: yes"),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) {
             // Position 3 of the variant is the FTDI bus. ASSERT leaves only this lambda, and it
             // keeps the std::get below from throwing on another alternative.
             ASSERT_EQ(d.bus.index(), 3u);
             // The entry's bus_type is "my_spi_ftdi_bus_v2", so the alternative is chosen because
             // the text contains a known bus name, not because it equals one.
             EXPECT_EQ(std::get<spi_ftdi_bus>(d.bus), (spi_ftdi_bus{1, 3, true}));
             // Read from "2.5e6Hz": an exponent is accepted and the space before the unit may be
             // left out.
             EXPECT_DOUBLE_EQ(d.spi.frequency, 2.5e6);
             EXPECT_EQ(d.spi.mode, 3);
             // The document says "yes", which counts as true just as "true" does.
             EXPECT_TRUE(d.spi.lsb_first);
             EXPECT_EQ(std::get<std_commands>(d.commands).write, 0xAu);
             EXPECT_EQ(std::get<std_commands>(d.commands).data, (bit_range{0, 16}));
         },
         ""},
        {"generic_bus_by_containment", generic_entry("fpga") + "", device_document(""),
         [](const chip_device_config& d) {
             ASSERT_EQ(d.bus.index(), 4u);
             // With nothing but device_type: fpga in the entry, the bus equals a
             // default-constructed one. No command layout is read for an fpga, so the address and
             // data ranges keep their defaults as well.
             EXPECT_EQ(std::get<qvx_generic_bus>(d.bus), qvx_generic_bus{});
         },
         ""},
        {"generic_bus_old_word",
         "name: chip\n      bus_type: qvx_generic_bus_old\n      device_type: cpld\n      register_map: d.yaml",
         device_document(""),
         [](const chip_device_config& d) {
             // The bus_type here is "qvx_generic_bus_old", and it selects the same alternative as
             // the plain word.
             ASSERT_EQ(d.bus.index(), 4u);
             EXPECT_EQ(std::get<qvx_generic_bus>(d.bus).device_type, device_type_t::cpld);
             EXPECT_EQ(d.spi, spi_settings{}); // zero for a device on the board's registers
         },
         ""},
        {"power_monitor_hard_spi_is_5_not_7", generic_entry("power_monitor_hard_spi", "      device_id: 2\n"),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) {
             // No index check comes first: std::get throws if the bus is another alternative, and
             // the loop running the table reports that as a failure of this row.
             const auto& bus = std::get<qvx_generic_bus>(d.bus);
             EXPECT_EQ(bus.device_type, device_type_t::power_monitor_hard_spi);
             // Fixes the number behind the enumerator and not only its name, so inserting or
             // reordering enumerators before it fails here.
             EXPECT_EQ(int(bus.device_type), 5);
             EXPECT_EQ(bus.device_id, 2);
             // The entry gives no ranges. They are taken from the command layout in the device
             // document, here address {16, 8} and data {0, 16}, so the device document has to be
             // read before the bus is complete.
             EXPECT_EQ(bus.address_range, (bit_range{16, 8}));
             EXPECT_EQ(bus.data_range, (bit_range{0, 16}));
         },
         ""},
        {"hard_spi_reads_its_registers",
         generic_entry("hard_spi",
                       "      device_id: 1\n      spi_ctrl: 40\n      spi_xfer: 41\n      clock_divider: 3\n"),
         device_document("mode: raw", "commands: {length: 24}\n" + plain_registers),
         [](const chip_device_config& d) {
             const auto& bus = std::get<qvx_generic_bus>(d.bus);
             EXPECT_EQ(bus.device_type, device_type_t::hard_spi);
             // Compared as one tuple, so a failure prints the four numbers together. They are all
             // different, which shows up two keys swapped while reading.
             EXPECT_EQ((std::tuple{bus.device_id, bus.spi_ctrl, bus.spi_xfer, bus.clock_divider}),
                       (std::tuple{1, 40, 41, 3}));
             // Raw commands have no separate address and data parts, so both ranges cover the
             // whole transfer: a length of 24 gives offset 0 and length 24 for each.
             EXPECT_EQ(bus.address_range, (bit_range{0, 24}));
             EXPECT_EQ(bus.data_range, (bit_range{0, 24}));
             EXPECT_EQ(std::get<raw_commands>(d.commands).length, 24u);
         },
         ""},
        {"hard_spi_without_spi_xfer", generic_entry("hard_spi", "      device_id: 1\n      spi_ctrl: 40\n"),
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (spi_xfer) not found"},
        {"i2c_power_monitor_takes_eight_data_bits", generic_entry("power_monitor_hard_i2c", "      device_id: 4\n"),
         device_document("mode: i2c",
                         "commands: {write: 0, read: 1, operation: {offset: 31, length: 1}, address: {offset: 8, "
                         "length: 8}}\n" +
                             plain_registers),
         [](const chip_device_config& d) {
             // The access mode also decides which command layout is read from the document: i2c
             // takes one without a data range, raw takes a single length, and std needs all the
             // keys.
             EXPECT_EQ(d.access.mode, access_mode_t::i2c);
             ASSERT_EQ(d.commands.index(), 1u);
             const auto& bus = std::get<qvx_generic_bus>(d.bus);
             EXPECT_EQ(bus.address_range, (bit_range{8, 8}));
             // An i2c layout names no data range, so the monitor's data range is set to eight bits
             // from bit 0, while the address range still comes from the document as {8, 8}.
             EXPECT_EQ(bus.data_range, (bit_range{0, 8}));
         },
         ""},
        {"soft_spi_monitor_without_device_id", generic_entry("power_monitor_soft_spi"), device_document(""), nullptr,
         "YAML Parsing failed - provided NVP (device_id) not found"},
        {"invalid_device_type", generic_entry("gpu"), device_document(""), nullptr, "Invalid device type: gpu"},
        {"invalid_bus_type", spi_entry("spi_bus", pins, protocol), device_document(""), nullptr,
         "Invalid bus type: spi_bus"},
        {"fpga_reads_no_commands", generic_fpga, device_document("addr_size: 16"),
         [](const chip_device_config& d) {
             EXPECT_EQ(d.access.addr_size, 16u);
             ASSERT_EQ(d.registers.size(), 1u);
             // The document writes the address in hexadecimal: 0x1F is 1 * 16 + 15 = 31.
             EXPECT_EQ(d.registers[0].address, 31u);
             EXPECT_EQ(d.commands, device_commands{}); // nothing read
         },
         ""},
        {"fpga_commands_are_taken_for_the_register_list", generic_fpga,
         device_document("", "commands: {length: 3}\n" + plain_registers), nullptr,
         "Register: YAMLInputArchive internal error: null or empty iterator to object or array!"},
        {"register_list_before_properties", generic_fpga, plain_registers + "properties: {}\n", nullptr,
         "YAML Parsing failed - no more values to read in this node"},
        {"no_register_list", generic_fpga, "properties: {data_size: 16}\n", nullptr,
         "YAML Parsing failed - no more values to read in this node"},
        {"register_list_under_any_key", generic_fpga,
         device_document("", "map:\n  - {address: 1, fields: []}\n  - {address: 2, fields: []}\n"),
         [](const chip_device_config& d) {
             // The list stands under "map" here and still loads: the reader takes whatever member
             // follows "properties" as the register list. That is also why an fpga document with
             // "commands" in that place fails, and why one with nothing after "properties" runs
             // out of values.
             ASSERT_EQ(d.registers.size(), 2u);
             EXPECT_EQ(d.registers[1].address, 2u);
         },
         ""},
        {"properties_defaults", generic_fpga, device_document(""),
         [](const chip_device_config& d) {
             // With "properties: {}" an address has 8 bits and a register 32, and access is in std
             // mode. The field checks further down rely on the 32 when they give no data_size.
             EXPECT_EQ(d.access, (register_access{8, 32, false, false, access_mode_t::std}));
         },
         ""},
        {"properties_all_keys", generic_fpga,
         device_document("addr_size: 7, data_size: 24, write_only: true, double_read: on, mode: raw_mode"),
         [](const chip_device_config& d) {
             // The flags are written as "true" and "on", and the mode as "raw_mode": both
             // spellings of true are taken, and the longer mode word still means raw.
             EXPECT_EQ(d.access, (register_access{7, 24, true, true, access_mode_t::raw}));
         },
         ""},
        {"invalid_access_mode", generic_fpga, device_document("mode: spi"), nullptr,
         "Invalid register access mode: spi"},
        {"i2c_mode_reads_i2c_commands", spi_entry("spi_bitbang_bus_full_duplex", pins, protocol),
         device_document("mode: i2c", "commands: {write: 2, read: 3, operation: {offset: 0, length: 1}, address: "
                                      "{offset: 1, length: 7}}\n" +
                                          plain_registers),
         [](const chip_device_config& d) {
             // Four keys are enough in i2c mode. The same keys in the default std mode are refused
             // for the missing "data", as the next row shows.
             EXPECT_EQ(std::get<i2c_commands>(d.commands), (i2c_commands{2, 3, {0, 1}, {1, 7}}));
         },
         ""},
        {"std_commands_need_data", spi_entry("spi_bitbang_bus_full_duplex", pins, protocol),
         device_document("", "commands: {write: 2, read: 3, operation: {offset: 0, length: 1}, address: {offset: "
                             "1, length: 7}}\n" +
                                 plain_registers),
         nullptr, "YAML Parsing failed - provided NVP (data) not found"},
        {"full_duplex_pins", spi_entry("spi_bitbang_bus_full_duplex", pins, protocol),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) {
             const auto& bus = std::get<spi_bitbang_bus_full_duplex>(d.bus);
             ASSERT_EQ(bus.chip_select.size(), 1u);
             // A signal compares as register, offset, active-low flag and optional forced level.
             // The option active_low sets the flag and leaves the forced level empty.
             EXPECT_EQ(bus.chip_select[0], (spi_signal{20, 0, true, std::nullopt}));
             // No option was given, so the flag is false and no level is forced.
             EXPECT_EQ(bus.clock, (spi_signal{20, 1, false, std::nullopt}));
             EXPECT_EQ(bus.miso, (spi_signal{21, 0, false, std::nullopt}));
             EXPECT_DOUBLE_EQ(d.spi.frequency, 1e6);
         },
         ""},
        {"half_duplex_needs_direction", spi_entry("spi_bitbang_bus_half_duplex", pins, protocol),
         device_document("", std_command_layout + plain_registers), nullptr,
         "YAML Parsing failed - provided NVP (direction) not found"},
        {"half_duplex_with_direction",
         spi_entry("spi_bitbang_bus_half_duplex", pins + "\n        direction: {register: 22, offset: 5}", protocol),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) {
             // The direction pin is needed only by the half-duplex bus; the row before this one
             // leaves it out and is refused. The empty braces stand for no forced level.
             EXPECT_EQ(std::get<spi_bitbang_bus_half_duplex>(d.bus).direction, (spi_signal{22, 5, false, {}}));
         },
         ""},
        {"mosi_only_needs_no_miso",
         spi_entry("spi_bitbang_bus_mosi_only",
                   "chip_select: []\n        clock: {register: 1, offset: 1}\n        mosi: {register: 1, offset: 2}",
                   protocol),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) {
             // Position 2 of the variant is the bus without a miso pin. The entry names no miso at
             // all, and that is not an error for this type.
             ASSERT_EQ(d.bus.index(), 2u);
             // An empty list is accepted: a bus may have no chip select, so code using the pins
             // must not count on a first element.
             EXPECT_TRUE(std::get<spi_bitbang_bus_mosi_only>(d.bus).chip_select.empty());
         },
         ""},
        {"force_high_option",
         spi_entry("spi_bitbang_bus_mosi_only",
                   "chip_select: [{register: 3, offset: 4, option: force_high}, {register: 3, offset: 5, option: "
                   "force_low}]\n        clock: {register: 1, offset: 1}\n        mosi: {register: 1, offset: 2}",
                   protocol),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) {
             const auto& cs = std::get<spi_bitbang_bus_mosi_only>(d.bus).chip_select;
             ASSERT_EQ(cs.size(), 2u);
             // Forcing a level and being active low are separate: force_high fills the optional
             // level and leaves the flag false.
             EXPECT_EQ(cs[0], (spi_signal{3, 4, false, force_level_t::high}));
             EXPECT_EQ(cs[1], (spi_signal{3, 5, false, force_level_t::low}));
         },
         ""},
        {"inverted_option",
         spi_entry("spi_bitbang_bus_full_duplex",
                   "chip_select: [{register: 3, offset: 4, option: inverted}]\n        clock: {register: 1, "
                   "offset: 1}\n        mosi: {register: 1, offset: 2}\n        miso: {register: 1, offset: 3}",
                   protocol),
         device_document(""), nullptr, "Invalid signal option: inverted"},
        {"signal_without_offset",
         spi_entry("spi_bitbang_bus_full_duplex",
                   "chip_select: []\n        clock: {register: 1}\n        mosi: {register: 1, offset: 2}\n"
                   "        miso: {register: 1, offset: 3}",
                   protocol),
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (offset) not found"},
        {"frequency_in_megahertz",
         spi_entry("spi_bitbang_bus_full_duplex", pins, "frequency: 10 MHz, mode: 0, lsb_first: false"),
         device_document(""), nullptr, "Did not read appropriate suffix"},
        {"frequency_in_hertz",
         spi_entry("spi_bitbang_bus_full_duplex", pins, "frequency: 10000000 Hz, mode: 0, lsb_first: false"),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) { EXPECT_EQ(d.spi.frequency, 1e7); }, ""},
        {"mesg_mode_false_without_csid",
         spi_entry("spi_bitbang_bus_full_duplex", pins, protocol + ", mesg_mode: false"),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) {
             // With mesg_mode false the key mesg_csid is not asked for and its member stays 0.
             // With true it becomes required, as the next two rows show.
             EXPECT_FALSE(d.spi.mesg_mode);
             EXPECT_EQ(d.spi.mesg_csid, 0);
         },
         ""},
        {"mesg_mode_true_without_csid", spi_entry("spi_bitbang_bus_full_duplex", pins, protocol + ", mesg_mode: true"),
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (mesg_csid) not found"},
        {"mesg_mode_true_with_csid",
         spi_entry("spi_bitbang_bus_full_duplex", pins, protocol + ", mesg_mode: true, mesg_csid: 2"),
         device_document("", std_command_layout + plain_registers),
         [](const chip_device_config& d) { EXPECT_EQ(d.spi.mesg_csid, 2); }, ""},
        {"missing_device_document",
         "name: x\n      bus_type: qvx_generic_bus\n      device_type: dsp\n"
         "      register_map: absent.yaml",
         device_document(""), nullptr, "Device file absent.yaml missing"},
        {"device_document_that_is_a_folder",
         "name: x\n      bus_type: qvx_generic_bus\n      device_type: dsp\n      register_map: .", device_document(""),
         nullptr, "Device file . missing"},
        {"entry_without_name", "bus_type: qvx_generic_bus\n      device_type: dsp\n      register_map: d.yaml",
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (name) not found"},
        {"access_w_is_write_only", generic_fpga,
         device_document("", "registers:\n  - {address: 1, access: w, fields: []}\n  - {address: 2, fields: []}\n"
                             "  - {address: 3, access: RO, fields: []}\n  - {address: 4, access: '', fields: []}\n"
                             "  - {address: 5, access: wr, fields: []}\n"),
         [](const chip_device_config& d) {
             // Checked first because the loop below indexes exactly five registers.
             ASSERT_EQ(d.registers.size(), 5u);
             // Each pair is {readable, writable}, in the order of the document: "w" gives write
             // only, a missing key both, "RO" read only, an empty text neither, and "wr" both. So
             // a missing key and an empty one differ, the order of the letters does not matter,
             // and a capital R counts as well.
             const std::pair<bool, bool> expected[] = {
                 {false, true}, {true, true}, {true, false}, {false, false}, {true, true}};
             for (size_t i = 0; i < 5; ++i)
                 EXPECT_EQ(std::pair(d.registers[i].readable, d.registers[i].writable), expected[i]) << i;
         },
         ""},
        {"register_optional_keys", generic_fpga,
         device_document("", "registers:\n  - address: 0x10\n    reserved_bits: 0xF0\n    write_default: 0xA0\n"
                             "    name: control\n    fields: [{offset: 4, size: 4, name: top, description: ''}]\n"),
         [](const chip_device_config& d) {
             // Filled member by member, so whatever the document leaves out keeps the default the
             // record itself has.
             Register expected;
             expected.address = 16;
             expected.reserved_bits = 0xF0;
             expected.write_default = 0xA0;
             expected.name = "control";
             expected.fields = {{4, 4, "top", ""}};
             ASSERT_EQ(d.registers.size(), 1u);
             EXPECT_EQ(d.registers[0], expected);
             // Equality of registers leaves the current value out, so it is checked separately: it
             // starts at 0, and the write_default of 0xA0 is not copied into it.
             EXPECT_EQ(d.registers[0].value, 0u);
         },
         ""},
        {"address_hex_and_decimal_are_the_same", generic_fpga,
         device_document("", "registers:\n  - {address: 0x1F, fields: []}\n  - {address: 31, fields: []}\n"),
         [](const chip_device_config& d) {
             ASSERT_EQ(d.registers.size(), 2u);
             // The whole records compare equal, so nothing remembers whether the address was
             // written as 0x1F or as 31.
             EXPECT_EQ(d.registers[0], d.registers[1]);
         },
         ""},
        {"negative_address", generic_fpga, device_document("", "registers:\n  - {address: -1, fields: []}\n"), nullptr,
         "Register: yaml-cpp: error at line 3, column 15: bad conversion"},
        {"malformed_write_default", generic_fpga,
         device_document("", "registers:\n  - {address: 1, write_default: 0x1G, fields: []}\n"), nullptr,
         "Register: yaml-cpp: error at line 3, column 33: bad conversion"},
        {"field_without_size", generic_fpga,
         device_document("", "registers:\n  - address: 1\n    fields: [{offset: 0, name: a, description: b}]\n"),
         nullptr, "Register: Register field: YAML Parsing failed - provided NVP (size) not found"},
        {"register_without_fields", generic_fpga, device_document("", "registers:\n  - {address: 1}\n"), nullptr,
         "Register: YAML Parsing failed - provided NVP (fields) not found"},
        {"entry_without_register_map", "name: x\n      bus_type: qvx_generic_bus\n      device_type: dsp",
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (register_map) not found"},
        {"entry_without_bus_type", "name: x\n      register_map: d.yaml", device_document(""), nullptr,
         "YAML Parsing failed - provided NVP (bus_type) not found"},
        {"generic_entry_without_device_type", "name: x\n      bus_type: qvx_generic_bus\n      register_map: d.yaml",
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (device_type) not found"},
        {"spi_entry_without_spi_bus",
         "name: x\n      bus_type: spi_ftdi_bus\n      spi_protocol: {" + protocol + "}\n      register_map: d.yaml",
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (spi_bus) not found"},
        {"spi_entry_without_spi_protocol",
         "name: x\n      bus_type: spi_ftdi_bus\n      spi_bus: {channel: 0, chip_select: 0, chip_select_active_low: "
         "false}\n      register_map: d.yaml",
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (spi_protocol) not found"},
        {"ftdi_bus_without_active_low", spi_entry("spi_ftdi_bus", "{channel: 0, chip_select: 1}", protocol),
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (chip_select_active_low) not found"},
        {"signal_without_register",
         spi_entry("spi_bitbang_bus_mosi_only",
                   "chip_select: [{offset: 1}]\n        clock: {register: 1, offset: 1}\n        mosi: {register: 1, "
                   "offset: 2}",
                   protocol),
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (register) not found"},
        {"protocol_without_lsb_first", spi_entry("spi_bitbang_bus_full_duplex", pins, "frequency: 1 Hz, mode: 0"),
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (lsb_first) not found"},
        {"protocol_without_frequency", spi_entry("spi_bitbang_bus_full_duplex", pins, "mode: 0, lsb_first: false"),
         device_document(""), nullptr, "YAML Parsing failed - provided NVP (frequency) not found"},
        {"command_range_without_length", spi_entry("spi_bitbang_bus_full_duplex", pins, protocol),
         device_document("", "commands: {write: 2, read: 3, operation: {offset: 0}, address: {offset: 1, length: 7}, "
                             "data: {offset: 8, length: 8}}\n" +
                                 plain_registers),
         nullptr, "YAML Parsing failed - provided NVP (length) not found"},
        {"raw_commands_without_length", spi_entry("spi_bitbang_bus_full_duplex", pins, protocol),
         device_document("mode: raw", "commands: {size: 3}\n" + plain_registers), nullptr,
         "YAML Parsing failed - provided NVP (length) not found"},
        {"field_without_description", generic_fpga,
         device_document("", "registers:\n  - {address: 1, fields: [{offset: 0, size: 1, name: a}]}\n"), nullptr,
         "Register: Register field: YAML Parsing failed - provided NVP (description) not found"},
        {"malformed_device_document", generic_fpga, "properties: {addr_size: 8\nregisters: []\n", nullptr,
         "yaml-cpp: error at line 2, column 10: end of map flow not found"},
    };
}

// Each row gets its own folder, so no document is left over for the next one. The document is
// written as d.yaml even when the entry names another file, which lets the rows for a missing file
// show that the name itself is what counts.
TEST(ChipsConfigModel, DeviceEntriesAndTheirDocuments) {
    for (const auto& c : device_cases()) {
        // Adds the row's name to any failure in this round, including those raised inside the
        // row's lambda.
        SCOPED_TRACE(c.name);
        DeviceDocuments docs;
        docs.write("d.yaml", c.document);
        // The check runs inside the try as well, so an exception thrown by the check itself, such
        // as std::get on the wrong bus, is reported against the row and does not end the loop.
        try {
            const board_config board = docs.read(c.entry);
            // Unlike an ASSERT inside a row's lambda, this one leaves the whole test and skips the
            // remaining rows. It guards the access to the first device.
            ASSERT_EQ(board.devices.size(), 1u);
            if (c.check)
                c.check(board.devices[0]);
            else
                ADD_FAILURE() << "loaded, expected: " << c.error;
        } catch (const std::exception& e) {
            // Reached for a row that should have loaded: the failure shows the exception's text,
            // which would otherwise be lost.
            EXPECT_FALSE(c.check) << "failed: " << e.what();
            if (!c.check) {
                // The whole text is compared, including the prefixes "Register: " and "Register
                // field: " that tell how deep in the document the error arose. A change of wording
                // in the reader has to be made in the table too.
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
}

// A field lies inside its register, from bit 0 to bit data_size - 1 (at most 31): one that does not
// fit, its offset or size out of range or its bits past the register's, is refused as the document
// is read, in words naming the field, its register, its numbers and the register's bits.
TEST(ChipsConfigModel, FieldsThatDoNotFitTheirRegisterAreRefused) {
    // The rule is offset >= 0, size >= 1 and offset + size <= the register's bits, where the bits
    // are data_size but at most 32. With 16 bits, offset 15 and size 1 ends at bit 15 and fits;
    // size 2 would need bit 16 and is refused. With data_size 64 a field at bit 32 is still
    // refused, and with 0 none can fit.
    const struct {
        const char* properties;
        // Wide enough to build the rows without overflow. Offset 2147483647 with size 2 adds up to
        // more than a signed 32-bit number holds: a check adding the two in that width could wrap
        // to a negative sum and let the field through.
        int64_t offset, size;
        const char* error; // null: it fits
    } cases[] = {
        {"data_size: 16", 0, 16, nullptr},
        {"data_size: 16", 15, 1, nullptr},
        {"data_size: 16", 8, 4, nullptr},
        {"", 31, 1, nullptr},
        {"", 0, 32, nullptr},
        {"data_size: 64", 0, 32, nullptr},
        {"data_size: 16", 2147483647, 2,
         "the field \"f\" of register 0x12 (offset 2147483647, size 2) does not fit in a register of 16 bits: its "
         "bits must lie from bit 0 to bit 15"},
        {"data_size: 16", 15, 2,
         "the field \"f\" of register 0x12 (offset 15, size 2) does not fit in a register of 16 bits: its bits must "
         "lie from bit 0 to bit 15"},
        {"data_size: 16", 16, 1, "(offset 16, size 1) does not fit in a register of 16 bits"},
        {"data_size: 16", 0, 17, "(offset 0, size 17) does not fit in a register of 16 bits"},
        {"", 0, 33, "(offset 0, size 33) does not fit in a register of 32 bits"},
        {"", 1, 2147483647, "(offset 1, size 2147483647) does not fit in a register of 32 bits"},
        {"data_size: 64", 32, 1, "(offset 32, size 1) does not fit in a register of 32 bits"},
        {"", -1, 2, "(offset -1, size 2) does not fit in a register of 32 bits"},
        {"", 4, 0, "(offset 4, size 0) does not fit in a register of 32 bits"},
        {"", 4, -3, "(offset 4, size -3) does not fit in a register of 32 bits"},
        {"data_size: 0", 0, 1,
         "(offset 0, size 1) does not fit in a register of 0 bits: the device's registers have no bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.properties) + " " + std::to_string(c.offset) + " " + std::to_string(c.size));
        DeviceDocuments docs;
        // A register 0x11 and a valid field "e" come before the field under test, so a message
        // that names the first register or the first field, and not the one at fault, does not
        // match.
        docs.write("d.yaml",
                   device_document(c.properties, "registers:\n  - {address: 0x11, fields: []}\n"
                                                 "  - address: 0x12\n    fields:\n"
                                                 "      - {offset: 0, size: 1, name: e, description: ''}\n"
                                                 "      - {offset: " +
                                                     std::to_string(c.offset) + ", size: " + std::to_string(c.size) +
                                                     ", name: f, description: ''}\n"));
        try {
            const board_config board = docs.read(generic_fpga);
            // Getting here means the document was read, which is right only for rows without an
            // error text.
            EXPECT_EQ(c.error, nullptr) << "read";
            ASSERT_EQ(board.devices.size(), 1u);
            ASSERT_EQ(board.devices[0].registers.size(), 2u);
            // at() throws if the second field is missing; the handler below then reports it,
            // because this row expects no error.
            EXPECT_EQ(board.devices[0].registers[1].fields.at(1).offset, c.offset);
        } catch (const std::exception& e) {
            // ASSERT is needed: the search below would otherwise be given a null pointer. It also
            // reports a field that should fit but was refused.
            ASSERT_NE(c.error, nullptr) << e.what();
            const std::string text = e.what();
            // rfind with position 0 can match only at the start, so this tests a prefix. The two
            // leading words are added by the levels the error passes through, register and field.
            EXPECT_EQ(text.rfind("Register: Register field: the field \"", 0), 0u) << text;
            // A search and not a comparison, because most rows give only the part of the message
            // that differs: the numbers and the register's bits.
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
        }
    }
}

// A register map names a regular file in the devices folder: a name leading out of it (a ".."
// part, an absolute name, a link to a file elsewhere) is refused with its reason, and so is a
// FIFO or a device, which must not block the reader. Names within the folder load.
TEST(ChipsConfigModel, RegisterMapsStayInTheDevicesFolderAndAreRegularFiles) {
    DeviceDocuments docs;
    // A second temporary folder, made beside the first one. The row starting with "../" reaches it
    // by its last path part, so that file really exists and the refusal cannot be mistaken for a
    // missing file.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const std::filesystem::path outside = elsewhere.path().toStdString();
    const std::string document = device_document("");
    // The same valid document is stored in each place, inside and outside, so a row can fail only
    // because of its name or the kind of file.
    docs.write("d.yaml", document);
    // Must come before the next write, which would otherwise fail without a word, as a stream does
    // not create folders.
    std::filesystem::create_directories(docs.folder() / "sub");
    docs.write("sub/d.yaml", document);
    std::ofstream(outside / "d.yaml") << document;
    // Nobody writes to this FIFO, so opening it for reading in the usual way would wait forever.
    // The kind of file has to be found out before it is opened, or this test hangs instead of
    // failing.
    ASSERT_EQ(mkfifo((docs.folder() / "fifo.yaml").c_str(), 0600), 0);
    // A link is judged by where it leads: this one ends at a file within the folder and loads,
    // while the next two lead out of it.
    std::filesystem::create_symlink(docs.folder() / "d.yaml", docs.folder() / "link.yaml");
    std::filesystem::create_symlink(outside / "d.yaml", docs.folder() / "out.yaml");
    // Reading this device never reaches an end. It is reported as a link out of the folder, so the
    // place is checked before the kind of file.
    std::filesystem::create_symlink("/dev/zero", docs.folder() / "zero.yaml");

    // Names are refused by their form, before looking at what they lead to: "sub/../d.yaml" and
    // the absolute path of the folder's own d.yaml both end at a good file inside the folder and
    // still get this text.
    const std::string outside_folder =
        "refused: a register map names a file in the devices folder, with no \"..\" and no absolute path";
    const std::string links_out = "refused: it links to a file outside the devices folder";
    // A folder such as "sub" counts as missing, while a FIFO is refused as not regular.
    const struct {
        std::string register_map;
        std::string error; // empty: loads
    } cases[] = {
        {"d.yaml", ""},
        {"sub/d.yaml", ""},
        {"./sub/d.yaml", ""},
        {"link.yaml", ""},
        {"../" + elsewhere.path().split('/').last().toStdString() + "/d.yaml", outside_folder},
        {"sub/../d.yaml", outside_folder},
        {"..", outside_folder},
        {(outside / "d.yaml").string(), outside_folder},
        {(docs.folder() / "d.yaml").string(), outside_folder},
        {"/etc/hostname", outside_folder},
        {"out.yaml", links_out},
        {"zero.yaml", links_out},
        {"fifo.yaml", "refused: it is not a regular file"},
        {"absent.yaml", "missing"},
        {"sub", "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.register_map);
        try {
            // The name is put in quotes, so the document's parser takes it as one text whatever
            // characters the temporary path has.
            const board_config board =
                docs.read("name: x\n      bus_type: qvx_generic_bus\n      device_type: fpga\n      register_map: \"" +
                          c.register_map + "\"");
            EXPECT_TRUE(c.error.empty()) << "loaded";
            ASSERT_EQ(board.devices.size(), 1u);
            EXPECT_EQ(board.devices[0].registers.size(), 1u);
        } catch (const std::exception& e) {
            // The message repeats the name as the board wrote it, not the resolved path. For a row
            // that should load, the expected text ends after the name, so any exception fails here
            // and shows its message.
            EXPECT_EQ(e.what(), "Device file " + c.register_map + " " + c.error);
        }
    }
}

TEST(ChipsConfigModel, ABoardNamingOneLargeDeviceDocumentManyTimesIsStoppedByTheBudget) {
    // 200 entries through an alias, each naming a device document whose 200 registers (aliases of
    // one) have 200 fields each (aliases of one): 8 million fields from 4 kilobytes.
    DeviceDocuments docs;
    // &f and &r name the first field and the first register, so that *f and *r can repeat them.
    // With the 200 repeats added below, each list has 201 elements: 201 * 201 = 40,401 fields in
    // each reading of the document.
    std::string device = "properties: {}\nregisters:\n  - &r {address: 1, fields: [&f {offset: 0, size: 1, name: a, "
                         "description: b}";
    for (int i = 0; i < 200; ++i)
        device += ", *f";
    device += "]}\n";
    for (int i = 0; i < 200; ++i)
        device += "  - *r\n";
    docs.write("d.yaml", device);
    // The entry named &d is repeated 200 times below, so the same device document is asked for 201
    // times in one board.
    std::string board = "board:\n  version: 1\n  devices:\n    - &d {name: x, bus_type: qvx_generic_bus, device_type: "
                        "fpga, register_map: d.yaml}\n";
    for (int i = 0; i < 200; ++i)
        board += "    - *d\n";
    std::istringstream in(board);
    try {
        chips_editor::read_board(in, docs.folder());
        // FAIL leaves the test at once, so the second half is not run when the first is read
        // whole.
        FAIL() << "read whole";
    } catch (const std::exception& e) {
        // Searched for and not compared, since errors raised while registers are being read can
        // carry prefixes such as "Register: " in front of this text.
        EXPECT_NE(std::string(e.what()).find("YAML Parsing failed - the documents hold more than 1000000 values"),
                  std::string::npos)
            << e.what();
    }

    // No aliases inside, but a large device document parsed again for every entry naming it.
    docs.write("d.yaml", "# " + std::string(400000, 'x') + "\nproperties: {}\nregisters: []\n");
    // A new stream, as the first one has already been read. The document now holds an empty
    // register list and a comment of 400,000 characters, which contains no values. To be stopped
    // with the same text, the size of a document must count against the budget each time it is
    // parsed: 201 readings come to about 80 million characters.
    std::istringstream again(board);
    try {
        chips_editor::read_board(again, docs.folder());
        FAIL() << "read whole";
    } catch (const std::exception& e) {
        // Compared exactly, because here the limit is reached outside the reading of any register
        // and no prefix is added.
        EXPECT_STREQ(e.what(), "YAML Parsing failed - the documents hold more than 1000000 values");
    }
}

// The accepted form is a number followed by "Hz", with spaces allowed before, between and after.
// There are no multiples, so a frequency in megahertz has to be written out: 10 MHz as 10000000
// Hz.
TEST(ChipsConfigModel, FrequencyTexts) {
    const std::pair<const char*, double> good[] = {
        {"1000000 Hz", 1e6}, {"2.5e6Hz", 2.5e6}, {"10000000 Hz", 1e7}, {" 5 Hz ", 5}, {"0.5Hz", 0.5}};
    // Exact comparison of doubles is sound here, since each of the expected numbers can be held by
    // a double without rounding.
    for (const auto& [text, hertz] : good)
        EXPECT_EQ(chips_editor::parse_frequency(text), hertz) << text;
    // The unit is matched with its capital H and small z and nothing may follow it. A missing
    // number, a word in its place and 1e999, which is too large for a double, give the same
    // message as a wrong unit.
    for (const char* text :
         {"10 MHz", "10 kHz", "10 hz", "10 HZ", "10", "Hz", "", "ten Hz", "10 Hz extra", "10Hzz", "1e999 Hz"}) {
        try {
            chips_editor::parse_frequency(text);
            ADD_FAILURE() << "read " << '"' << text << '"';
        } catch (const std::runtime_error& e) {
            // Only std::runtime_error is caught. The std::invalid_argument and std::out_of_range
            // of the standard number conversions are logic errors, so letting one of them out of
            // parse_frequency would end the test as a failure.
            EXPECT_STREQ(e.what(), "Did not read appropriate suffix") << text;
        }
    }
}

TEST(ChipsConfigModel, BoardRecordKeys) {
    DeviceDocuments docs;
    docs.write("d.yaml", device_document(""));
    // A complete list element with its newline, so joining it twice gives a board with two
    // devices.
    const std::string device = "    - {name: a, bus_type: qvx_generic_bus, device_type: fpga, register_map: d.yaml}\n";
    struct case_t {
        const char* name;
        std::string text;
        std::string error;
    };
    const case_t failures[] = {
        {"no_version", "b:\n  devices:\n" + device, "YAML Parsing failed - provided NVP (version) not found"},
        {"no_devices", "b:\n  version: 1\n", "YAML Parsing failed - provided NVP (devices) not found"},
        {"bad_version", "b:\n  version: one\n  devices: []\n", "yaml-cpp: error at line 2, column 12: bad conversion"},
        {"startup_without_data", "b:\n  version: 1\n  devices: []\n  startup: {name: init}\n",
         "YAML Parsing failed - provided NVP (data) not found"},
        {"empty_document", "", "YAMLInputArchive internal error: null or empty iterator to object or array!"},
    };
    for (const auto& c : failures) {
        std::istringstream in(c.text);
        try {
            chips_editor::read_board(in, docs.folder());
            // Does not leave the loop, so the remaining rows are still tried.
            ADD_FAILURE() << c.name << " loaded";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.name;
        }
    }

    // The root key may be any word; the record is taken from the root's first member. The two
    // devices are identical, name included, and both are kept.
    std::istringstream without_startup("any_key:\n  version: 3\n  devices:\n" + device + device);
    const board_config board = chips_editor::read_board(without_startup, docs.folder());
    EXPECT_EQ(board.version, 3);
    EXPECT_EQ(board.devices.size(), 2u);
    // Without a startup key the script stays as a default-constructed one, which is how a board
    // with no startup script is recognised.
    EXPECT_EQ(board.startup, script_t{});

    // Startup stands before version here, so the keys are found by name and not by their order.
    // The doubled backslash leaves \n in the document, which its double quotes turn into a line
    // break; that is why the expected script ends in a real newline.
    std::istringstream with_startup("b:\n  startup: {name: init, data: \"write fpga 0x10 0x1\\n\"}\n  version: 1\n"
                                    "  devices: []\n");
    EXPECT_EQ(chips_editor::read_board(with_startup, docs.folder()).startup,
              (script_t{"init", "write fpga 0x10 0x1\n"}));
}

// Several registers may share an address. The search returns a pointer to the first in list order,
// and null when there is none, so callers have to test the result.
TEST(ChipsConfigModel, FindRegisterTakesTheFirstWithTheAddress) {
    std::vector<Register> registers(3);
    registers[0].address = 5;
    registers[1].address = 7;
    registers[1].name = "first";
    registers[2].address = 7;
    registers[2].name = "second";
    // ASSERT because the next line uses the pointer.
    ASSERT_NE(chips_editor::find_register(registers, 7), nullptr);
    EXPECT_EQ(chips_editor::find_register(registers, 7)->name, "first");
    EXPECT_EQ(chips_editor::find_register(registers, 6), nullptr);
    // Equality ignores the current value; order is by address.
    Register a = registers[0], b = registers[0];
    // Changes only the current value, so two registers with different readings but the same
    // description still compare equal. Code that needs to notice a changed value must compare it
    // separately.
    b.value = 99;
    EXPECT_EQ(a, b);
    EXPECT_LT(registers[0], registers[1]);
}

// --- Settings record ---------------------------------------------------------------------------

const char* const settings_document = "value0:\n  version: 2\n  width: 800\n  height: 600\n  console: true\n"
                                      "  preferences:\n    witdh: 300\n    height: 200\n"
                                      "    splitter: {value0: 100, value1: 150}\n"
                                      "    scripts:\n      - {name: b, data: \"read fpga 1\"}\n"
                                      "      - {name: a, data: ''}\n";

// The scalar values in the document differ from the defaults of the record, for example 800
// against 640, so a key that was skipped cannot pass unnoticed.
TEST(ChipsSettingsRecord, ReadsEveryKey) {
    std::istringstream in(settings_document);
    chips_editor_config config;
    chips_editor::read_settings(in, config);
    EXPECT_EQ(config.version, 2);
    EXPECT_EQ(config.width, 800);
    EXPECT_EQ(config.height, 600);
    EXPECT_TRUE(config.console);
    // The document's key is "witdh" while the member is width. Reading and writing both use that
    // spelling, and the key is required, so changing it on one side would make stored settings
    // fail to load.
    EXPECT_EQ(config.preferences.width, 300);
    EXPECT_EQ(config.preferences.height, 200);
    EXPECT_EQ(config.preferences.splitter, (std::array<int32_t, 2>{100, 150}));
    // Scripts keep the order of the document, b before a, and an empty text is valid as a script's
    // data.
    EXPECT_EQ(config.preferences.scripts, (std::vector<script_t>{{"b", "read fpga 1"}, {"a", ""}}));
}

TEST(ChipsSettingsRecord, DefaultsBeforeAnyDocument) {
    // Declaring it const without an initialiser compiles only because the record supplies its own
    // defaults; a new member without one would break this line. These values also remain when
    // reading stops early.
    const chips_editor_config config;
    EXPECT_EQ((std::tuple{config.version, config.width, config.height, config.console}),
              (std::tuple{0, 640, 480, false}));
    EXPECT_EQ((std::tuple{config.preferences.width, config.preferences.height}), (std::tuple{640, 480}));
    // The two parts add up to the default width: 320 + 320 = 640.
    EXPECT_EQ(config.preferences.splitter, (std::array<int32_t, 2>{320, 320}));
    EXPECT_TRUE(config.preferences.scripts.empty());
}

TEST(ChipsSettingsRecord, TheFirstRootMemberCountsWhateverItsKey) {
    std::string text = settings_document;
    // Replaces the root key alone, the first six characters. The other value0, under splitter,
    // stays.
    text.replace(0, 6, "editor");
    std::istringstream in(text);
    chips_editor_config config;
    chips_editor::read_settings(in, config);
    EXPECT_EQ(config.width, 800);
}

TEST(ChipsSettingsRecord, TheSplitterIsReadByPosition) {
    std::string text = settings_document;
    // 26 is the length of the text searched for, so the whole braces are exchanged. If the
    // document were changed and the text not found, replace() would throw and fail the test.
    text.replace(text.find("{value0: 100, value1: 150}"), 26, "{left: 11, right: 12}");
    std::istringstream in(text);
    chips_editor_config config;
    chips_editor::read_settings(in, config);
    EXPECT_EQ(config.preferences.splitter, (std::array<int32_t, 2>{11, 12}));
}

// The record is filled in place and not put back on failure. A caller that wants to keep its old
// settings when reading fails must read into a separate record and copy it afterwards.
TEST(ChipsSettingsRecord, AMissingKeyFailsAfterTheKeysBeforeItWereTakenOver) {
    std::string text = settings_document;
    // The 16 characters are the whole line with its indent and newline, so the rest of the
    // document stays well formed.
    text.erase(text.find("  console: true\n"), 16);
    std::istringstream in(text);
    chips_editor_config config;
    try {
        chips_editor::read_settings(in, config);
        FAIL() << "read without console";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "YAML Parsing failed - provided NVP (console) not found");
    }
    // These three are read before console, so they hold the document's values and no longer the
    // defaults 0, 640 and 480.
    EXPECT_EQ((std::tuple{config.version, config.width, config.height}), (std::tuple{2, 800, 600}));
    EXPECT_FALSE(config.console);
    // Preferences come after the missing key and were not reached, although the document contains
    // them.
    EXPECT_EQ(config.preferences, preferences_config{});
}

// A key has to match in full: "width_renamed" is not accepted for "width". The missing key is
// named in the message in the same way whether it stands at the top or inside preferences.
TEST(ChipsSettingsRecord, EveryKeyIsRequired) {
    for (const char* key : {"version", "width", "height", "console", "preferences", "witdh", "splitter", "scripts"}) {
        std::string text = settings_document;
        const auto at = text.find(std::string(key) + ":");
        // Guards the replacement below, which would throw if the key were not in the document.
        ASSERT_NE(at, std::string::npos) << key;
        // Only the first occurrence is renamed, so "height" tests the window's own height and
        // leaves the one inside preferences alone.
        text.replace(at, std::strlen(key), std::string(key) + "_renamed");
        std::istringstream in(text);
        chips_editor_config config;
        try {
            chips_editor::read_settings(in, config);
            ADD_FAILURE() << "read without " << key;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "YAML Parsing failed - provided NVP (" + std::string(key) + ") not found");
        }
    }
}

TEST(ChipsSettingsRecord, WrittenWithTheArchivesNumberedKeysAndReadBackEqual) {
    chips_editor_config config;
    config.width = 1024;
    config.console = true;
    config.preferences.splitter = {10, 20};
    // Chosen to need care when written: a newline inside the data, an apostrophe in a name, and
    // data with double quotes and a colon, which unquoted would read as a map.
    config.preferences.scripts = {{"init", "write fpga 0x10 0x1\nwait 10\n"}, {"quote's", "\"x\": y"}};
    const std::string text = chips_editor::settings_text(config);
    // Only the start of the text is fixed: key names, their order, the indents, and the splitter's
    // two numbers as value0 and value1. How the scripts are quoted is left open and covered by
    // reading the text back.
    EXPECT_EQ(text.rfind("value0:\n  version: 0\n  width: 1024\n  height: 480\n  console: true\n  preferences:\n"
                         "    witdh: 640\n    height: 480\n    splitter:\n      value0: 10\n      value1: 20\n"
                         "    scripts:\n",
                         0),
              0u)
        << text;
    std::istringstream in(text);
    chips_editor_config read;
    chips_editor::read_settings(in, read);
    // Equality covers the members that were set and those left at their defaults, so a member that
    // is written but not read, or the reverse, fails here once it has a value of its own.
    EXPECT_EQ(read, config);
}

} // namespace
