// A register file imported from a file that is no file: a FIFO no one writes to, a link to a
// device, a file larger than any register file, a folder and garbage. None waits or holds more
// memory than a register file can be; each is a failed import, told in the console with the file's
// name (and why, for what is neither missing nor a folder), and no register is taken.
#include "chips_editor/views/register_files.h"
#include "platform/os/small_file.h"
#include "tests/support/hostile_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(RegisterFileKinds, WhatIsNoRegisterFileIsAFailedImport) {
    QTemporaryDir scratch;
    const std::filesystem::path folder = scratch.path().toStdString();
    const std::filesystem::path file = folder / "registers.txt";
    Register one;
    one.address = 1;
    one.value = 5;
    hostile_files::each_kind(
        file, folder, os::file_kind_bound(os::file_kind_t::register_file), [&](hostile_files::kind_t kind) {
            std::vector<log_t> records;
            const auto back =
                chips_editor::parse_register_file(file, {one}, 16, [&](log_t r) { records.push_back(r); });
            ASSERT_FALSE(records.empty());
            if (kind == hostile_files::kind_t::garbage)
                return; // told line by line by the parser
            EXPECT_TRUE(back.empty());
            ASSERT_EQ(records.size(), 1u);
            const std::string words = kind == hostile_files::kind_t::folder ? std::string()
                                      : kind == hostile_files::kind_t::sparse
                                          ? ": it holds"
                                          : ": " + hostile_files::refusal_words(kind);
            EXPECT_EQ(records[0].text.substr(0, 33 + file.string().size() + words.size()),
                      "Could not read the register file " + file.string() + words);
        });
}
