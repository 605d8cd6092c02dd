// Register export and import files.
#include "chips_editor/views/register_files.h"

#include <cctype>
#include <sstream>

#include <fmt/format.h>

#include <boost/fusion/include/std_pair.hpp>

#include "chips_editor/scripts/register_grammar.h"
#include "platform/os/atomic_file.h"
#include "platform/os/small_file.h"

namespace chips_editor {

namespace {

namespace register_file_x3 = boost::spirit::x3;

// Room for the largest value of the data width in decimal: 255, 65535, 4294967295.
int register_file_decimal_width(int data_digits) {
    // Digit counts in between take the next wider column: three hexadecimal digits get 5 places,
    // up to 4095 fitting easily.
    return data_digits < 3 ? 3 : data_digits < 5 ? 5 : 10;
}

// A line skipped without a message: empty, beginning with a byte outside printable ASCII (a tab
// among them), or whose first character after blanks is "#". Only the blank counts here: blanks,
// a tab and then "#" is no comment line, and neither is a line of blanks alone.
bool register_file_line_skipped(const std::string& line) {
    if (line.empty())
        return true;
    const auto first = static_cast<unsigned char>(line[0]);
    // This also covers the empty lines of a file with CRLF ends, which arrive as a lone "\r" when
    // the stream does not translate them.
    if (first < 0x20 || first > 0x7E)
        return true;
    const size_t text = line.find_first_not_of(' ');
    return text != std::string::npos && line[text] == '#';
}

// The same line number goes into the record and into its text; the import counts lines from 0.
void register_file_error(const log_callback& log, int32_t line, const char* what) {
    log({log_kind::import_error, line, fmt::format("Error line {:d}: {}\n", line, what)});
}

} // namespace

// The header and the field lines begin with "#", so an import skips them and reads back only the
// register lines.
std::string register_export_text(const std::string& device_name, const std::vector<Register>& registers,
                                 uint64_t addr_size, uint64_t data_size) {
    using namespace register_grammar;
    const int ad = hex_digit_count(addr_size);
    const int dd = hex_digit_count(data_size);
    const int dw = register_file_decimal_width(dd);
    std::string out = fmt::format("# Chips Editor export of chip {}\n", device_name);
    for (const auto& r : registers) {
        out += fmt::format("0x{:0{}X}  0x{:0{}X}\n", r.address, ad, r.value, dd);
        for (const auto& f : r.fields) {
            // A field narrower than the register is shifted down and masked; one as wide or wider
            // shows the whole value. With 16-bit data, value 0x0C05, offset 10 and size 2 give
            // 0x0C05 >> 10 = 3, printed under [11:10].
            const uint32_t v = uint64_t(f.size) < data_size
                                   ? (r.value >> (uint32_t(f.offset) % 32)) & low_bits_mask(uint64_t(f.size))
                                   : r.value;
            // In 64 bits: the document reader refuses a field outside its register, and a field
            // made otherwise still prints its bits without overflowing.
            out += fmt::format("#  [{:02d}:{:02d}]  0x{:0{}X}  {:{}d}  // {}\n", int64_t(f.offset) + f.size - 1,
                               f.offset, v, dd, v, dw, f.name);
        }
    }
    return out;
}

// The text is built in memory and written in one go. The save report stays local, so the caller
// learns only whether it worked.
bool export_registers(const std::filesystem::path& path, const std::string& device_name,
                      const std::vector<Register>& registers, uint64_t addr_size, uint64_t data_size) {
    record_file_t file(path.string());
    save_report_t report;
    if (!file.open(report))
        return false;
    file.write(register_export_text(device_name, registers, addr_size, data_size));
    return file.commit(report);
}

// Works on its own copy of the list, so an error halfway leaves the caller's registers as they
// were. An empty list passed in also comes back empty on success; only the log tells the two cases
// apart.
std::vector<Register> parse_register_file(std::istream& in, std::vector<Register> registers, uint64_t data_size,
                                          const log_callback& log) {
    using namespace register_grammar;
    namespace x3 = register_file_x3;
    const auto pair_form = number >> number;
    const auto marker = x3::no_case[x3::lit("(init)")] | x3::no_case[x3::lit("(reset)")];
    // The markers may appear any number of times, none included; omit keeps them out of the
    // result, which stays a pair of numbers.
    const auto dump_form = x3::no_case[x3::lit('r')] >> number >> x3::omit[*marker] >> number;
    const uint32_t data_mask = low_bits_mask(data_size);

    int32_t n = 0;
    std::string line;
    for (; std::getline(in, line); ++n) {
        if (register_file_line_skipped(line))
            continue;
        uint32_t address = 0, value = 0;
        std::string echo;
        auto it = line.cbegin();
        std::pair<uint32_t, uint32_t> pair;
        // A match need not reach the end of the line, so text after the second number is ignored.
        // The second attempt starts again from the line's beginning, as the first may have moved
        // the iterator.
        if (x3::phrase_parse(it, line.cend(), pair_form, skipper, pair)) {
            address = pair.first;
            value = pair.second;
            echo = fmt::format("0x{:04X} 0x{:08X}", address, value);
        } else if (it = line.cbegin(); x3::phrase_parse(it, line.cend(), dump_form, skipper, pair)) {
            address = pair.first;
            const uint32_t word = pair.second;
            // The word repeats the register number above its data, and the split depends on where
            // it stands. Register 0x12 with word 0x00120C05 matches in the upper 16 bits and gives
            // 0x0C05; register 0x1234 with word 0x00123456 does not, and gives the low byte 0x56.
            if (address == word >> 16) {
                value = word & 0xFFFF;
                echo = fmt::format("0x{:02X} 0x{:04X}", address, value);
            } else {
                value = word & 0xFF;
                echo = fmt::format("0x{:04X} 0x{:02X}", address, value);
            }
        } else {
            register_file_error(log, n, "Parsing failed");
            return {};
        }
        // Echoed before the width check, so that a refused value is seen above its error.
        log({log_kind::console, n, echo});
        // Any bit above the data width ends the import: with 8-bit data 0xFF passes and 0x100 does
        // not. This holds for addresses missing from the list too.
        if (value & ~data_mask) {
            register_file_error(log, n, "Invalid data");
            return {};
        }
        // Addresses not in the list are passed over silently, and a repeated address keeps its
        // last value. Writable registers keep the default in their reserved bits; others take the
        // file's value unchanged.
        if (Register* r = find_register(registers, address))
            r->value = r->writable ? (value & ~r->reserved_bits) | (r->write_default & r->reserved_bits) : value;
    }
    // getline stops at the end of the input and on a failure alike; this keeps a partly read file
    // from passing as complete.
    if (in.bad()) {
        register_file_error(log, n, "Read error");
        return {};
    }
    log({log_kind::console, n, "\n>>> End of import\n"});
    return registers;
}

std::vector<Register> parse_register_file(const std::filesystem::path& path, std::vector<Register> registers,
                                          uint64_t data_size, const log_callback& log) {
    const os::small_file_t file = os::read_small_file(path, os::file_kind_t::register_file);
    if (!file.read()) {
        // The reason is added only for a refused file that is not a folder; other failures give
        // the path alone.
        const bool told = file.status == os::small_file_t::status_t::refused && !file.folder;
        log({log_kind::import_error, 0,
             fmt::format("Could not read the register file {}{}{}\n", path.string(), told ? ": " : "",
                         told ? file.why : std::string())});
        return {};
    }
    std::istringstream in(file.text);
    return parse_register_file(in, std::move(registers), data_size, log);
}

} // namespace chips_editor
