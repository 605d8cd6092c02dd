// The save-file seam: an installed chooser answers; without one, PELORIN_DIALOG_ANSWER=default
// answers "cancelled" without showing a dialog.
#include "platform/ui/save_file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SaveFileSeam, AnInstalledChooserAnswersWithTheRequest) {
    ui::save_file_request_t seen;
    ui::set_save_file_chooser([&](const ui::save_file_request_t& r) {
        seen = r;
        return QString("/tmp/chosen.png");
    });
    EXPECT_EQ(ui::save_file_name(nullptr, "Caption", ".", "PNG (*.png)").toStdString(), "/tmp/chosen.png");
    EXPECT_EQ(seen.caption.toStdString(), "Caption");
    EXPECT_EQ(seen.folder.toStdString(), ".");
    EXPECT_EQ(seen.filter.toStdString(), "PNG (*.png)");
    ui::set_save_file_chooser({});
}

TEST(SaveFileSeam, TheDefaultAnswerIsCancelled) {
    setenv("PELORIN_DIALOG_ANSWER", "default", 1);
    EXPECT_TRUE(ui::save_file_name(nullptr, "Caption", ".", "PNG (*.png)").isEmpty());
    unsetenv("PELORIN_DIALOG_ANSWER");
}

// The open-file seam answers through its own chooser, not the save one, and defaults alike.
TEST(OpenFileSeam, ItsOwnChooserAnswersAndTheDefaultIsCancelled) {
    int save_asked = 0;
    ui::set_save_file_chooser([&](const ui::save_file_request_t&) {
        ++save_asked;
        return QString("/tmp/wrong.json");
    });
    ui::save_file_request_t seen;
    ui::set_open_file_chooser([&](const ui::save_file_request_t& r) {
        seen = r;
        return QString("/tmp/chosen.json");
    });
    EXPECT_EQ(ui::open_file_name(nullptr, "Load configuration", "", "").toStdString(), "/tmp/chosen.json");
    EXPECT_EQ(seen.caption.toStdString(), "Load configuration");
    EXPECT_EQ(save_asked, 0);
    ui::set_open_file_chooser({});
    ui::set_save_file_chooser({});
    setenv("PELORIN_DIALOG_ANSWER", "default", 1);
    EXPECT_TRUE(ui::open_file_name(nullptr, "Load configuration", "", "").isEmpty());
    unsetenv("PELORIN_DIALOG_ANSWER");
}
