// A script imported from a file that is no file: a FIFO no one writes to, a link to a device, a
// file larger than any script, a folder and garbage. None waits or holds more memory than a
// script can be; each is refused in words (garbage as text that is not UTF-8) and nothing is added.
#include "chips_editor/scripts/script_import.h"
#include "platform/os/small_file.h"
#include "tests/support/hostile_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(ScriptFileKinds, WhatIsNoScriptFileIsRefusedInWordsAndNothingIsAdded) {
    QTemporaryDir scratch;
    const std::filesystem::path folder = scratch.path().toStdString();
    const std::filesystem::path file = folder / "chosen.psh";
    hostile_files::each_kind(
        file, folder, os::file_kind_bound(os::file_kind_t::script), [&](hostile_files::kind_t kind) {
            preferences_config preferences;
            const chips_editor::script_import_t out = chips_editor::import_script_file(preferences, file);
            EXPECT_NE(out.status, chips_editor::script_import_status::added);
            EXPECT_TRUE(preferences.scripts.empty());
            const std::string words = kind == hostile_files::kind_t::garbage  ? "is not UTF-8 text"
                                      : kind == hostile_files::kind_t::sparse ? "more than a file of its kind can be"
                                                                              : hostile_files::refusal_words(kind);
            EXPECT_NE(out.error.find(file.string()), std::string::npos) << out.error;
            EXPECT_NE(out.error.find(words), std::string::npos) << out.error;
        });
}
