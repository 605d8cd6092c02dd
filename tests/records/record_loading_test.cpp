// Loading raw record data back: the buffers come back byte for byte with their configuration and
// the layout of their acquisition mode and board; sizes are checked before memory is taken; and
// every damaged or hostile description is refused with a text that says what is wrong.
#include "model/json_archive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "model/frame_description.h"
#include "records/raw_records.h"
#include "records/record_loading.h"
#include "tests/records/records_test_support.h"
#include "tests/support/hang_bound.h"

namespace {

using namespace records_test;

// A description of `buffers` buffers of the node beside a data file of `data_bytes` bytes whose
// byte i is (i * 13 + 5) mod 256, in the folder; returns the description's path.
fs::path write_pair(const fs::path& folder, const std::string& name, const frame_config& frame,
                    uint64_t data_bytes) {
    // The temporary stream closes with this statement. The data file below is named after `name`,
    // not after the record's binary_data_file, so a test can make the description point elsewhere
    // while a good data file lies beside it.
    std::ofstream(folder / (name + ".json"), std::ios::binary) << frame_description_text(frame);
    std::ofstream data(folder / (name + ".bin"), std::ios::binary);
    // The bytes start 5, 18, 31 and repeat after 256, so a test can work out the value at any
    // offset without keeping a copy of the data. The stream closes on return, before the caller
    // loads the pair.
    for (uint64_t i = 0; i < data_bytes; ++i)
        data.put(char((i * 13 + 5) & 0xFF));
    return folder / (name + ".json");
}

// Describes a frame without writing anything. `name` must be the one later given to write_pair, or
// the description names a data file that is not there.
frame_config description_of(const SystemNode& node, uint64_t buffers, const std::string& name,
                            uint32_t boards = 1, int32_t kind = 56) {
    frame_config frame;
    frame.config = node;
    frame.buffer_count = buffers;
    frame.board_type = kind;
    frame.boards_in_system = boards;
    frame.binary_data_file = name + ".bin";
    return frame;
}

// Layouts have no equality of their own: the outputs, the interleaving and the footers.
bool same_layout(const data_layout_t& a, const data_layout_t& b) {
    return a.outputs == b.outputs && a.interleave == b.interleave && a.footer == b.footer;
}

record_load_request_t request_for(const fs::path& description) { return raw_load_request(description); }

// Runs both steps of a load, reading the description and then the records, and lets what either
// throws reach the caller. `map` chooses between mapping the data file and copying from it.
std::vector<std::shared_ptr<Buffer>> load_pair(const fs::path& description, bool map = false) {
    record_load_request_t request = request_for(description);
    request.map = map;
    return load_records(request, nullptr);
}

// The bytes of a time-domain buffer of the test node (channels A and B, 1024 U16 samples).
uint64_t td_buffer_bytes(const SystemNode& node) {
    // The record length and count come from the node as it is now, but the channels are fixed to A
    // and B. A test that changes the node afterwards keeps the old size, which the tests of
    // damaged descriptions rely on.
    return data_layout_t(sqvx::td_layout({qvx::channel_t::A, qvx::channel_t::B}, node.acquire.record_length,
                                         node.acquire.records_per_buffer, node.acquire.adma_mode,
                                         qvx::board_type_t{56}, {1}, node.acquire.pack_mode))
        .buffer_bytes();
}

TEST(RecordLoading, ASavedFrameComesBackByteForByteWithItsConfiguration) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const SystemNode node = system_node(2);
    const data_layout_t layout = sqvx::td_layout({qvx::channel_t::A, qvx::channel_t::B}, 1024, 2,
                                                 qvx::adma_mode_t::npt, qvx::board_type_t{56}, {1}, {});
    std::vector<std::shared_ptr<Buffer>> frame;
    // The fill differs by 3 from one buffer to the next, so index 0 holds 0, 3 and 6, and buffers
    // that come back in another order are noticed.
    for (int b = 0; b < 3; ++b)
        frame.push_back(make_buffer(layout, node, [b](size_t i) { return (i * 11 + b * 3) & 0xFF; }));
    save_report_t report;
    save_progress_t progress;
    save_raw_pair(folder.string(), "saved", frame, report, progress);
    ASSERT_TRUE(report.errors.empty());
    keep_folder(folder, "record_loading");

    // The same saved pair is loaded copied and then mapped; both ways must give equal buffers and
    // differ only in who holds the bytes.
    for (const bool map : {false, true}) {
        const auto loaded = load_pair(folder / "saved.json", map);
        ASSERT_EQ(loaded.size(), 3u) << map;
        for (size_t b = 0; b < 3; ++b) {
            EXPECT_EQ(loaded[b]->config, node);
            EXPECT_TRUE(same_layout(loaded[b]->data_layout(), layout));
            EXPECT_EQ(loaded[b]->board.kind, qvx::board_type_t{56});
            EXPECT_TRUE(loaded[b]->board.is_simulated);
            // Stops here on a wrong size, because the comparison that follows reads that many
            // bytes from both buffers.
            ASSERT_EQ(buffer_data_bytes(*loaded[b]), layout.buffer_bytes());
            EXPECT_EQ(std::memcmp(loaded[b]->data(), frame[b]->data(), layout.buffer_bytes()), 0) << b << map;
        }
        // A mapped load shares one read-only mapping; a copied one maps nothing.
        if (map) {
            // An ASSERT, as the next line dereferences the mapping.
            ASSERT_TRUE(loaded[0]->mapped_file);
            EXPECT_EQ(loaded[0]->mapped_file->flags(), boost::iostreams::mapped_file::readonly);
            EXPECT_EQ(loaded[2]->mapped_file, loaded[0]->mapped_file);
            // Offsets count from the start of the data file, so the second buffer begins exactly
            // one buffer length in.
            EXPECT_EQ(*loaded[1]->file_offset, layout.buffer_bytes());
        } else {
            EXPECT_FALSE(loaded[0]->mapped_file);
        }
    }
}

TEST(RecordLoading, DataFileSizes) {
    const SystemNode node = system_node(1);
    // One buffer's length. The description below counts two, so 2 * n is the smallest data file
    // that may load, and 2 * n - 1 is the nearest size that may not.
    const uint64_t n = td_buffer_bytes(node);
    struct case_t {
        const char* name;
        uint64_t data_bytes;
        bool loads;
    };
    const case_t cases[] = {
        {"exactly as long as two buffers", 2 * n, true},
        {"one byte short", 2 * n - 1, false},
        {"longer: the rest is ignored", 2 * n + 777, true},
    };
    for (const auto& c : cases) {
        for (const bool map : {false, true}) {
            QTemporaryDir dir;
            const fs::path folder = dir.path().toStdString();
            const auto description = write_pair(folder, "sized", description_of(node, 2, "sized"), c.data_bytes);
            if (c.loads) {
                const auto loaded = load_pair(description, map);
                ASSERT_EQ(loaded.size(), 2u) << c.name;
                // The second buffer begins at byte n of the file, so its first byte is the one
                // write_pair put there for i = n.
                EXPECT_EQ(loaded[1]->data()[0], uint8_t((n * 13 + 5) & 0xFF)) << c.name;
            } else {
                // The failure line is reached only if nothing was thrown. The whole text is
                // compared, so the message must name the data file by its full path, and it must
                // be the same for a mapped and a copied load.
                try {
                    load_pair(description, map);
                    ADD_FAILURE() << c.name << " loaded";
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()), "Invalid size for binary data file:\n" + folder.string() +
                                                         "/sized.bin")
                        << c.name;
                }
            }
        }
    }
}

TEST(RecordLoading, TwoBoardsAlternateTheirChannelsAndParallelDmaCarriesChannelOne) {
    SystemNode node = system_node(1, 2);
    // The channels are keyed by 1, 2 and 4 for A, B and C. Board 2 keeps two channels, so its
    // buffers are as long as those of board 1 and 3 * n fits all three.
    node.boards[2].channels[1].enable = false;
    node.boards[2].channels[4].enable = true; // board 2: B and C
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const uint64_t n = td_buffer_bytes(node);
    auto description = write_pair(folder, "two", description_of(node, 3, "two", 2), 3 * n);
    auto loaded = load_pair(description);
    ASSERT_EQ(loaded.size(), 3u);
    // Lists the channel of each output in the layout's order, so the comparisons below check the
    // order as well as the choice of channels.
    const auto channels = [](const Buffer& b) {
        std::vector<int32_t> c;
        for (const auto& output : b.data_layout().outputs)
            c.push_back(int32_t(selector_channel(output.selector)));
        return c;
    };
    // Buffers go to the boards in turn: the first and third belong to board 1 with A and B, the
    // second to board 2 with B and C.
    EXPECT_EQ(channels(*loaded[0]), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(channels(*loaded[1]), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(channels(*loaded[2]), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(loaded[1]->boards_in_system, 2);

    // Each buffer now carries one channel and needs less than n bytes. The data file still has 3 *
    // n, which loads because surplus bytes are ignored.
    node.acquire.parallel_dma = true;
    description = write_pair(folder, "parallel", description_of(node, 3, "parallel", 2), 3 * n);
    loaded = load_pair(description);
    ASSERT_EQ(loaded.size(), 3u);
    for (const auto& buffer : loaded)
        EXPECT_EQ(channels(*buffer), (std::vector<int32_t>{1}));
}

// Each acquisition mode's layout, as its back end builds it, comes back from the description.
TEST(RecordLoading, EveryModeGetsItsOwnLayout) {
    struct case_t {
        const char* name;
        Acquisition_mode mode;
        bool raw_plus_fft;
    };
    const case_t cases[] = {
        {"on-board FFT", Acquisition_mode::fpga_fft, false},
        {"on-board FFT with raw records", Acquisition_mode::fpga_fft, true},
        {"GPU", Acquisition_mode::gpu, false},
    };
    for (const auto& c : cases) {
        SystemNode node = system_node(4);
        node.acquire.mode = c.mode;
        data_layout_t expected;
        int32_t kind = 56;
        // The on-board FFT cases use board kind 29 and put their settings in node.ffts; the GPU
        // case keeps kind 56 and uses node.gpu. The loader sees only the description, so each
        // value given to the expected layout must also be stored in the node or passed on as
        // `kind`.
        if (c.mode == Acquisition_mode::fpga_fft) {
            kind = 29;
            Fft_configuration fft;
            fft.length_samples = 2048;
            fft.format = Fft_output_format::from_name("U16 Amp");
            fft.raw_plus_fft = c.raw_plus_fft;
            // Stored only once all its fields are set, since the assignment copies the
            // configuration.
            node.ffts[0] = fft;
            // The option set has to agree with fft.raw_plus_fft: 4096 goes in for the case with
            // raw records and stays out for the other.
            sqvx::option_set_t options;
            if (c.raw_plus_fft)
                options.insert(4096);
            expected = sqvx::fpga_fft_layout({qvx::channel_t::A, qvx::channel_t::B}, 1024, 4, uint32_t(fft.format.code),
                                             qvx::board_type_t(kind), options, 1024, false);
        } else {
            // The transform takes 1024 samples while the expected layout has 512 per record, half
            // of them. The output codes are read back from the node, so the layout and the
            // description cannot drift apart.
            node.gpu.length_samples = 1024;
            node.gpu.oct_outputs = {0x400, 1};
            expected = sqvx::gpu_layout({qvx::channel_t::A, qvx::channel_t::B}, 512, 4, qvx::board_type_t(kind),
                                        node.gpu.oct_outputs, {}, {}, {1}, 1024);
        }
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        // The data file is sized from the expected layout, so if the loader worked out longer
        // buffers, the load would already fail on the size.
        const auto description =
            write_pair(folder, "mode", description_of(node, 2, "mode", 1, kind), 2 * expected.buffer_bytes());
        const auto loaded = load_pair(description);
        ASSERT_EQ(loaded.size(), 2u) << c.name;
        EXPECT_TRUE(same_layout(loaded[0]->data_layout(), expected)) << c.name;
        EXPECT_EQ(loaded[0]->data_layout().outputs.size(), expected.outputs.size()) << c.name;
        // Checked for every case, so that a layout without raw records is not taken for one that
        // has them.
        EXPECT_EQ(sqvx::has_raw_plus_fft(loaded[0]->data_layout()), c.raw_plus_fft) << c.name;
    }
}

TEST(RecordLoading, TheMapQuestionShowsTheSizeInGigabytes) {
    // A GB is 2^30 bytes here, and a whole number is shown without decimals.
    EXPECT_EQ(record_map_question(uint64_t(1) << 30), "File size is 1 GB\n\nDo you want to load as memory mapped file?");
    // 3 * 2^30 / 2 is one and a half times 2^30. The cast comes before the shift, as 3 << 30 does
    // not fit in a 32-bit int.
    EXPECT_EQ(record_map_question((uint64_t(3) << 30) / 2),
              "File size is 1.5 GB\n\nDo you want to load as memory mapped file?");
    EXPECT_EQ(record_map_question(uint64_t(1) << 31), "File size is 2 GB\n\nDo you want to load as memory mapped file?");
}

TEST(RecordLoading, ExtensionsAreComparedCaseSensitively) {
    EXPECT_EQ(record_file_kind("/a/b/run.json"), record_file_kind_t::raw_description);
    EXPECT_EQ(record_file_kind("/a/b/run.qvf"), record_file_kind_t::qvf);
    EXPECT_EQ(record_file_kind("/a/b/run.JSON"), record_file_kind_t::unknown);
    EXPECT_EQ(record_file_kind("/a/b/run.QVF"), record_file_kind_t::unknown);
    // A path with no extension is unknown too, not an error.
    EXPECT_EQ(record_file_kind("/a/b/run"), record_file_kind_t::unknown);
}

// A description is damaged or lies: the load is refused with a text that says what is wrong,
// before any buffer is kept.
TEST(RecordLoading, DamagedAndHostileDescriptionsAreRefused) {
    const SystemNode good = system_node(1);
    // Sized for the unedited node. Edits that ask for more records or longer ones therefore need
    // more bytes than the data file has.
    const uint64_t n = td_buffer_bytes(good);
    const std::string good_text = frame_description_text(description_of(good, 1, "d"));
    using edit_t = std::function<void(frame_config&)>;
    // A case gives either a text or an edit. An empty text means the description is written from
    // the record after the edit.
    struct case_t {
        const char* name;
        std::string text; // the description, when not made from the edited record
        edit_t edit;
        const char* expected; // part of the error text
    };
    // Changes the first match in the good description. The check on `at` matters: if the
    // description's wording changed, the text would stay unedited, and the case would no longer
    // test what its name says.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good_text;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const case_t cases[] = {
        {"not JSON", "this is no description", {}, "the file is not JSON: JSON parse error"},
        {"cut mid-way", good_text.substr(0, good_text.size() / 2), {}, "the file is not JSON: JSON parse error"},
        {"no frame_config", "{\"something\": {}}", {}, "frame_config"},
        {"no binary_data_file",
         {},
         [](frame_config& f) { f.binary_data_file.reset(); },
         "\"binary_data_file\" is missing"},
        {"parent folder",
         {},
         [](frame_config& f) { f.binary_data_file = "../x"; },
         "must lie in the description's folder"},
        {"absolute path",
         {},
         [](frame_config& f) { f.binary_data_file = "/etc/passwd"; },
         "must lie in the description's folder"},
        {"climbing path",
         {},
         [](frame_config& f) { f.binary_data_file = "a/../../b"; },
         "must lie in the description's folder"},
        {"a separator",
         {},
         [](frame_config& f) { f.binary_data_file = "sub/d.bin"; },
         "must lie in the description's folder"},
        {"a folder", {}, [](frame_config& f) { f.binary_data_file = "sub"; }, "not a regular file"},
        {"missing data file",
         {},
         [](frame_config& f) { f.binary_data_file = "gone.bin"; },
         "Invalid binary data file:\n"},
        {"records per buffer past the data",
         {},
         [](frame_config& f) { f.config.acquire.records_per_buffer = 2; },
         "Invalid size for binary data file:\n"},
        {"record length past the data",
         {},
         [](frame_config& f) { f.config.acquire.record_length = 4096; },
         "Invalid size for binary data file:\n"},
        {"2^63 buffers of no channel",
         {},
         [](frame_config& f) {
             // Without a channel a buffer takes no bytes, and 2^63 times 0 fits in any file. The
             // size check cannot stop this one, so the missing channel has to be found first.
             f.buffer_count = uint64_t(1) << 63;
             for (auto& [id, c] : f.config.boards[1].channels)
                 c.enable = false;
         },
         "no channel selected"},
        {"2^63 buffers of no records",
         {},
         [](frame_config& f) {
             // Zero records again make a buffer of zero bytes, so the huge count must be refused
             // because the records are empty, not because of the file's size.
             f.buffer_count = uint64_t(1) << 63;
             f.config.acquire.records_per_buffer = 0;
         },
         "The records hold no data"},
        {"no buffers", {}, [](frame_config& f) { f.buffer_count = 0; }, "no records"},
        {"no boards", {}, [](frame_config& f) { f.boards_in_system = 0; }, "no boards"},
        {"mode 7",
         {},
         [](frame_config& f) { f.config.acquire.mode = Acquisition_mode(7); },
         "invalid acquisition mode"},
        {"a board the configuration lacks",
         {},
         [](frame_config& f) {
             // The boards take turns, so the second of two buffers belongs to board 2, which the
             // configuration does not describe.
             f.boards_in_system = 2;
             f.buffer_count = 2;
         },
         "has no board 2 of the 2 that \"boards_in_system\" counts: invalid map<K, T> key"},
        {"a board kind without a generation",
         {},
         [](frame_config& f) { f.board_type = 60; },
         "\"board_type\" 60 is no board kind this program knows: Invalid board type in qvu::"},
        {"FFT format ?", {}, [](frame_config& f) { f.config.ffts[0] = Fft_configuration{}; }, "Unknown output format"},
        {"NaN rate",
         replaced("\"internal_clock_freq_hz\": 500000000", "\"internal_clock_freq_hz\": NaN"),
         {},
         "\"internal_clock_freq_hz\" must be a whole number from 0 to 18446744073709551615"},
        {"negative rate",
         replaced("\"internal_clock_freq_hz\": 500000000", "\"internal_clock_freq_hz\": -5"),
         {},
         "The description cannot be read:\n"},
        {"a text for the board kind",
         replaced("\"board_type\": 56", "\"board_type\": \"QX56\""),
         {},
         "\"board_type\" must be a whole number from -2147483648 to 2147483647"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        // Gives the case "a folder" a real directory to name, so it is refused as no regular file
        // and not as missing.
        fs::create_directory(folder / "sub");
        // Built anew for each case, so one case's edit cannot reach the next.
        frame_config frame = description_of(good, 1, "d");
        if (c.edit)
            c.edit(frame);
        write_pair(folder, "d", frame, n);
        // Replaces only the description; the data file from write_pair stays, so the refusal is
        // due to the text alone.
        if (!c.text.empty())
            std::ofstream(folder / "d.json", std::ios::binary | std::ios::trunc) << c.text;
        for (const bool map : {false, true}) {
            try {
                // The request is made inside the try because reading the description may already
                // refuse it, while other faults show only in load_records. The test accepts either
                // step.
                record_load_request_t request = request_for(folder / "d.json");
                request.map = map;
                const auto buffers = load_records(request, nullptr);
                ADD_FAILURE() << c.name << ": loaded " << buffers.size() << " buffers";
            } catch (const std::exception& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c.expected), std::string::npos) << c.name << ": " << what;
                EXPECT_GT(what.size(), 10u) << c.name;
                // Whichever step refuses, the text has to hold the folder's path, so the user can
                // tell which file is meant.
                EXPECT_NE(what.find(folder.string() + "/"), std::string::npos) << c.name << " names its file: " << what;
            }
        }
    }
}

// Two buffers of 2^31 bytes each need 2^32 bytes: summed in 32 bits the count would wrap to 0
// and the second buffer would pass the size check. A sparse file stands for the data.
TEST(RecordLoading, SizesAreSummedWithoutWrapping) {
    SystemNode node = system_node(2);
    // Leaves channel A alone enabled, so a buffer is one output of two records, 2 * 2^30 = 2^31
    // bytes.
    for (auto& [id, c] : node.boards[1].channels)
        c.enable = id == 1;
    node.acquire.record_length = 1u << 29; // 2^30 bytes of U16 per record
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const auto description = write_pair(folder, "huge", description_of(node, 2, "huge"), 0);
    // Room for the first buffer and 4096 bytes of the second. The true end of the second, 2^32,
    // lies past the end of the file, while a wrapped end of 0 would not.
    fs::resize_file(folder / "huge.bin", (uint64_t(1) << 31) + 4096);
    try {
        // Mapped, so that a load which wrongly passed the check would not copy gigabytes into
        // memory.
        load_pair(description, true);
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid size for binary data file:\n" + (folder / "huge.bin").string());
    }
}

TEST(RecordLoading, AnAbandonedJobStopsAndTheCallerNeverWaits) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const SystemNode node = system_node(1);
    const uint64_t n = td_buffer_bytes(node);
    const auto description = write_pair(folder, "job", description_of(node, 64, "job"), 64 * n);
    // The normal course: start, wait with a bound, then take the buffers. The bound turns a hang
    // into a failed test.
    auto job = record_load_job_t::start(request_for(description), nullptr);
    ASSERT_TRUE(job->wait_for(hang_bound::bound));
    EXPECT_EQ(job->take().size(), 64u);

    auto abandoned = record_load_job_t::start(request_for(description), nullptr);
    abandoned->abandon();
    // The weak pointer shows whether anyone else still owns the job. It expires at once only if
    // the caller held the last reference, so the loading thread must not keep the job itself
    // alive.
    std::weak_ptr<record_load_job_t> gone = abandoned;
    abandoned.reset(); // never waits for the thread
    EXPECT_TRUE(gone.expired());

    // A job whose data file is a named pipe nobody writes to is dropped at once: dropping it would
    // hang if it waited for its thread (which now refuses the pipe rather than wait on it).
    const fs::path pipe = folder / "held.bin";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    record_load_request_t held_request = request_for(description);
    // Only the data path is changed, after the description was read, so the request is valid up to
    // the point where the thread meets the pipe.
    held_request.data_path = pipe.string();
    auto held = record_load_job_t::start(held_request, nullptr);
    // The job is dropped on another thread, so that a drop which blocks can be timed instead of
    // hanging the test here.
    auto dropped = std::async(std::launch::async, [&held] { held.reset(); });
    // Only remembered for now. The future of std::async waits for its task when it is destroyed,
    // so the pipe has to be released first; checking the result comes after that.
    const bool returned = dropped.wait_for(hang_bound::bound) == std::future_status::ready;
    // Lets a thread still opening the pipe go (the file is then empty), without waiting for a
    // reader that is no longer there.
    if (const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
        ::close(writer);
    EXPECT_TRUE(returned) << "dropping the job waited for its thread";

    // An abandoned job's thread ends of itself, and lets go of what it read.
    auto watched = record_load_job_t::start(request_for(description), nullptr);
    // The pointer is kept this time, since thread_done() must be asked while the job still exists.
    watched->abandon();
    // Polls until the thread ends or the time is up. The steady clock is used because a change of
    // the system time must not shorten or stretch the wait.
    for (const auto until = std::chrono::steady_clock::now() + hang_bound::bound;
         !watched->thread_done() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(watched->thread_done());

    auto failing = record_load_job_t::start(request_for(description), nullptr);
    // Races with the thread on purpose, so both outcomes below are valid, but the job must finish
    // either way.
    fs::remove(folder / "job.bin");
    // Either it read the file before it went, or it tells why it could not.
    ASSERT_TRUE(failing->wait_for(hang_bound::bound));
    // A failure on the thread reaches the caller as an exception from take(). If the file was read
    // in time, all 64 buffers must be there and not just a part of them.
    try {
        EXPECT_EQ(failing->take().size(), 64u);
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid binary data file"), std::string::npos) << e.what();
    }
}

} // namespace
