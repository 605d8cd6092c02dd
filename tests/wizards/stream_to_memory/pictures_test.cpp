// Pictures of the stream-to-memory wizard as a user sees it: the acquisition, board, memory and
// save pages of a system of two boards. Kept in PELORIN_TEST_KEEP_FILES when it is set (run
// under xvfb-run with QT_QPA_PLATFORM=xcb to see the real style).
#include "fake_main_window.h"
#include "stream_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/widget_pictures.h"
#include "wizards/stream_to_memory/stream_to_memory_save_page.h"
#include "wizards/stream_to_memory/stream_to_memory_wizard.h"

#include <QGroupBox>

#include <gtest/gtest.h>

using namespace stream_test;

namespace {

using StreamPictures = clean_hub_test;

} // namespace

TEST_F(StreamPictures, EveryConfiguringPage) {
    EMULATE_BOARDS("56,56");
    message_log messages;
    fake_main_window window(make_tree({.enabled_per_board = {2, 2}}));
    stream_to_memory_resources_t resources;
    resources.free_memory = [] { return uint64_t(8589934592ull); };
    resources.free_disk_space = [](const QString&) { return std::optional<uint64_t>(uint64_t(500) << 30); };
    StreamToMemoryWizard wizard(&window, nullptr, resources);
    wizard.resize(680, 520);
    wizard.show();
    const char* const names[] = {"", "stream-to-memory-acquisition.png", "stream-to-memory-board.png",
                                 "stream-to-memory-memory.png", "stream-to-memory-save.png"};
    for (int id = 1; id <= StreamToMemoryWizard::save_page_id; ++id) {
        wizard.next();
        ASSERT_EQ(wizard.currentId(), id);
        if (id == StreamToMemoryWizard::save_page_id)
            wizard.save_page()->save_box()->setChecked(true);
        widget_pictures::picture_of(wizard, names[id]);
    }
    EXPECT_TRUE(messages.messages.empty());
}
