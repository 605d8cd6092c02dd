// Acquire mode 1 end to end on the emulated boards, through the acquisition manager's read loop:
// the spectra of every frame, read through the program's own layout, against an FFTW transform of
// the signal model's records with the window and the side files; footers, raw records, a restart
// that skips the programming, and acquire to file.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "acquisition/acquire_to_file.h"
#include "model/json_archive.h"
#include "model/npt_footers.h"
#include "model/output_layouts.h"
#include "tests/acquisition/fpga_test_support.h"
#include "tests/support/hang_bound.h"

namespace fpga_acquisition_test {

namespace {

using namespace fpga_test;
using emulated_boards::call_count;

// The spectrum a coded bin stands for, decoded by the board's documented coding: the real part
// (Real), the power (Amp2) or the log of the power (Log). `datapath_1` picks the log's form.
struct decoding_t {
    int32_t component;
    int32_t type;
    bool datapath_1;

    // The decoded value and the expected one, in the same unit, and the tolerance.
    struct pair_t {
        double got, expected, tolerance;
        bool comparable;
    };
    pair_t compare(double coded, std::complex<double> bin, double peak_power) const {
        const double S = std::norm(bin);
        const double db = double(10.0f / std::log(10.0f));
        switch (component) {
        case real: {
            // re / 16 rounded (S32) or in single precision (Float).
            const double tol = type == f32 ? 1e-6 * std::sqrt(peak_power) : 8.0 + 1e-9 * std::sqrt(peak_power);
            return {coded * 16.0, bin.real(), tol, true};
        }
        case amp2: // Float on datapath 1: S / 256
            return {coded * 256.0, S, 1e-6 * peak_power, true};
        case log_component: {
            // U16: 1111.79 x ln(S / 256) on datapath 1, 256 x 4.343 x ln(S) elsewhere; saturated
            // codes say nothing.
            if (coded <= 0 || coded >= 65535 || S < 1e-3 * peak_power)
                return {0, 0, 0, false};
            const double g = 256.0 * db;
            const double ln_s = datapath_1 ? coded / g + std::log(256.0) : coded / g;
            return {ln_s, std::log(S), 0.5 / g + 1e-6, true};
        }
        }
        return {0, 0, 0, false};
    }
};

double coded_value(const Buffer& buffer, int32_t type, int32_t bin, int32_t record, int32_t channel) {
    const auto& layout = buffer.data_layout();
    const fft_output_t selector{channel};
    switch (type) {
    case f32: return layout.sample<float>(buffer.data(), bin, record, selector);
    case s32: return layout.sample<int32_t>(buffer.data(), bin, record, selector);
    case u16: return layout.sample<uint16_t>(buffer.data(), bin, record, selector);
    }
    ADD_FAILURE() << "type " << type;
    return 0;
}

struct e2e_case {
    const char* name;
    const char* systems;
    std::vector<uint32_t> kinds;
    int32_t type;
    int32_t component;
    bool raw_plus_fft;
    bool footers;
    bool datapath_1;
};
PRINT_CASE_BY_NAME(e2e_case)

const e2e_case e2e_cases[] = {
    {"float_real_kind_56", "56", {56}, f32, real, false, true, true},
    {"s32_real_kind_56", "56", {56}, s32, real, false, false, true},
    {"float_amp2_kind_56", "56", {56}, f32, amp2, false, true, true},
    {"u16_log_kind_56", "56", {56}, u16, log_component, false, false, true},
    {"float_real_raw_plus_fft_kind_56", "56", {56}, f32, real, true, true, true},
    {"u16_log_two_boards_datapath_3", "53,53", {53, 53}, u16, log_component, false, true, false},
    {"float_real_raw_plus_fft_two_boards_datapath_3", "53,53", {53, 53}, f32, real, true, false, false},
};

constexpr uint32_t record_length = 4096, fft_length = 4096, records_per_buffer = 2, buffers = 6;

class FpgaAcquisition : public testing::TestWithParam<e2e_case> {};

TEST_P(FpgaAcquisition, SpectraEqualTheSignalsTransform) {
    const e2e_case& c = GetParam();
    EMULATE_FREE_BOARDS(c.systems);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path dir = folder.path().toStdString();

    auto tree = fpga_config(c.kinds, 2, record_length, fft_length);
    auto& system = tree.systems[1];
    system.acquire.records_per_buffer = records_per_buffer;
    system.acquire.infinite_acquisition = false;
    system.acquire.buffers_per_acquisition = buffers;
    system.acquire.npt_footers = c.footers;
    tree.display.data.display_all_buffers = true;
    auto& fft = system.ffts[0];
    fft.format = Fft_output_format(c.type, c.component);
    fft.raw_plus_fft = c.raw_plus_fft;
    const auto pairs = dispersion_pairs(record_length);
    fft.disp_comp_enabled = true;
    fft.disp_comp_file = write_file(dir / "dispersion.bin", pairs.data(), pairs.size() * 4).string();
    const auto background = background_samples(record_length);
    fft.background_subtraction_enabled = true;
    fft.background_subtraction_file = write_file(dir / "background.bin", background.data(), 8192).string();
    const auto window = expected_window(fft, &pairs);
    // Board 1's engine J triggers every board on channel A rising through +200 mV, and the
    // records start 37 samples after the crossing.
    system.trigger.engines[0] = {qvx::trigger_source_t::chan_a, qvx::trigger_slope_t::positive, 192};
    system.trigger.delay_samples = 37;
    const uint32_t start = emulated_record_start(system);
    ASSERT_NE(start, 0u);

    // The expected spectra: records of one channel are all alike in NPT mode.
    std::map<std::pair<uint32_t, int32_t>, std::vector<std::complex<double>>> expected; // (board, channel)
    std::map<std::pair<uint32_t, int32_t>, double> peak;
    for (uint32_t b = 1; b <= c.kinds.size(); ++b) {
        for (int32_t ci = 0; ci < 2; ++ci) {
            const uint32_t range = uint32_t(system.boards[b].channels.at(1 << ci).range);
            const auto bins = spectrum(record_values(1, b, uint32_t(ci), range, record_length, std::nullopt, start),
                                       &background, window, fft_length);
            expected[{b, 1 << ci}] = bins;
            double p = 0;
            for (const auto& x : bins)
                p = std::max(p, std::norm(x));
            peak[{b, 1 << ci}] = p;
        }
    }
    // Channel A's sine: cycles per period of the signal model, at bin cycles x N / period.
    for (uint32_t b = 1; b <= c.kinds.size(); ++b) {
        const auto& bins = expected[{b, 1}];
        size_t best = 1;
        for (size_t k = 1; k < bins.size(); ++k)
            if (std::norm(bins[k]) > std::norm(bins[best]))
                best = k;
        EXPECT_EQ(best, qvxemu::signal_model::signal_of(1, b, 0).cycles * fft_length /
                            qvxemu::signal_model::period_samples);
    }

    const decoding_t decoding{c.component, c.type, c.datapath_1};
    Acquisition_run run;
    run.return_at_once = true;
    std::map<uint32_t, uint32_t> next_record; // board -> record number expected next
    int buffers_checked = 0;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame) {
            const uint32_t b = buffer->board.board_id;
            const auto& layout = buffer->data_layout();
            for (int32_t channel : {1, 2}) {
                const auto& bins = expected[{b, channel}];
                for (int32_t r = 0; r < int32_t(records_per_buffer); ++r) {
                    int mismatches = 0;
                    for (int32_t k = 0; k < int32_t(fft_length / 2); ++k) {
                        const auto p = decoding.compare(coded_value(*buffer, c.type, k, r, channel), bins[k],
                                                        peak[{b, channel}]);
                        if (p.comparable && std::abs(p.got - p.expected) > p.tolerance && ++mismatches < 4)
                            ADD_FAILURE() << "board " << b << " channel " << channel << " record " << r << " bin " << k
                                          << ": " << p.got << " against " << p.expected;
                    }
                    if (c.raw_plus_fft && buffers_checked < 2) {
                        // The raw record beside the spectrum transforms to it.
                        std::vector<int32_t> raw(record_length);
                        for (uint32_t n = 0; n < record_length; ++n)
                            raw[n] = layout.sample<int16_t>(buffer->data(), int32_t(n), r, raw_output_t{channel});
                        const auto from_raw = spectrum(raw, &background, window, fft_length);
                        for (int32_t k = 0; k < int32_t(fft_length / 2); ++k) {
                            const auto p = decoding.compare(coded_value(*buffer, c.type, k, r, channel), from_raw[k],
                                                            peak[{b, channel}]);
                            EXPECT_TRUE(!p.comparable || std::abs(p.got - p.expected) <= p.tolerance) << k;
                        }
                    }
                }
            }
            if (c.footers) {
                std::vector<qvx_footer_type_0> footers(records_per_buffer);
                sqvx::extract_footers<qvx_footer_type_0>({buffer->data(), buffer_bytes_of(*buffer)}, layout,
                                                         std::span<qvx_footer_type_0>(footers));
                for (const auto& footer : footers) {
                    EXPECT_EQ(footer.record_number, next_record[b]) << "board " << b;
                    EXPECT_EQ(footer.frame_count, next_record[b] / records_per_buffer);
                    ++next_record[b];
                }
            }
            ++buffers_checked;
        }
    };

    run.start(tree);
    ASSERT_TRUE(run.wait_stopped(1, hang_bound::ms));
    EXPECT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
    EXPECT_EQ(buffers_checked, int(buffers * c.kinds.size()));
    const uint64_t windows = call_count("KorvelFFTSetWindowFunction");
    EXPECT_EQ(windows, c.kinds.size());

    // A second start with the same configuration skips the programming and still gets windowed,
    // background-subtracted spectra: the module kept its settings.
    next_record.clear();
    buffers_checked = 0;
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped(2, hang_bound::ms));
    EXPECT_EQ(run.stops[1].code, 512u) << run.stops[1].description.toStdString();
    EXPECT_EQ(buffers_checked, int(buffers * c.kinds.size()));
    EXPECT_EQ(call_count("KorvelFFTSetWindowFunction"), windows) << "the restart reprogrammed the module";
    EXPECT_EQ(call_count("KorvelFFTSetup"), 2 * c.kinds.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, FpgaAcquisition, testing::ValuesIn(e2e_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// In continuous mode the records of a channel follow each other, so each record has a spectrum of
// its own: record R of the acquisition starts R x record length samples into the signal.
TEST(FpgaAcquisition, ContinuousRecordsEachHaveTheirOwnSpectrum) {
    EMULATE_FREE_BOARDS("56");
    constexpr uint32_t L = 1024, N = 2048, rpb = 2, count = 4;
    auto tree = fpga_config({56}, 1, L, N);
    auto& system = tree.systems[1];
    system.acquire.adma_mode = qvx::adma_mode_t::continuous;
    system.acquire.records_per_buffer = rpb;
    system.acquire.infinite_acquisition = false;
    system.acquire.buffers_per_acquisition = count;
    tree.display.data.display_all_buffers = true;
    const auto window = expected_window(system.ffts[0], nullptr);
    const uint32_t range = uint32_t(system.boards[1].channels.at(1).range);

    Acquisition_run run;
    run.return_at_once = true;
    uint64_t record = 0;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame) {
            for (int32_t r = 0; r < int32_t(rpb); ++r, ++record) {
                const auto bins = spectrum(record_values(1, 1, 0, range, L, record), nullptr, window, N);
                double peak = 0;
                for (const auto& x : bins)
                    peak = std::max(peak, std::abs(x));
                int mismatches = 0;
                for (int32_t k = 0; k < int32_t(N / 2); ++k) {
                    const double got = 16.0 * buffer->data_layout().sample<float>(buffer->data(), k, r, fft_output_t{1});
                    if (std::abs(got - bins[k].real()) > 1e-6 * peak && ++mismatches < 4)
                        ADD_FAILURE() << "record " << record << " bin " << k << ": " << got << " against "
                                      << bins[k].real();
                }
            }
        }
    };
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
    EXPECT_EQ(record, uint64_t(rpb) * count);
}

// The heads-up display's rate in mode 1 counts spectra.
TEST(FpgaAcquisition, ReportsFftsPerSecond) {
    EMULATE_BOARDS("56");
    auto tree = fpga_config({56});
    Acquisition_run run;
    run.return_at_once = true;
    std::vector<float> rates;
    QObject::connect(run.manager, &AcquisitionManager::setFftPerSecond, &run.gui,
                     [&](float rate) { rates.push_back(rate); });
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return !rates.empty(); }, hang_bound::ms));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    // Real-time pace: 10 000 triggers per second, one spectrum per record and enabled channel, at
    // most (a slow machine computes fewer); a figure per millisecond would be at most 20.
    EXPECT_GT(rates.front(), 20.0f);
    EXPECT_LT(rates.front(), 20000.0f);
}

// ---------------------------------------------------------------------------------------------
// Acquire to file

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FpgaAcquireToFile, WritesSpectraWithTheDatapathAndReadsBack) {
    EMULATE_FREE_BOARDS("56");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto tree = fpga_config({56}, 2);
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 12;
    tree.display.data.display_all_buffers = true;

    Acquisition_run run;
    run.return_at_once = true;
    std::vector<uint8_t> shown;
    uint64_t buffer_size = 0;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame) {
            buffer_size = buffer_bytes_of(*buffer);
            shown.insert(shown.end(), buffer->data(), buffer->data() + buffer_size);
        }
    };
    {
        auto writer = std::make_shared<acquire_to_file_manager_t>(folder.path().toStdString(), "spectra");
        run.call([writer](AcquisitionManager& m) { m.onSetAcquireToFileManager(writer); });
    }
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    ASSERT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();

    const std::filesystem::path dir = folder.path().toStdString();
    const auto data = file_bytes(dir / "spectra.bin");
    EXPECT_EQ(buffer_size, uint64_t(2) * 2 * 512 * 4); // 2 channels x 2 records x 512 float bins
    EXPECT_EQ(data.size(), 12 * buffer_size);
    EXPECT_TRUE(data == shown);

    std::ifstream in(dir / "spectra.json");
    cereal::JSONInputArchive archive(in);
    frame_config description;
    archive(cereal::make_nvp("frame_config", description));
    EXPECT_EQ(description.buffer_count, 12u);
    ASSERT_TRUE(description.dsp_fft_datapath);
    EXPECT_EQ(description.dsp_fft_datapath->major, 1);
    EXPECT_EQ(description.config.acquire.mode, Acquisition_mode::fpga_fft);
    EXPECT_TRUE(description.config == tree.systems[1]);
}

} // namespace
} // namespace fpga_acquisition_test
