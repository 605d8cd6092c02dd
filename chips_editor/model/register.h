#pragma once
// A chip register as the chips editor holds it: its address, the bits that always carry their
// default, whether it can be read and written, its name, its bit fields, and the editor's current
// value of it. The value is the editor's working copy; it is never stored in a device document and
// takes no part in comparing two registers.

#include <cstdint>
#include <string>
#include <vector>

#include <QMetaType>

struct Register_field {
    int32_t offset = 0; // the field's lowest bit
    int32_t size = 0;   // its width in bits
    std::string name;
    std::string description;

    friend bool operator==(const Register_field&, const Register_field&) = default;
};

struct Register {
    uint32_t address = 0;
    uint32_t reserved_bits = 0; // bits that always take their value from write_default
    uint32_t write_default = 0;
    bool readable = true;
    bool writable = true;
    std::string name;
    std::vector<Register_field> fields;
    uint32_t value = 0; // the editor's current value; not part of the register's description

    // Equal descriptions: every member but the current value.
    friend bool operator==(const Register& a, const Register& b) {
        return a.address == b.address && a.reserved_bits == b.reserved_bits && a.write_default == b.write_default &&
               a.readable == b.readable && a.writable == b.writable && a.name == b.name && a.fields == b.fields;
    }
    // Registers order by address.
    friend bool operator<(const Register& a, const Register& b) { return a.address < b.address; }
};

namespace chips_editor {

// The first register of the list with that address; null when none has it.
const Register* find_register(const std::vector<Register>& registers, uint32_t address);
Register* find_register(std::vector<Register>& registers, uint32_t address);

} // namespace chips_editor

Q_DECLARE_METATYPE(Register)
Q_DECLARE_METATYPE(Register_field)
