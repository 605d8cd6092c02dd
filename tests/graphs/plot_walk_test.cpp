// Where a channel output's records lie in a frame and the walk that thins them: the pieces the
// three plot routines share, without a window.
#include "graphs/plot_walk.h"
#include "tests/graphs/fft_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace graph_test;

namespace {

// Buffers of S16 samples, value = frame record × 100 + sample, records laid out as in the layout.
std::vector<std::vector<uint8_t>> walk_numbered_records(size_t buffers, size_t records_per_buffer, size_t spr) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t b = 0; b < buffers; ++b) {
        std::vector<int16_t> v(records_per_buffer * spr);
        for (size_t r = 0; r < records_per_buffer; ++r)
            for (size_t i = 0; i < spr; ++i)
                v[r * spr + i] = int16_t((b * records_per_buffer + r) * 100 + i);
        out.push_back(bytes_of(v));
    }
    return out;
}

} // namespace

TEST(LocateOutput, FindsTheOutputOfEachLookup) {
    // A time-domain layout of three outputs, sample-interleaved; an FFT layout of three outputs
    // naming channel A, of which the last (an on-board one, 64 bins) wins over the GPU ones (32).
    td_system_t td;
    td.extra_outputs = 2;
    td.interleave = layout_interleave_t::sample;
    td.spr = 8;
    fft_system_t fft;
    fft.outputs = 3;
    fft.bins = 64;
    struct row {
        const char* name;
        Frame frame;
        output_lookup_t lookup;
        output_selector_t selector;
        int32_t spr;
        size_t outputs;
        layout_interleave_t interleave;
    };
    const row rows[] = {
        {"raw", frame_of(td, {{}}), output_lookup_t::raw, raw_output_t{1}, 8, 3, layout_interleave_t::sample},
        {"fft, the last naming the channel", fft.frame({{}}), output_lookup_t::fft, fft_output_t{1}, 64, 3,
         layout_interleave_t::none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const output_records_t where = locate_output(r.frame, 1, 1, 0, r.lookup);
        EXPECT_TRUE(where.output.selector == r.selector);
        EXPECT_EQ(where.output.samples_per_record, r.spr);
        EXPECT_EQ(where.output_count, r.outputs);
        EXPECT_EQ(where.interleave, r.interleave);
        EXPECT_EQ(where.record_offset, 0u);
    }
}

TEST(LocateOutput, RefusesWhatTheFrameOrLayoutLacks) {
    td_system_t td;
    td.records_per_buffer = 2;
    fft_system_t fft;
    const Frame time_domain = frame_of(td, {{}});
    struct row {
        const char* name;
        Frame frame;
        uint32_t channel, output;
        int32_t record;
        output_lookup_t lookup;
        const char* error;
    };
    const row rows[] = {
        {"no FFT output in a time-domain layout", time_domain, 1, 1, 0, output_lookup_t::fft,
         "selected output not in layout"},
        {"no time-domain output in an FFT layout", fft.frame({{}}), 1, 1, 0, output_lookup_t::raw,
         "selected output not in layout"},
        {"a record the frame lacks", time_domain, 1, 1, 2, output_lookup_t::raw,
         "Frame does not contain desired record."},
        {"a channel the frame lacks", time_domain, 2, 1, 0, output_lookup_t::raw,
         "Frame does not contain desired channel."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string error;
        try {
            locate_output(r.frame, r.channel, r.output, r.record, r.lookup);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, r.error);
    }
}

TEST(LocateOutput, MapsFrameRecordsIntoSharedAndSeparateBuffers) {
    // Kind 49: two outputs per channel. Without parallel DMA (or in GPU mode) both outputs share
    // a buffer of 2 × 3 records, output 2 after output 1; with parallel DMA outside GPU mode each
    // output has buffers of its own.
    struct row {
        const char* name;
        bool parallel_dma;
        Acquisition_mode mode;
        uint32_t output;
        int32_t output_records;
        uint32_t offset;
        std::vector<int32_t> buffer_records; // of frame records 0, 1, 2, 3
    };
    const row rows[] = {
        {"shared, output 1", false, Acquisition_mode::time_domain, 1, 6, 0, {0, 1, 2, 3}},
        {"shared, output 2", false, Acquisition_mode::time_domain, 2, 6, 3, {3, 4, 5, 0}},
        {"shared in GPU mode, output 2", true, Acquisition_mode::gpu, 2, 6, 3, {3, 4, 5, 0}},
        {"separate, output 2", true, Acquisition_mode::time_domain, 2, 3, 0, {0, 1, 2, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        td_system_t s;
        s.kind = 49;
        s.records_per_buffer = 3;
        s.output_records = r.output_records;
        s.parallel_dma = r.parallel_dma;
        s.mode = r.mode;
        const output_records_t where = locate_output(frame_of(s, {{}, {}}), 1, r.output, -1, output_lookup_t::raw);
        EXPECT_EQ(where.record_offset, r.offset);
        for (uint64_t q = 0; q < r.buffer_records.size(); ++q)
            EXPECT_EQ(where.buffer_record(q), r.buffer_records[q]) << "frame record " << q;
    }
}

TEST(ForEachRecord, VisitsEachRecordInTheBufferThatHoldsIt) {
    // Four buffers of two records each, one output: frame record q is record q mod 2 of buffer q / 2.
    td_system_t s;
    s.records_per_buffer = 2;
    const Frame frame = frame_of(s, {{}, {}, {}, {}});
    const output_records_t where = locate_output(frame, 1, 1, -1, output_lookup_t::raw);
    struct row {
        const char* name;
        uint32_t first;
        uint64_t count;
        std::vector<std::pair<size_t, int32_t>> visits; // buffer index and its record, per call
    };
    const row rows[] = {
        {"a run across buffers", 3, 4, {{1, 1}, {2, 0}, {2, 1}, {3, 0}}},
        {"one record", 0, 1, {{0, 0}}},
        {"none", 5, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::pair<size_t, int32_t>> visits;
        uint64_t expected_k = 0;
        const std::shared_ptr<Buffer> last =
            for_each_record(frame, 1, 1, where, r.first, r.count, [&](uint64_t k, const Buffer& b, int32_t record) {
                EXPECT_EQ(k, expected_k++);
                size_t index = 0;
                while (index < frame.buffers.size() && frame.buffers[index].get() != &b)
                    ++index;
                visits.emplace_back(index, record);
            });
        EXPECT_EQ(visits, r.visits);
        EXPECT_EQ(last.get(), r.visits.empty() ? nullptr : frame.buffers[r.visits.back().first].get());
    }
    EXPECT_THROW(for_each_record(frame, 1, 1, where, 7, 2, [](uint64_t, const Buffer&, int32_t) {}), std::runtime_error)
        << "record 8 is not in the frame";
}

TEST(ThinRecords, PicksEveryFactorthSampleAcrossRecords) {
    // Four buffers of two records of 10 samples: frame record q, sample i holds q × 100 + i.
    td_system_t s;
    s.records_per_buffer = 2;
    s.spr = 10;
    const Frame frame = frame_of(s, walk_numbered_records(4, 2, 10));
    const output_records_t where = locate_output(frame, 1, 1, -1, output_lookup_t::raw);
    struct row {
        const char* name;
        uint32_t first;
        uint64_t factor;
        int16_t scale;
        std::vector<int16_t> expected;
        const Buffer* last; // the buffer of the last point's record
    };
    const row rows[] = {
        {"every sample of record 0 and the start of 1",
         0,
         1,
         1,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 101},
         frame.buffers[0].get()},
        {"every 7th from record 3, across buffers",
         3,
         7,
         1,
         {300, 307, 404, 501, 508, 605, 702},
         frame.buffers[3].get()},
        {"a factor above the record length skips records", 1, 25, 1, {100, 305, 600}, frame.buffers[3].get()},
        {"codes scaled", 2, 5, 16, {3200, 3280, 4800, 4880}, frame.buffers[1].get()},
        {"no points", 0, 1, 1, {}, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<int16_t> out(r.expected.size() + 1, -1);
        const std::shared_ptr<Buffer> last = thin_records<int16_t>(frame, 1, 1, where, 10, r.first, r.factor,
                                                                   int32_t(r.expected.size()), r.scale, out.data());
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.end() - 1), r.expected);
        EXPECT_EQ(out.back(), -1) << "nothing written past the points";
        EXPECT_EQ(last.get(), r.last);
    }
}

TEST(ThinRecords, ReadsTheOutputWhereItLiesInASharedBuffer) {
    // Kind 49 without parallel DMA: output 2's frame record q is record q + 2 of its buffer.
    td_system_t s;
    s.kind = 49;
    s.records_per_buffer = 2;
    s.output_records = 4;
    s.spr = 4;
    std::vector<int16_t> codes(4 * 4);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = int16_t((i / 4) * 10 + i % 4); // buffer record × 10 + sample
    const Frame frame = frame_of(s, {bytes_of(codes)});
    const output_records_t where = locate_output(frame, 1, 2, -1, output_lookup_t::raw);
    std::vector<int16_t> out(4);
    thin_records<int16_t>(frame, 1, 2, where, 4, 0, 2, 4, int16_t(1), out.data());
    EXPECT_EQ(out, (std::vector<int16_t>{20, 22, 30, 32}));
}
