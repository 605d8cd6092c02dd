// Acquire to file: the raw data file holds exactly the acquired buffers' bytes, in step order, and
// its description reads back; a writer that received nothing leaves two empty files.
#include "model/json_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QTemporaryDir>

#include "acquisition/acquire_to_file.h"
#include "model/output_layouts.h"
#include "tests/acquisition/acquisition_test_support.h"
#include "tests/support/refused_writes.h"

namespace {

using namespace acquisition_test;

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

frame_config read_description(const std::filesystem::path& path) {
    std::ifstream in(path);
    cereal::JSONInputArchive archive(in);
    frame_config description;
    archive(cereal::make_nvp("frame_config", description));
    return description;
}

TEST(AcquireToFile, TheDataFileHoldsExactlyTheAcquiredBuffers) {
    EMULATE_FREE_BOARDS("56");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto tree = valid_config({56});
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 50;
    tree.display.data.display_all_buffers = true; // every buffer reaches the display too

    Acquisition_run run;
    run.return_at_once = true;
    std::vector<uint8_t> shown; // the bytes of every buffer the display received, in order
    uint64_t buffer_size = 0;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame) {
            buffer_size = buffer_bytes_of(*buffer);
            shown.insert(shown.end(), buffer->data(), buffer->data() + buffer_size);
        }
    };
    {
        auto writer = std::make_shared<acquire_to_file_manager_t>(folder.path().toStdString(), "record");
        run.call([writer](AcquisitionManager& m) { m.onSetAcquireToFileManager(writer); });
    } // from now on the manager holds the only reference
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    ASSERT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
    ASSERT_EQ(run.frames_received, 50);

    const std::filesystem::path dir = folder.path().toStdString();
    const auto data = file_bytes(dir / "record.bin");
    EXPECT_EQ(data.size(), 50 * buffer_size);
    EXPECT_TRUE(data == shown) << "the file holds the buffers' bytes in the order they were read";
    EXPECT_NE(std::count(data.begin(), data.end(), uint8_t(0)), std::ptrdiff_t(data.size())) << "signal, not zeros";

    const frame_config description = read_description(dir / "record.json");
    EXPECT_EQ(description.buffer_count, 50u);
    EXPECT_EQ(description.binary_data_file, std::optional<std::string>("record.bin"));
    EXPECT_EQ(description.board_type, 56);
    EXPECT_EQ(description.boards_in_system, 1u);
    EXPECT_TRUE(description.config == tree.systems[1]);
    EXPECT_FALSE(std::filesystem::exists(dir / "record.json.tmp"));
}

TEST(AcquireToFile, AnAcquisitionThatEndsBeforeAnyBufferLeavesTwoEmptyFiles) {
    EMULATE_FREE_BOARDS("56");
    emulated_boards::set_fault("KorvelStartCapture", 513);
    QTemporaryDir folder;
    Acquisition_run run;
    {
        auto writer = std::make_shared<acquire_to_file_manager_t>(folder.path().toStdString(), "nothing");
        run.call([writer](AcquisitionManager& m) { m.onSetAcquireToFileManager(writer); });
    }
    run.start(valid_config({56}));
    ASSERT_TRUE(run.wait_stopped());
    const std::filesystem::path dir = folder.path().toStdString();
    EXPECT_EQ(std::filesystem::file_size(dir / "nothing.bin"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "nothing.json"), 0u);

    // The writer covered that acquisition only: the next one writes nothing.
    emulated_boards::set_fault("KorvelStartCapture", 0);
    run.return_at_once = true;
    auto tree = valid_config({56});
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 2;
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped(2));
    EXPECT_EQ(std::filesystem::file_size(dir / "nothing.bin"), 0u);
}

TEST(AcquireToFile, AnEmptyHandOverReleasesTheWriter) {
    EMULATE_FREE_BOARDS("56");
    QTemporaryDir folder;
    std::weak_ptr<acquire_to_file_manager_t> watch;
    {
        Acquisition_run run;
        auto writer = std::make_shared<acquire_to_file_manager_t>(folder.path().toStdString(), "cancelled");
        watch = writer;
        run.call([writer](AcquisitionManager& m) { m.onSetAcquireToFileManager(writer); });
        writer.reset();
        run.call([](AcquisitionManager& m) { m.onSetAcquireToFileManager(nullptr); });
        ASSERT_TRUE(wait_until([&] { return watch.expired(); }));
    }
    const std::filesystem::path dir = folder.path().toStdString();
    EXPECT_EQ(std::filesystem::file_size(dir / "cancelled.bin"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "cancelled.json"), 0u);
}

TEST(AcquireToFile, AFolderThatDoesNotExistIsAnInvalidFileName) {
    QTemporaryDir folder;
    const std::string missing = folder.path().toStdString() + "/no/such/folder";
    try {
        acquire_to_file_manager_t writer(missing, "record");
        FAIL() << "created a writer in a missing folder";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid file name.");
    }
    EXPECT_FALSE(std::filesystem::exists(missing + "/record.json"));
}

// A buffer of host bytes with a plain time-domain layout, as the writer sees acquired buffers.
std::shared_ptr<Buffer> host_buffer(uint8_t fill, uint32_t samples) {
    const data_layout_t layout({sqvx::plain_output(int32_t(samples), 1, layout_data_type_t::u16, raw_output_t{1})},
                               layout_interleave_t::none, std::nullopt);
    std::vector<uint8_t> bytes(layout.buffer_bytes(), fill);
    Board board;
    board.kind = qvx::board_type_t{56};
    return Buffer::from_bytes(bytes.data(), bytes.size(), SystemNode{}, layout, board, 1);
}

TEST(AcquireToFileWriter, ReplacesAnEarlierPairAndCountsOnlyWhatItWrote) {
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    {
        std::ofstream old(dir / "pair.bin", std::ios::binary);
        old << std::string(100000, 'x');
    }
    {
        acquire_to_file_manager_t writer(dir.string(), "pair");
        writer.write_buffer(host_buffer(1, 512));
        writer.write_buffer(host_buffer(2, 512));
        // A write that fails (a full disk) is not counted, and nothing is written after it, so
        // the description never counts bytes the file lacks.
        writer.data_stream.setstate(std::ios::badbit);
        writer.write_buffer(host_buffer(3, 512));
        writer.data_stream.clear();
        writer.write_buffer(host_buffer(4, 512));
        EXPECT_FALSE(writer.writing());
    }
    const auto data = file_bytes(dir / "pair.bin");
    ASSERT_EQ(data.size(), 2 * 1024u);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1023], 1);
    EXPECT_EQ(data[1024], 2);
    EXPECT_EQ(read_description(dir / "pair.json").buffer_count, 2u);
}

// The recording loads at every moment: the description is in place before the first buffer's
// bytes, each buffer is counted once it is whole in the data file, and the end writes the
// description in its plain form.
TEST(AcquireToFileWriter, TheDescriptionComesFirstAndCountsEachBufferOnceItIsWhole) {
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    const uint64_t bytes = host_buffer(0, 512)->data_layout().buffer_bytes();
    acquire_to_file_manager_t writer(dir.string(), "live");
    EXPECT_EQ(std::filesystem::file_size(dir / "live.bin"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "live.json"), 0u);
    for (uint8_t b = 1; b <= 3; ++b) {
        writer.write_buffer(host_buffer(b, 512));
        EXPECT_EQ(read_description(dir / "live.json").buffer_count, b) << "any reader counts the buffers so far";
        EXPECT_EQ(std::filesystem::file_size(dir / "live.bin"), b * bytes);
    }
    EXPECT_NE(file_bytes(dir / "live.json").size(), 0u);
    writer.finish();
    frame_config expected = read_description(dir / "live.json");
    EXPECT_EQ(expected.buffer_count, 3u);
    const auto text = file_bytes(dir / "live.json");
    EXPECT_EQ(std::string(text.begin(), text.end()), frame_description_text(expected)) << "the plain form at the end";
    EXPECT_TRUE(writer.failure().empty());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"live.bin", "live.json"})) << "no temporary stays";
}

// A new recording of the name puts new files in place: an earlier data file is never cut (a
// viewer mapping it keeps its data), and a write that fails says why and what the recording
// keeps.
TEST(AcquireToFileWriter, AnEarlierRecordingIsReplacedByNewFilesNeverCut) {
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    {
        std::ofstream old(dir / "take.bin", std::ios::binary);
        old << std::string(100000, 'x');
    }
    std::ifstream held(dir / "take.bin", std::ios::binary); // as a mapping holds the file
    acquire_to_file_manager_t writer(dir.string(), "take");
    writer.write_buffer(host_buffer(1, 512));
    EXPECT_EQ(std::filesystem::file_size(dir / "take.bin"), 1024u);
    const std::string kept{std::istreambuf_iterator<char>(held), std::istreambuf_iterator<char>()};
    EXPECT_EQ(kept, std::string(100000, 'x')) << "the earlier file keeps every byte";

    writer.data_stream.setstate(std::ios::badbit);
    writer.write_buffer(host_buffer(2, 512));
    EXPECT_FALSE(writer.writing());
    EXPECT_EQ(writer.failure(), "Acquire to file stopped: could not write " + (dir / "take.bin").string() +
                                    ": Input/output error.\nThe recording keeps the 1 buffers written whole.");
}

// New files that cannot all be put in place (a folder has the description's name) leave the
// earlier recording as it was.
TEST(AcquireToFileWriter, FilesThatCannotAllBePlacedLeaveTheEarlierRecording) {
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    std::ofstream(dir / "kept.bin", std::ios::binary) << "the earlier data";
    std::filesystem::create_directory(dir / "kept.json");
    EXPECT_THROW(acquire_to_file_manager_t(dir.string(), "kept"), std::runtime_error);
    const auto data = file_bytes(dir / "kept.bin");
    EXPECT_EQ(std::string(data.begin(), data.end()), "the earlier data");
    EXPECT_FALSE(std::filesystem::exists(dir / "kept.bin.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kept.json.part"));
}

// The count cannot be written in place (the description's disk refuses the write): the writing
// stops in words, the description on disk keeps the last count it took, the buffer whose count
// was refused stays in the data file unclaimed, nothing is written after it, and the end's plain
// description counts the same buffers.
TEST(AcquireToFileWriter, ACountThatCannotBeWrittenStopsTheWritingAndClaimsNoMore) {
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    const uint64_t bytes = host_buffer(0, 512)->data_layout().buffer_bytes();
    {
        acquire_to_file_manager_t writer(dir.string(), "refused");
        writer.write_buffer(host_buffer(1, 512));
        writer.write_buffer(host_buffer(2, 512));
        ASSERT_GE(refused_writes::refuse_writes_on(dir / "refused.json"), 0) << "no descriptor on the description";
        writer.write_buffer(host_buffer(3, 512));
        EXPECT_FALSE(writer.writing());
        EXPECT_EQ(writer.failure(), "Acquire to file stopped: could not write " + (dir / "refused.json").string() +
                                        ": No space left on device.\nThe recording keeps the 2 buffers written whole.");
        EXPECT_EQ(read_description(dir / "refused.json").buffer_count, 2u) << "the count the disk took last";
        writer.write_buffer(host_buffer(4, 512));
        EXPECT_EQ(std::filesystem::file_size(dir / "refused.bin"), 3 * bytes) << "nothing after the refused count";
    }
    const auto data = file_bytes(dir / "refused.bin");
    ASSERT_EQ(data.size(), 3 * bytes);
    EXPECT_EQ(data[2 * bytes], 3) << "the buffer whose count was refused";
    const frame_config description = read_description(dir / "refused.json");
    EXPECT_EQ(description.buffer_count, 2u);
    const auto text = file_bytes(dir / "refused.json");
    EXPECT_EQ(std::string(text.begin(), text.end()), frame_description_text(description))
        << "the plain form at the end";
}

// When the plain form cannot be written at the end (the disk is full), the description written
// during the acquisition stays: whole, with the same count.
TEST(AcquireToFileWriter, ADescriptionThatCannotBeRewrittenKeepsItsCount) {
    QTemporaryDir folder;
    const std::filesystem::path dir = folder.path().toStdString();
    {
        acquire_to_file_manager_t writer(dir.string(), "full");
        writer.write_buffer(host_buffer(1, 512));
        writer.write_buffer(host_buffer(2, 512));
        // Its temporary cannot be made.
        std::filesystem::create_directory(dir / "full.json.part");
    }
    const auto text = file_bytes(dir / "full.json");
    EXPECT_NE(std::string(text.begin(), text.end()).find("\"buffer_count\": 2                   ,"), std::string::npos)
        << std::string(text.begin(), text.end());
    EXPECT_EQ(read_description(dir / "full.json").buffer_count, 2u);
}

} // namespace
