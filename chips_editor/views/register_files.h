#pragma once
// Register values of one chip as text files. An export holds a header line, one line per register
// ("0x12  0x0C05") and, under it, one comment line per bit field with the field's value in
// hexadecimal and decimal. An import reads such a file, or a register dump whose lines are "R",
// the register number, optional "(init)"/"(reset)" markers and the register word, into a copy of
// the view's register list; lines are echoed as console records and the first bad line ends the
// import with an import-error record and an empty result.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "chips_editor/model/register.h"
#include "chips_editor/scripts/script_language.h"

namespace chips_editor {

// The export text of the device's registers, with the values they hold.
std::string register_export_text(const std::string& device_name, const std::vector<Register>& registers,
                                 uint64_t addr_size, uint64_t data_size);

// Writes the export text to the path (through a temporary file renamed into place, so that a failed
// write leaves what was there). False when the file could not be written.
bool export_registers(const std::filesystem::path& path, const std::string& device_name,
                      const std::vector<Register>& registers, uint64_t addr_size, uint64_t data_size);

// The list with the file's values applied; empty when a line could not be imported (the log has
// the import-error record then).
std::vector<Register> parse_register_file(std::istream& in, std::vector<Register> registers, uint64_t data_size,
                                          const log_callback& log);

// The same from a file; a file that cannot be opened or read ends with an import-error record
// "Could not read the register file {path}\n" and an empty result.
std::vector<Register> parse_register_file(const std::filesystem::path& path, std::vector<Register> registers,
                                          uint64_t data_size, const log_callback& log);

} // namespace chips_editor
