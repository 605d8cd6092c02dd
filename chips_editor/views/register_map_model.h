#pragma once
// The table models of a chip's registers: one row per register with its name and its current
// value (RegisterMapModel), and one row per bit field of one register with the field's offset,
// size and value (RegisterBreakdownModel). Values are the editor's working copy of the chip: an
// edit changes the model only; reads of the chip come in through update_register.

#include <cstdint>
#include <vector>

#include <QAbstractTableModel>

#include "chips_editor/model/register.h"

namespace chips_editor {

// "0x" and the value in upper-case hexadecimal, zero-padded to the digits of `width` bits.
QString register_hex_text(uint32_t value, uint64_t width);

// "Dec:\t<decimal>\r\nBin:\t<binary, zero-padded to width digits>".
QString register_tool_tip(uint32_t value, uint64_t width);

// The field's value within a register value.
uint32_t field_value(const Register_field& field, uint32_t value);

// The value a readable register stores for `value`: its reserved bits take their default.
uint32_t register_masked_value(const Register& r, uint32_t value);

// A text typed into a value cell as a number: 0x hexadecimal, a leading 0 octal, else decimal;
// a text that is no number gives 0.
uint32_t typed_register_value(const QString& text);

} // namespace chips_editor

class RegisterMapModel : public QAbstractTableModel {
  public:
    RegisterMapModel(std::vector<Register> registers, uint64_t addr_size, uint64_t data_size,
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Stores a value read from the chip in the row of the register's address; raises
    // std::runtime_error when no row has that address.
    void update_register(const Register& r);
    // Replaces the whole list, values included.
    void set_registers(std::vector<Register> registers);

    const std::vector<Register>& registers() const { return registers_; }
    const Register& register_at(int row) const { return registers_.at(size_t(row)); }
    bool has_names() const { return has_names_; }
    int value_column() const { return has_names_ ? 1 : 0; }
    uint64_t addr_size() const { return addr_size_; }
    uint64_t data_size() const { return data_size_; }

  private:
    std::vector<Register> registers_;
    bool has_names_ = false;
    uint64_t addr_size_;
    uint64_t data_size_;
};

class RegisterBreakdownModel : public QAbstractTableModel {
  public:
    static constexpr int name_column = 0;
    static constexpr int offset_column = 1;
    static constexpr int size_column = 2;
    static constexpr int value_column = 3;

    explicit RegisterBreakdownModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void set_register(const Register& r);
    const Register& shown_register() const { return register_; }

  private:
    Register register_;
};
