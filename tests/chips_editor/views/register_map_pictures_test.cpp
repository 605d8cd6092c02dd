// The developer-mode register tab as a user sees it: the register table with names and values
// beside the field table of the selected register, saved as a picture for a reader to look at.
#include "chips_editor/views/register_map_widget.h"

#include <gtest/gtest.h>

#include "tests/chips_editor/devices/emulated_registers.h"
#include "tests/support/widget_pictures.h"

namespace register_map_pictures_test {
namespace {

TEST(RegisterMapPictures, DeveloperTab) {
    chips_editor::board_device_t board;
    board.handle = emulated_registers::board();
    chip_device_config config;
    config.name = "pll";
    config.bus = qvx_generic_bus{};
    config.access.addr_size = 8;
    config.access.data_size = 16;
    auto device = std::make_shared<chip_device>(config, board);

    Register control;
    control.address = 0x12;
    control.name = "control";
    control.fields = {{0, 4, "div", "divider"}, {8, 4, "band", "band select"}, {15, 1, "lock", "locked"}};
    Register status = control;
    status.address = 0x13;
    status.name = "status";
    status.writable = false;
    status.fields.clear();
    RegisterMapWidget widget({control, status}, device, true);
    widget.model().setData(widget.model().index(0, 1), uint(0x8C05), Qt::EditRole);
    widget.table().selectRow(0);
    widget.resize(760, 240);
    widget.show();
    const QImage image = widget_pictures::picture_of(widget, "register-map-developer.png");
    EXPECT_EQ(image.width(), 760);
}

} // namespace
} // namespace register_map_pictures_test
