// The chips editor's settings document read from a file that is no file: a FIFO no one writes to,
// a link to a device, a file larger than any document, a folder and garbage. None waits or holds
// more memory than a document can be; each is told in a message (a folder as before, as an
// invalid source) and the settings stay as they were.
#include "chips_editor/model/editor_files.h"
#include "platform/os/small_file.h"
#include "tests/support/hostile_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(EditorFileKinds, ASettingsDocumentThatIsNoFileIsToldAndChangesNothing) {
    QTemporaryDir scratch;
    const std::filesystem::path folder = scratch.path().toStdString();
    const std::filesystem::path file = folder / "chips-editor.yaml";
    chips_editor_config original;
    original.width = 1234;
    hostile_files::each_kind(
        file, folder, os::file_kind_bound(os::file_kind_t::chips_document), [&](hostile_files::kind_t kind) {
            chips_editor_config config = original;
            const auto message = chips_editor::load_settings(file, config, false);
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(config, original);
            // Garbage is told by the YAML reader's own words, after the file's name.
            const std::string words = kind == hostile_files::kind_t::garbage  ? file.string() + ": "
                                      : kind == hostile_files::kind_t::folder ? "Invalid source file."
                                      : kind == hostile_files::kind_t::sparse ? "more than a file of its kind can be"
                                                                              : hostile_files::refusal_words(kind);
            EXPECT_NE(message->text.find(words), std::string::npos) << message->text;
        });
}
