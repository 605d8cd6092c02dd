// The register and bit-field table models.
#include "chips_editor/views/register_map_model.h"

#include <stdexcept>

#include <fmt/format.h>

#include "chips_editor/scripts/register_grammar.h"
#include "platform/ui/dialogs.h"

namespace chips_editor {

// The width is in bits; it is turned into a digit count, so values of one width line up with
// leading zeros.
QString register_hex_text(uint32_t value, uint64_t width) {
    return QString::fromStdString(fmt::format("0x{:0{}X}", value, register_grammar::hex_digit_count(width)));
}

// The binary form is padded to the full width in bits: value 5 at width 8 shows 5 and 00000101.
QString register_tool_tip(uint32_t value, uint64_t width) {
    return QString::fromStdString(fmt::format("Dec:\t{}\r\nBin:\t{:0{}b}", value, value, width));
}

// Moves the field down to bit 0 and masks off what lies above it. Offset 4 and size 3 in 0xA5 give
// 0xA & 7 = 2. The remainder keeps the shift below 32, as a shift by the full width or more is
// undefined in C++.
uint32_t field_value(const Register_field& field, uint32_t value) {
    return register_grammar::low_bits_mask(uint64_t(uint32_t(field.size))) & (value >> (uint32_t(field.offset) % 32));
}

// Reserved bits always come from write_default, the others from the value. Value 0xFF with
// reserved bits 0xF0 and default 0x30 gives 0x0F | 0x30 = 0x3F.
uint32_t register_masked_value(const Register& r, uint32_t value) {
    return (value & ~r.reserved_bits) | (r.write_default & r.reserved_bits);
}

// Base 0 lets the prefix choose the base: "0x1F" is 31, "31" is decimal and "010" is octal 8. Text
// that is no number, or one too large for 32 bits, becomes 0.
uint32_t typed_register_value(const QString& text) {
    bool ok = false;
    const uint32_t v = text.toUInt(&ok, 0);
    return ok ? v : 0;
}

} // namespace chips_editor

RegisterMapModel::RegisterMapModel(std::vector<Register> registers, uint64_t addr_size, uint64_t data_size,
                                   QObject* parent)
    : QAbstractTableModel(parent), registers_(std::move(registers)), addr_size_(addr_size), data_size_(data_size) {
    // Whatever values the list came with are replaced: a writable register starts with its default
    // in the reserved bits and zeros elsewhere, any other with 0. One named register is enough to
    // give the table its name column.
    for (auto& r : registers_) {
        r.value = r.writable ? r.write_default & r.reserved_bits : 0;
        has_names_ = has_names_ || !r.name.empty();
    }
}

int RegisterMapModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(registers_.size());
}

// Without names only the value column remains, so code must ask value_column() and not assume a
// fixed index.
int RegisterMapModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : has_names_ ? 2 : 1;
}

// The display role hands out raw data, the number or the whole Register, and leaves the drawing to
// the view. The hexadecimal text comes with the edit role.
QVariant RegisterMapModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Register& r = register_at(index.row());
    const bool value_cell = index.column() == value_column();
    switch (role) {
    case Qt::DisplayRole:
        if (value_cell)
            return QVariant::fromValue(uint(r.value));
        return QVariant::fromValue(r);
    case Qt::EditRole: return chips_editor::register_hex_text(r.value, data_size_);
    case Qt::ToolTipRole:
        if (value_cell)
            return chips_editor::register_tool_tip(r.value, data_size_);
        return {};
    default: return {};
    }
}

// Expects a number: QVariant reads a string as decimal, so typed text such as "0x1F" has to be
// converted first, as typed_register_value does.
bool RegisterMapModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != value_column() || index.row() >= rowCount())
        return true;
    const uint32_t v = value.toUInt();
    // With 8-bit data the limit is 0x100, so 0xFF is accepted and 0x100 refused with a message.
    // From 32 bits on no uint32_t can be too large, and leaving the test out also avoids an
    // undefined shift by 64.
    if (data_size_ < 32 && uint64_t(v) >= (uint64_t(1) << data_size_)) {
        ui::message(nullptr, ui::message_kind::information, "Data too long",
                    QString::fromStdString(fmt::format("Data must be less than 0x{:0X}", uint64_t(1) << data_size_)));
        return false;
    }
    Register& r = registers_[size_t(index.row())];
    if (r.readable) {
        const uint32_t stored = chips_editor::register_masked_value(r, v);
        // An edit that differs only in reserved bits leaves the stored value as it was, and no
        // view is told of a change.
        if (stored != r.value) {
            r.value = stored;
            emit dataChanged(index, index);
        }
    }
    return true;
}

QVariant RegisterMapModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section == value_column())
            return QStringLiteral("Value");
        if (has_names_ && section == 0)
            return QStringLiteral("Name");
        return {};
    }
    if (section < 0 || section >= rowCount())
        return {};
    const Register& r = register_at(section);
    // A readable and writable register 18 with two address digits is headed "[RW 0x12] R18"; a
    // missing right shows as "-".
    return QString::fromStdString(fmt::format("[{}{} 0x{:0{}X}] R{}", r.readable ? 'R' : '-', r.writable ? 'W' : '-',
                                              r.address, chips_editor::register_grammar::hex_digit_count(addr_size_),
                                              r.address));
}

// Only values can be edited; setData makes the same column test for callers that don't ask for the
// flags.
Qt::ItemFlags RegisterMapModel::flags(const QModelIndex& index) const {
    auto f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == value_column())
        f |= Qt::ItemIsEditable;
    return f;
}

// Takes over the value of the first register with the same address, with reserved bits kept at
// their default. A register that isn't readable is left alone without a message, while an unknown
// address throws, so callers must pass registers of this map.
void RegisterMapModel::update_register(const Register& given) {
    for (size_t row = 0; row < registers_.size(); ++row) {
        Register& r = registers_[row];
        if (r.address != given.address)
            continue;
        if (r.readable) {
            const uint32_t stored = chips_editor::register_masked_value(r, given.value);
            if (stored != r.value) {
                r.value = stored;
                // The whole row is reported, because the name cell hands out the Register too,
                // with its value inside.
                emit dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
            }
        }
        return;
    }
    throw std::runtime_error(fmt::format("Register at address {} is not present it data model", given.address));
}

void RegisterMapModel::set_registers(std::vector<Register> registers) {
    beginResetModel();
    registers_ = std::move(registers);
    if (!registers_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    endResetModel();
}

int RegisterBreakdownModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(register_.fields.size());
}

int RegisterBreakdownModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

// Field values are not stored; each is cut out of register_.value on request, so the cells can't
// disagree with the register.
QVariant RegisterBreakdownModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Register_field& f = register_.fields[size_t(index.row())];
    const uint32_t fv = chips_editor::field_value(f, register_.value);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case name_column: return QVariant::fromValue(f);
        case offset_column: return int(f.offset);
        case size_column: return int(f.size);
        case value_column: return QVariant::fromValue(uint(fv));
        default: return {};
        }
    // The width here is the field's size, not the register's, so a narrow field shows few digits.
    case Qt::EditRole: return chips_editor::register_hex_text(fv, uint64_t(uint32_t(f.size)));
    case Qt::ToolTipRole:
        if (index.column() == name_column)
            return QString::fromStdString(f.description);
        if (index.column() == value_column)
            return chips_editor::register_tool_tip(fv, uint64_t(uint32_t(f.size)));
        return {};
    default: return {};
    }
}

// Puts the new bits into the register's value and leaves the neighbouring fields alone.
bool RegisterBreakdownModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != value_column || index.row() >= rowCount())
        return true;
    const Register_field& f = register_.fields[size_t(index.row())];
    const uint32_t m = chips_editor::register_grammar::low_bits_mask(uint64_t(uint32_t(f.size)));
    const uint32_t shift = uint32_t(f.offset) % 32;
    const uint32_t v = value.toUInt();
    // Clears the field's bits, then sets the new ones. In 0xABCD, a field at offset 4 of size 4
    // given 0x15 becomes 0xAB0D | 0x50 = 0xAB5D; the bits that don't fit the field are dropped.
    const uint32_t t = (register_.value & ~(m << shift)) | ((v & m) << shift);
    // Reserved bits go back to their default even when the field covers them, so the cell may then
    // show something other than what was entered.
    if (register_.readable)
        register_.value = chips_editor::register_masked_value(register_, t);
    emit dataChanged(index, index);
    return true;
}

QVariant RegisterBreakdownModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // An empty text takes the place of the row numbers Qt would show by default.
    if (orientation == Qt::Vertical)
        return QString();
    // Indexed by the section, so the order must follow that of the columns.
    static const char* const titles[] = {"Name", "Offset", "Size", "Value"};
    if (section < 0 || section > 3)
        return {};
    return QString::fromLatin1(titles[section]);
}

Qt::ItemFlags RegisterBreakdownModel::flags(const QModelIndex& index) const {
    auto f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == value_column)
        f |= Qt::ItemIsEditable;
    return f;
}

// Another register can have another number of fields, so the model is reset as a whole; views drop
// their indexes and ask for the row count again.
void RegisterBreakdownModel::set_register(const Register& r) {
    beginResetModel();
    register_ = r;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    endResetModel();
}
