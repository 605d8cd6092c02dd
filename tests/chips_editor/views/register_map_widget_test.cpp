// The register tables of a chip on the emulated board's own registers: headers, edits with their
// masks and refusals, the field table and its link with the register table, the typed-number
// rules, the selection, and the context menu's read and write as they reach the board.
#include "chips_editor/views/register_map_widget.h"

#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "platform/ui/dialogs.h"
#include "tests/chips_editor/devices/emulated_registers.h"
#include "tests/support/recorded_messages.h"

namespace register_map_widget_test {
namespace {

using namespace emulated_registers;

Register map_register(uint32_t address, const char* name = "", bool readable = true, bool writable = true) {
    Register r;
    r.address = address;
    r.name = name;
    r.readable = readable;
    r.writable = writable;
    return r;
}

// A real chip_device on the emulated board, so reads and writes go through the device code down to
// the board's log. The name given here is what the title of an error box shows, and write_only is
// what turns the read action off.
std::shared_ptr<chip_device> fpga_device(uint64_t addr_size = 8, uint64_t data_size = 8, bool write_only = false) {
    chips_editor::board_device_t board;
    board.handle = emulated_registers::board();
    board.label = "QX56:1:1";
    chip_device_config config;
    config.name = "fpga";
    config.bus = qvx_generic_bus{};
    config.access.addr_size = addr_size;
    config.access.data_size = data_size;
    config.access.write_only = write_only;
    return std::make_shared<chip_device>(config, board);
}

using box_recorder = recorded_messages::recorder;

TEST(RegisterMapModel, Headers) {
    RegisterMapModel eight({map_register(0x10, "ctrl"), map_register(4, "", true, false)}, 8, 8);
    // The row header holds the access letters, the address in hex with a digit for each four
    // address bits, and the same address in decimal: 0x10 is R16. A missing right is drawn as a
    // dash.
    EXPECT_EQ(eight.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "[RW 0x10] R16");
    EXPECT_EQ(eight.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "[R- 0x04] R4");
    // One named register is enough for the Name column, even if others have no name. With no names
    // at all the value moves to column 0, which is why tests here use index(0, 1) for named
    // registers and index(0, 0) for unnamed ones.
    EXPECT_EQ(eight.columnCount(), 2);
    EXPECT_EQ(eight.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    EXPECT_EQ(eight.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
    EXPECT_FALSE(eight.headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());

    RegisterMapModel sixteen({map_register(4, "", true, false), map_register(5, "", false, true)}, 16, 8);
    EXPECT_EQ(sixteen.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "[R- 0x0004] R4");
    EXPECT_EQ(sixteen.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "[-W 0x0005] R5");
    EXPECT_EQ(sixteen.columnCount(), 1);
    EXPECT_EQ(sixteen.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
    EXPECT_FALSE(sixteen.headerData(1, Qt::Horizontal, Qt::DisplayRole).isValid());
    // This register is read-only and its cell can still be edited: the right to write the chip
    // does not decide whether the table takes a value.
    EXPECT_TRUE(sixteen.flags(sixteen.index(0, 0)) & Qt::ItemIsEditable);
}

TEST(RegisterMapModel, StartingValues) {
    Register writable = map_register(1);
    writable.reserved_bits = 0xF0;
    writable.write_default = 0x5A;
    Register read_only = writable;
    read_only.writable = false;
    RegisterMapModel model({writable, read_only}, 8, 8);
    // Only the reserved bits of the default are taken at the start: 0x5A within 0xF0 is 0x50, and
    // the 0xA in the lower half is dropped. A register that cannot be written starts at 0 whatever
    // its default.
    EXPECT_EQ(model.register_at(0).value, 0x50u);
    EXPECT_EQ(model.register_at(1).value, 0u);
}

// One edit of a register that starts at 0. accepted is what setData returns and stored is the
// value afterwards; the two are independent, since an edit can be accepted and still change
// nothing.
struct edit_case {
    const char* what;
    uint64_t data_size;
    uint32_t reserved, write_default;
    bool readable;
    uint32_t typed;
    bool accepted;
    uint32_t stored;
    const char* box; // the "Data too long" text, or null
};

TEST(RegisterMapModel, Edits) {
    // The limit is two to the power of the data size: 0x100 for 8 bits, 0x1000 for 12. For 32 bits
    // that limit does not fit a 32-bit number, so that width needs care. Typed 0xFF under reserved
    // bits 0xF0 and default 0xA0 keeps its 0x0F and gives 0xAF. The mask applies here though the
    // register is read-only, unlike in a file import.
    const edit_case cases[] = {
        {"too long for 8 bits", 8, 0, 0, true, 0x100, false, 0, "Data must be less than 0x100"},
        {"fits 8 bits", 8, 0, 0, true, 0xFF, true, 0xFF, nullptr},
        {"too long for 12 bits", 12, 0, 0, true, 0x1000, false, 0, "Data must be less than 0x1000"},
        {"32 bits take everything", 32, 0, 0, true, 0xFFFFFFFF, true, 0xFFFFFFFF, nullptr},
        {"reserved bits from the default", 8, 0xF0, 0xA0, true, 0x0F, true, 0xAF, nullptr},
        {"reserved bits overwrite the typed ones", 8, 0xF0, 0xA0, true, 0xFF, true, 0xAF, nullptr},
        {"a register that cannot be read keeps its value", 8, 0, 0, false, 0x12, true, 0, nullptr},
    };
    for (const auto& c : cases) {
        // A new recorder for each case, made before the edit, so a box from one case is not
        // counted in the next.
        box_recorder boxes;
        Register r = map_register(3);
        r.reserved_bits = c.reserved;
        r.write_default = c.write_default;
        r.readable = c.readable;
        r.writable = false; // starts at 0
        RegisterMapModel model({r}, 8, c.data_size);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        EXPECT_EQ(model.setData(model.index(0, 0), uint(c.typed), Qt::EditRole), c.accepted) << c.what;
        EXPECT_EQ(model.register_at(0).value, c.stored) << c.what;
        // The start value is 0, so a stored value other than 0 means exactly one change. Refused
        // edits and the edit of an unreadable register must stay silent, or views would redraw for
        // nothing.
        EXPECT_EQ(changed.count(), c.stored != 0 ? 1 : 0) << c.what;
        if (c.box) {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
            EXPECT_EQ(boxes.shown[0].title, "Data too long");
            EXPECT_EQ(boxes.shown[0].text, c.box);
            // The model has no widget of its own to give the box as a parent.
            EXPECT_EQ(boxes.shown[0].parent, nullptr);
        } else {
            EXPECT_TRUE(boxes.shown.empty()) << c.what;
        }
    }
}

TEST(RegisterMapModel, TextsOfAValue) {
    RegisterMapModel model({map_register(1, "a")}, 8, 32);
    // The top bit is set so that a signed conversion anywhere would show as a negative number; as
    // unsigned it is 2147483649.
    model.setData(model.index(0, 1), uint(0x80000001), Qt::EditRole);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::EditRole).toString(), "0x80000001");
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ToolTipRole).toString(),
              "Dec:\t2147483649\r\nBin:\t10000000000000000000000000000001");
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    // The display role gives the bare number, and for the name column the whole Register. The
    // delegate turns them into text, while the edit role already gives the padded hex that an
    // editor starts with.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toUInt(), 0x80000001u);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).value<Register>().name, "a");

    // Twelve data bits pad to three hex digits and twelve binary ones, so 5 reads 0x005 and
    // 000000000101.
    RegisterMapModel eight({map_register(1)}, 8, 12);
    eight.setData(eight.index(0, 0), uint(0x5), Qt::EditRole);
    EXPECT_EQ(eight.data(eight.index(0, 0), Qt::EditRole).toString(), "0x005");
    EXPECT_EQ(eight.data(eight.index(0, 0), Qt::ToolTipRole).toString(), "Dec:\t5\r\nBin:\t000000000101");
}

TEST(RegisterMapModel, UpdateAndReplace) {
    Register reserved = map_register(2);
    reserved.reserved_bits = 0x0F;
    reserved.write_default = 0x03;
    RegisterMapModel model({map_register(1), reserved, map_register(3, "", false, true)}, 8, 8);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    Register read = map_register(2);
    read.value = 0xFF;
    // The incoming register has no reserved bits set; the mask comes from the model's own entry
    // with the same address. 0xFF keeps its upper half and takes 3 from the default, giving 0xF3.
    model.update_register(read);
    EXPECT_EQ(model.register_at(1).value, 0xF3u);
    // The masked result is again 0xF3, equal to what is stored. Comparing the raw 0xFF instead
    // would signal a change on each repeated read.
    model.update_register(read);
    EXPECT_EQ(changed.count(), 1) << "an unchanged value emits nothing";
    // Register 3 cannot be read, so a reading for it is dropped without an error. An address that
    // is not in the model, as 9 below, throws instead.
    read.address = 3;
    model.update_register(read);
    EXPECT_EQ(model.register_at(2).value, 0u);
    read.address = 9;
    try {
        model.update_register(read);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Register at address 9 is not present it data model");
    }
    auto list = model.registers();
    // The list is a copy, so this changes nothing in the model until set_registers puts it in.
    list[0].value = 0x77;
    model.set_registers(list);
    EXPECT_EQ(model.register_at(0).value, 0x77u);
}

TEST(RegisterMapDelegate, TypedNumbers) {
    struct typed_case {
        const char* text;
        uint32_t stored;
    };
    // The prefix picks the base as in C: 012 is octal and gives 10, 0x12 gives 18. Text that is no
    // number, and empty text, is stored as 0 and not refused.
    const typed_case cases[] = {{"12", 12}, {"012", 10}, {"0x12", 18}, {"0X1f", 31}, {"abc", 0}, {"", 0}};
    RegisterMapTableItemDelegate delegate(8);
    for (const auto& c : cases) {
        RegisterMapModel model({map_register(1)}, 8, 8);
        // Starting at 0x55 makes a stored 0 proof that the delegate wrote it, and not just the
        // untouched start value.
        model.setData(model.index(0, 0), uint(0x55), Qt::EditRole);
        QLineEdit editor(QString::fromLatin1(c.text));
        delegate.setModelData(&editor, &model, model.index(0, 0));
        EXPECT_EQ(model.register_at(0).value, c.stored) << c.text;
    }
    // Another kind of editor changes nothing.
    RegisterMapModel model({map_register(1)}, 8, 8);
    QWidget other;
    delegate.setModelData(&other, &model, model.index(0, 0));
    EXPECT_EQ(model.register_at(0).value, 0u);
}

TEST(RegisterMapDelegate, DrawnTexts) {
    RegisterMapModel model({map_register(1, "ctrl")}, 8, 16);
    model.setData(model.index(0, 1), uint(0x2A), Qt::EditRole);
    RegisterMapTableItemDelegate delegate(16);
    EXPECT_EQ(delegate.cell_text(model.index(0, 0)), "ctrl");
    EXPECT_EQ(delegate.cell_text(model.index(0, 1)), "0x002A");

    RegisterBreakdownModel fields;
    Register r = map_register(1);
    r.fields = {{3, 1, "flag", "the flag"}};
    r.value = 0x8;
    fields.set_register(r);
    // The delegate draws in the width it is given, while the model's edit text uses the field's
    // own size. Bit 3 of 0x8 is 1, so the cell shows eight digits and the editor one.
    RegisterBreakdownTableItemDelegate breakdown(32);
    EXPECT_EQ(breakdown.cell_text(fields.index(0, 0)), "flag");
    EXPECT_EQ(breakdown.cell_text(fields.index(0, 3)), "0x00000001") << "drawn in the register's width";
    EXPECT_EQ(fields.data(fields.index(0, 3), Qt::EditRole).toString(), "0x1") << "edited in the field's";
    EXPECT_TRUE(breakdown.cell_text(fields.index(0, 1)).isNull()) << "Qt draws the offset";
    EXPECT_EQ(fields.data(fields.index(0, 0), Qt::ToolTipRole).toString(), "the flag");
    EXPECT_EQ(fields.data(fields.index(0, 3), Qt::ToolTipRole).toString(), "Dec:\t1\r\nBin:\t1");
    EXPECT_EQ(fields.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");
    EXPECT_EQ(fields.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "");
}

TEST(RegisterMapWidget, FieldEditsShowInBothTables) {
    Register r = map_register(7, "status");
    r.fields = {{4, 4, "mode", ""}, {0, 4, "low", ""}};
    RegisterMapWidget widget({r, map_register(8, "other")}, fpga_device(), true);
    ASSERT_NE(widget.breakdown(), nullptr);
    auto& fields = widget.breakdown()->breakdown_model();
    // Both spies are made before the first edit, so the counts at the end cover the whole exchange
    // between the tables.
    QSignalSpy register_changes(&widget.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy field_changes(&fields, &QAbstractItemModel::dataChanged);

    // Nothing has been selected yet: the field table shows the first register from the start and
    // follows its edits.
    widget.model().setData(widget.model().index(0, 1), uint(0x12), Qt::EditRole);
    EXPECT_EQ(fields.shown_register().value, 0x12u);
    EXPECT_EQ(fields.data(fields.index(0, 3), Qt::DisplayRole).toUInt(), 1u);

    RegisterBreakdownTableItemDelegate delegate(8);
    // 0x1F is wider than the four-bit field and is cut to 0xF, where a register edit that is too
    // long is refused. Put into bits 7 to 4 of 0x12, it gives 0xF2, and the lower field keeps its
    // 2.
    QLineEdit editor("0x1F");
    delegate.setModelData(&editor, &fields, fields.index(0, RegisterBreakdownModel::value_column));
    EXPECT_EQ(fields.data(fields.index(0, 3), Qt::DisplayRole).toUInt(), 0xFu);
    EXPECT_EQ(fields.shown_register().value, 0xF2u);
    EXPECT_EQ(widget.model().register_at(0).value, 0xF2u);
    // One change in the register table, then one exchange each way per edit.
    EXPECT_EQ(register_changes.count(), 2);
    EXPECT_LE(field_changes.count(), 4);

    // Selecting the second register alone shows it in the field table.
    widget.table().selectionModel()->select(widget.model().index(1, 0), QItemSelectionModel::Select);
    EXPECT_EQ(fields.shown_register().address, 8u);
}

TEST(RegisterMapWidget, EmptyListAndPlainMode) {
    // With no first register to show, the field table has to stay empty rather than reach for row
    // 0.
    RegisterMapWidget empty({}, fpga_device(), true);
    EXPECT_EQ(empty.model().rowCount(), 0);
    EXPECT_EQ(empty.breakdown()->breakdown_model().rowCount(), 0);
    EXPECT_TRUE(empty.selected_registers().empty());
    RegisterMapWidget plain({map_register(1)}, fpga_device(), false);
    // Without developer mode there is no field table at all, so callers must check breakdown() for
    // null.
    EXPECT_EQ(plain.breakdown(), nullptr);
}

TEST(RegisterMapWidget, SelectionReadsEachRegisterOnceInAddressOrder) {
    auto device = fpga_device();
    const auto handle = emulated_registers::board();
    // These values go straight to the board while the model still holds 0, so the values seen
    // later can only come from the read action.
    qvx::write_register(handle, 5, 0x55);
    qvx::write_register(handle, 2, 0x22);
    RegisterMapWidget widget({map_register(5, "five"), map_register(9, "nine"), map_register(2, "two")}, device, false);
    auto* selection = widget.table().selectionModel();
    // Both cells of row 0 are selected, which must count as one register. The rows are listed as
    // 5, 9, 2, so the result 2, 5 shows the order by address and not by row.
    selection->select(widget.model().index(0, 0), QItemSelectionModel::Select);
    selection->select(widget.model().index(0, 1), QItemSelectionModel::Select);
    selection->select(widget.model().index(2, 1), QItemSelectionModel::Select);
    const auto selected = widget.selected_registers();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].address, 2u);
    EXPECT_EQ(selected[1].address, 5u);

    // Drops what the setup left in the board's log. The log is compared whole below, so an extra
    // read, such as one of register 9, would fail.
    clear_log();
    const auto menu = widget.make_context_menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->title(), "Context menu");
    EXPECT_EQ(menu->actions()[0]->text(), "Read Selected Registers");
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(register_log(), (std::vector<reg_access>{R(2, 0x22), R(5, 0x55)}));
    EXPECT_EQ(widget.model().register_at(0).value, 0x55u);
    EXPECT_EQ(widget.model().register_at(2).value, 0x22u);
    EXPECT_EQ(widget.model().register_at(1).value, 0u);
}

TEST(RegisterMapWidget, WriteSelectedReachesTheChip) {
    RegisterMapWidget widget({map_register(0x31, "a"), map_register(0x32, "b")}, fpga_device(), false);
    widget.model().setData(widget.model().index(0, 1), uint(0x9C), Qt::EditRole);
    // The second register has an edited value too but is not selected, so a write of all changed
    // registers would show up in the log as a second entry.
    widget.model().setData(widget.model().index(1, 1), uint(0x01), Qt::EditRole);
    widget.table().selectionModel()->select(widget.model().index(0, 1), QItemSelectionModel::Select);
    clear_log();
    const auto menu = widget.make_context_menu();
    EXPECT_EQ(menu->actions()[1]->text(), "Write Selected Registers");
    menu->actions()[1]->trigger();
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x31, 0x9C)}));
}

TEST(RegisterMapWidget, WriteOnlyDeviceCannotBeRead) {
    RegisterMapWidget widget({map_register(1)}, fpga_device(8, 8, true), false);
    const auto menu = widget.make_context_menu();
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // The write action stays enabled on a write-only device, and here even with nothing selected.
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
}

TEST(RegisterMapWidget, AFailingReadIsShownAndKeepsTheValues) {
    box_recorder boxes;
    RegisterMapWidget widget({map_register(1, "a")}, fpga_device(), false);
    widget.model().setData(widget.model().index(0, 1), uint(0x44), Qt::EditRole);
    widget.table().selectionModel()->select(widget.model().index(0, 1), QItemSelectionModel::Select);
    // The fault makes the board's read call fail until it is set back to 0. It is cleared before
    // the checks because a failing ASSERT leaves the test at once, and later tests use the same
    // emulated board.
    emulated_boards::set_fault("KorvelReadRegister", 5);
    widget.read_selected_registers();
    emulated_boards::set_fault("KorvelReadRegister", 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Device fpga\n");
    EXPECT_EQ(boxes.shown[0].text, "Could not read register");
    EXPECT_EQ(boxes.shown[0].kind, ui::message_kind::warning);
    // The failed read must leave the typed 0x44 in place, neither clearing it nor storing a value
    // that was not read.
    EXPECT_EQ(widget.model().register_at(0).value, 0x44u);
}

} // namespace
} // namespace register_map_widget_test
