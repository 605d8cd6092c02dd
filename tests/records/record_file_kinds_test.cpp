// The files Load Data opens, as no files: a description (".json", read whole) and a QVF file (read
// in pieces) that is a FIFO no one writes to, a link to a device or a folder are refused before a
// byte is read, with the file's name and why; a description past what one can be is refused for
// its size; garbage is opened (what reads it refuses it). None waits, none holds more memory than
// a description can take.
#include "platform/os/small_file.h"
#include "records/record_loading.h"
#include "tests/support/hostile_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <istream>
#include <string>

namespace {

namespace fs = std::filesystem;

} // namespace

TEST(RecordFileKinds, WhatIsNoFileIsRefusedBeforeItIsRead) {
    const hostile_files::scratch_t scratch("record-file-kinds");
    const uint64_t bound = os::file_kind_bound(os::file_kind_t::record_description);
    for (const auto kind : {record_file_kind_t::raw_description, record_file_kind_t::qvf}) {
        const bool description = kind == record_file_kind_t::raw_description;
        SCOPED_TRACE(description ? "a description" : "a QVF file");
        const fs::path file = scratch.path / (description ? "chosen.json" : "chosen.qvf");
        hostile_files::each_kind(file, scratch.path, bound, [&](hostile_files::kind_t hostile) {
            const bool opens =
                hostile == hostile_files::kind_t::garbage || (!description && hostile == hostile_files::kind_t::sparse);
            try {
                const auto in = open_record_file(file, kind);
                EXPECT_TRUE(opens) << "opened";
                ASSERT_NE(in, nullptr);
                char first = 0;
                EXPECT_TRUE(in->get(first)) << "the stream reads the file";
            } catch (const record_file_unopened& e) {
                EXPECT_FALSE(opens) << e.what();
                EXPECT_FALSE(e.absent());
                const std::string why = hostile == hostile_files::kind_t::sparse
                                            ? "more than a file of its kind can be"
                                            : hostile_files::refusal_words(hostile);
                const std::string what = e.what();
                EXPECT_NE(what.find(file.string() + ": "), std::string::npos) << what;
                EXPECT_NE(what.find(why), std::string::npos) << what;
            }
        });
        try {
            (void)open_record_file(scratch.path / "gone.json", kind);
            ADD_FAILURE() << "a missing file opened";
        } catch (const record_file_unopened& e) {
            EXPECT_TRUE(e.absent()) << e.what();
        }
    }
}

TEST(RecordFileKinds, ACopiedLoadOfADescriptionThatIsNoFileIsRefused) {
    const hostile_files::scratch_t scratch("record-file-kinds");
    const fs::path file = scratch.path / "copied.json";
    hostile_files::each_kind(file, scratch.path, os::file_kind_bound(os::file_kind_t::record_description),
                             [&](hostile_files::kind_t) { EXPECT_ANY_THROW((void)raw_load_request(file)); });
}
