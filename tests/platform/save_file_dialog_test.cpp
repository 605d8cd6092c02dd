// The save-file seam: an installed chooser answers; without one, PELORIN_DIALOG_ANSWER=default
// answers "cancelled" without showing a dialog.
#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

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

// The text seam: the answerer sees the request and its answer (a text, or nothing for a cancelled
// dialog) comes back as is; an empty confirmed text is not a cancel. The default answer is
// "cancelled".
TEST(TextInputSeam, TheAnswererAnswersAndTheDefaultIsCancelled) {
    std::vector<ui::text_request_t> seen;
    std::optional<QString> answer = QString("b");
    ui::set_text_answerer([&](const ui::text_request_t& r) {
        seen.push_back(r);
        return answer;
    });
    EXPECT_EQ(ui::get_text(nullptr, "New Script", "Script name:"), std::optional<QString>("b"));
    answer = QString();
    const auto empty = ui::get_text(nullptr, "Rename Script", "Script name:", "old");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    answer = std::nullopt;
    EXPECT_FALSE(ui::get_text(nullptr, "Rename Script", "Script name:", "old").has_value());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].title.toStdString(), "New Script");
    EXPECT_EQ(seen[0].label.toStdString(), "Script name:");
    EXPECT_TRUE(seen[0].text.isEmpty());
    EXPECT_EQ(seen[1].text.toStdString(), "old");
    ui::set_text_answerer({});
    setenv("PELORIN_DIALOG_ANSWER", "default", 1);
    EXPECT_FALSE(ui::get_text(nullptr, "New Script", "Script name:").has_value());
    unsetenv("PELORIN_DIALOG_ANSWER");
}
