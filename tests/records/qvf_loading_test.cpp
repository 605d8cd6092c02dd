// QVF data files, written by a Python script with the struct module: the header becomes a board
// of the right kind with its channels, ranges and acquisition; the flags choose the sample type,
// interleaving and record headers; damaged or hostile headers are refused before any data is read.
#include <gtest/gtest.h>

#include <limits>

#include "records/record_loading.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// What reading one header gave. An empty `error` means the header was accepted, and the tests look
// at the other fields only then, since a refusal can come before they are filled.
struct qvf_t {
    frame_config frame;
    std::shared_ptr<data_layout_t> layout;
    int32_t offset = 0;
    std::string error; // the refusal's text, when refused
};

// Writes the file with the script's options and reads its header.
#define READ_QVF(result, path, options)                                                                                \
    do {                                                                                                               \
        if (!std::filesystem::exists(records_test::python))                                                            \
            GTEST_SKIP() << "no " << records_test::python;                                                             \
        const auto written_ = records_test::run(std::string(records_test::python) + " " + records_test::qvf_writer() + " " + \
                                                (path).string() + " " + (options));                                   \
        ASSERT_EQ(written_.status, 0) << written_.output;                                                              \
        keep_files::keep(path);                                                                                        \
        std::ifstream in_(path, std::ios::binary);                                                                     \
        try {                                                                                                          \
            (result).offset = read_qvf_header(in_, (result).frame, (result).layout);                                   \
        } catch (const std::exception& e) {                                                                            \
            (result).error = e.what();                                                                                 \
        }                                                                                                              \
    } while (0)

// Loads the data behind a header that READ_QVF has accepted. Header and samples share one file, so
// the same path serves as description and as data file, and the offset from the header tells where
// the samples begin.
std::vector<std::shared_ptr<Buffer>> load_qvf(const fs::path& path, const qvf_t& header) {
    record_load_request_t request;
    request.description_path = path;
    request.file_name = path.string();
    request.data_offset = header.offset;
    request.frame = header.frame;
    request.adma_flags = record_adma_flags(header.frame);
    return load_records(request, header.layout);
}

// The channel count decides the board kind: 2 gives 29, 4 gives 16 and 16 gives 30. The spans
// decide the range of each channel.
TEST(QvfLoading, RangesAndBoardKinds) {
    struct case_t {
        const char* options;
        int32_t kind;
        std::vector<uint32_t> ranges;
        const char* error;
    };
    // A single span stands for all channels. The last two rows fix the order of the checks: with
    // three channels a bad span is reported ahead of the bad count. Kind and ranges of a refused
    // row are placeholders that are not compared.
    const case_t cases[] = {
        {"channels=2 spans=0.8,2.0", 29, {7, 10}, ""},
        {"channels=2 spans=0.04", 29, {1, 1}, ""},
        {"channels=4 spans=0.8", 16, {7, 7, 7, 7}, ""},
        {"channels=16 spans=0.8", 30, std::vector<uint32_t>(16, 7), ""},
        {"channels=2 spans=0.3", 0, {}, "Error loading file: Invalid input range."},
        {"channels=3 spans=0.8", 0, {}, "Error loading file: Invalid number of channels."},
        {"channels=3 spans=0.8,0.8,0.3", 0, {}, "Error loading file: Invalid input range."},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path path = fs::path(dir.path().toStdString()) / "ranges.qvf";
        qvf_t q;
        // The macro can skip or fail the test from inside, which returns from the whole test
        // function and not just from this case.
        READ_QVF(q, path, c.options);
        EXPECT_EQ(q.error, c.error) << c.options;
        if (!q.error.empty())
            continue;
        EXPECT_EQ(q.frame.board_type, c.kind) << c.options;
        const auto& channels = q.frame.config.boards.at(1).channels;
        // Stops before the loop below could index past the expected ranges.
        ASSERT_EQ(channels.size(), c.ranges.size()) << c.options;
        size_t i = 0;
        for (const auto& [bit, channel] : channels) {
            // Channels are keyed by their bit, not their number: channel 0 is 1, channel 1 is 2,
            // channel 4 is 16. Running in ascending order, they line up with the expected ranges.
            EXPECT_EQ(bit, int32_t(1) << i) << c.options;
            EXPECT_EQ(uint32_t(channel.range), c.ranges[i]) << c.options << " channel " << i;
            EXPECT_EQ(channel.impedance, qvx::impedance_t{2});
            EXPECT_EQ(channel.coupling, qvx::coupling_t{2});
            ++i;
        }
    }
}

// Runs pairs of flag words through the header reader and compares the layout it builds with the
// acquisition settings it fills in, as both describe the same data.
TEST(QvfLoading, FlagsChooseTypeInterleaveAndHeaders) {
    struct case_t {
        const char* options;
        layout_data_type_t type;
        layout_interleave_t interleave;
        // One entry per output. An empty optional means no record header at all, which differs
        // from 0, an output whose header takes no bytes of its own beside the other's 8.
        std::vector<std::optional<int32_t>> headers;
        int32_t pack_mode;
        const char* error;
    };
    using T = layout_data_type_t;
    using I = layout_interleave_t;
    // 536870912 is bit 29 and 268435456 is bit 28; they give 12-bit and 8-bit samples only
    // together with packing=1, and the row with packing=0 stays U16. The last row's 536870916 is
    // bit 29 plus the 4 that brings 16-byte headers in the row above it, and that pair is refused.
    const case_t cases[] = {
        {"flags_a=0 flags_b=0", T::u16, I::record, {8, 0}, 0, ""},
        {"flags_a=1 flags_b=0", T::u16, I::sample, {4, 4}, 0, ""},
        {"flags_a=4 packing=1 flags_b=536870912", T::u12_packed, I::sample, {std::nullopt, std::nullopt}, 2, ""},
        {"flags_a=4 packing=1 flags_b=268435456", T::u8, I::sample, {std::nullopt, std::nullopt}, 1, ""},
        {"flags_a=4 packing=0 flags_b=536870912", T::u16, I::sample, {std::nullopt, std::nullopt}, 0, ""},
        {"flags_a=4 flags_b=1", T::u16, I::record, {std::nullopt, std::nullopt}, 0, ""},
        {"flags_a=4 flags_b=4", T::u16, I::sample, {16, 16}, 0, ""},
        {"flags_a=4 packing=1 flags_b=536870916", T::u16, I::sample, {}, 0,
         "Record headers are not supported with 12-bit data packing"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path path = fs::path(dir.path().toStdString()) / "flags.qvf";
        qvf_t q;
        READ_QVF(q, path, std::string("channels=2 ") + c.options);
        EXPECT_EQ(q.error, c.error) << c.options;
        if (!q.error.empty())
            continue;
        // The loop below indexes two outputs, so a wrong count has to stop the test here.
        ASSERT_EQ(q.layout->outputs.size(), 2u) << c.options;
        EXPECT_EQ(q.layout->interleave, c.interleave) << c.options;
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(q.layout->outputs[k].data_type, c.type) << c.options;
            EXPECT_EQ(q.layout->outputs[k].header_bytes, c.headers[k]) << c.options << " output " << k;
        }
        EXPECT_EQ(int32_t(q.frame.config.acquire.pack_mode), c.pack_mode) << c.options;
        // The interleaving is stored twice, in the layout and in the acquisition settings, and the
        // two have to agree.
        EXPECT_EQ(q.frame.config.acquire.sample_interleave, c.interleave == I::sample) << c.options;
    }
}

TEST(QvfLoading, TheSamplesAreThoseTheScriptWrote) {
    QTemporaryDir dir;
    const fs::path path = fs::path(dir.path().toStdString()) / "samples.qvf";
    qvf_t q;
    // Channel 1 of four disabled: kept in the configuration, without an output. One surplus
    // buffer is ignored.
    READ_QVF(q, path, "channels=4 disabled=1 samples=100 records=3 buffers=2 surplus=1 rate=5e8 pre=16 probes=10");
    ASSERT_EQ(q.error, "");
    // The data follow 192 fixed bytes and 40 for each channel, 352 in all. The disabled channel
    // still has its record and counts.
    EXPECT_EQ(q.offset, 192 + 4 * 40);
    // The count comes from the header, 2, and not from the file's length, which would allow for
    // the surplus buffer.
    EXPECT_EQ(q.frame.buffer_count, 2u);
    EXPECT_EQ(q.frame.boards_in_system, 1u);
    EXPECT_FALSE(q.frame.binary_data_file);
    const SystemNode& config = q.frame.config;
    EXPECT_EQ(config.clock.clock_type, qvx::clock_source_t::internal);
    // The sample rate arrives as a floating-point number and becomes a whole clock frequency with
    // a decimation of 1.
    EXPECT_EQ(config.clock.internal_clock_freq_hz, 500000000u);
    EXPECT_EQ(config.clock.decimation, 1u);
    EXPECT_EQ(config.acquire.adma_mode, qvx::adma_mode_t::npt);
    EXPECT_EQ(config.acquire.record_length, 100u);
    EXPECT_EQ(config.acquire.pre_trigger_samples, 16u);
    EXPECT_EQ(config.acquire.records_per_buffer, 3u);
    // The script numbers channels from 0, so its channel 1 has the key 2 here. It keeps its
    // settings, such as the probe's attenuation, and only lacks an output.
    EXPECT_FALSE(config.boards.at(1).channels.at(2).enable);
    EXPECT_EQ(config.boards.at(1).channels.at(2).probe_attenuation, 10);
    ASSERT_EQ(q.layout->outputs.size(), 3u);

    const auto buffers = load_qvf(path, q);
    ASSERT_EQ(buffers.size(), 2u);
    // The channel bits of the three outputs left, with bit 2 missing. The k in the expected value
    // counts these outputs, so channel bit 8 is k = 2.
    const int32_t channels[] = {1, 4, 8};
    // Every seventh sample is compared. For b = 1, r = 2, k = 1 and s = 7 the expected code is
    // 1000 + 200 + 10 + 21 = 1231, so a mix-up of buffer, record or channel changes the value.
    for (size_t b = 0; b < 2; ++b)
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t s = 0; s < 100; s += 7)
                    ASSERT_EQ(q.layout->sample<uint16_t>(buffers[b]->data(), s, r, raw_output_t{channels[k]}),
                              uint16_t(b * 1000 + r * 100 + k * 10 + 3 * s))
                        << b << " " << r << " " << k << " " << s;
}

TEST(QvfLoading, DamagedAndHostileHeadersAreRefused) {
    struct case_t {
        const char* options;
        const char* error;
    };
    // Lengths of 100 and 250 stop short of the fixed part and of the four channel records, which
    // end at 352. A count of 2147483647 times 40 bytes overflows 32 bits, so it must be refused
    // before sizes are computed from it. Data offset 200 lies beyond the fixed 192 bytes but
    // inside the first channel record. NaN compares false with every limit, so a plain test for a
    // rate below zero would let it pass.
    const case_t cases[] = {
        {"length=100", "Error loading file: The file is too short for its header."},
        {"channels=4 length=250", "Error loading file: The file is too short for its channel records."},
        {"channels=-1", "Error loading file: Invalid number of channels."},
        {"channels=0", "Error loading file: Invalid number of channels."},
        {"channels=17", "Error loading file: Invalid number of channels."},
        {"channels=2147483647", "Error loading file: Invalid number of channels."},
        {"data_offset=-1", "Error loading file: Invalid data offset."},
        {"data_offset=100", "Error loading file: Invalid data offset."},
        {"data_offset=200", "Error loading file: Invalid data offset."},
        {"data_offset=999999 pad=0", "Error loading file: Invalid data offset."},
        {"records=-1", "Error loading file: Invalid record or buffer count."},
        {"samples=-5", "Error loading file: Invalid record or buffer count."},
        {"buffers=-2", "Error loading file: Invalid record or buffer count."},
        {"rate=nan", "Error loading file: Invalid sample rate."},
        {"rate=inf", "Error loading file: Invalid sample rate."},
        {"rate=-1e9", "Error loading file: Invalid sample rate."},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path path = fs::path(dir.path().toStdString()) / "hostile.qvf";
        qvf_t q;
        READ_QVF(q, path, c.options);
        EXPECT_EQ(q.error, c.error) << c.options;
    }
}

// These headers are sound in themselves, so reading them gives no error; the refusal comes from
// load_records, once the layout meets the actual data.
TEST(QvfLoading, DataShorterThanItsBuffersOrWithoutChannelsFailsInTheLoad) {
    struct case_t {
        const char* options;
        const char* error;
    };
    // With both channels disabled the layout has no outputs, and with no buffers there is nothing
    // to load. Each gets a message of its own instead of an empty result.
    const case_t cases[] = {
        {"length=1000", "Invalid size for binary data file:\n"},
        {"disabled=0,1", "The records hold no data"},
        {"buffers=0", "The file holds no records"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path path = fs::path(dir.path().toStdString()) / "short.qvf";
        qvf_t q;
        READ_QVF(q, path, c.options);
        // Makes sure that the failure expected below belongs to the load and not to the header.
        ASSERT_EQ(q.error, "") << c.options;
        try {
            load_qvf(path, q);
            // Reached only when the load did not throw.
            ADD_FAILURE() << c.options << " loaded";
        } catch (const std::runtime_error& e) {
            // Only the start of the message is compared, so text that follows it, as after the
            // line break of the first case, is left open. An exception of another type is not
            // caught here and fails the test.
            EXPECT_EQ(std::string(e.what()).find(c.error), 0u) << c.options << ": " << e.what();
        }
    }
}

} // namespace
