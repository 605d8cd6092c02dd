// Acquire mode 2 end to end on the emulated boards and the emulated compute device, through the
// acquisition manager's read loop: every frame's outputs, read through the program's own layout
// after the host copy, against an FFTW transform written here from the signal model, the window,
// the dispersion pairs and the linearisation positions; raw records against the signal model's
// codes; the stream check; a linearisation of identity positions against OCT; acquire to file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <QTemporaryDir>

#include "acquisition/acquire_to_file.h"
#include "model/output_layouts.h"
#include "platform/qvxapi/dma_test_api.h"
#include "tests/acquisition/gpu_test_support.h"
#include "tests/support/hang_bound.h"

namespace gpu_acquisition_test {

namespace {

using namespace gpu_test;

// These are defaults that a case's tweak may replace, so prepare reads the lengths and counts back
// from the node instead of using them directly. The FFT is twice the record, so an untweaked
// transform takes 1024 samples and 1024 zeros and gives 1024 bins.
constexpr uint32_t record_length = 1024, fft_length = 2048, records_per_buffer = 4, buffers = 6;

// The file kinds set linearization 1 and write their positions to disk before the run. The K-clock
// sets linearization 2 and has no file: its expected positions come from the crossings of the
// first enabled channel's own record.
enum class resampling { none, warped_file, identity_file, kclock };

// The table below fills this aggregate by position, so a new field belongs at the end with a
// default, or every row shifts.
struct e2e_case {
    // Becomes the parameterised test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Goes to the emulator as text, and prepare also parses it as one number, so a case names a
    // single kind.
    const char* systems;
    uint32_t enabled;
    qvx::adma_mode_t adma;
    bool footers;
    bool free_pace;
    // Form numbers, with 1024 standing for the raw records. Of 1, 2 and 512 a case should list
    // one, because index_form gives them the same output index and only the first found is
    // checked.
    std::set<int> oct;
    // Pair forms, compared against channels 1 and 2 by key, so a case that lists any needs both of
    // those enabled.
    std::set<int> psoct;
    bool dispersion;
    bool nufft;
    resampling positions;
    // Further changes to the settings, made before anything is computed.
    std::function<void(SystemNode&)> tweak = nullptr;
};
PRINT_CASE_BY_NAME(e2e_case)

// A K-clock with many zero crossings per record: channel A's sine over 8192 samples (8 cycles)
// clocks channel D's noise, without a window.
void wide_kclock(SystemNode& n) {
    // Record, FFT and window lengths change together: a window left at 1024 would not cover the
    // 8192 samples of the record.
    n.acquire.record_length = 8192;
    n.gpu.length_samples = 8192;
    n.gpu.window_length_samples = 8192;
    n.gpu.window = 0;
    // Keys are one bit per channel, so 1 is channel A and 8 is channel D. This overrides the
    // channels that the case's enabled value switched on, and leaves A first, where prepare looks
    // for the clock.
    for (auto& [key, channel] : n.boards.at(1).channels)
        channel.enable = key == 1 || key == 8;
}

// The packing also decides how many samples a footer displaces and how the expected codes are
// rounded, which is why prepare applies the tweak before it derives either.
void pack_8_bits(SystemNode& n) {
    n.acquire.pack_mode = qvx::pack_mode_t::pack_8_bits;
}
void pack_12_bits(SystemNode& n) {
    n.acquire.pack_mode = qvx::pack_mode_t::pack_12_bits;
}
// Each board buffer holds one channel; the board fills them taking the channels in turn. The
// buffers per acquisition then count the board's buffers: three GPU buffers.
void parallel_dma(SystemNode& n) {
    // The count relies on the channels being enabled already. With four of them the run asks for
    // 12 board buffers, which prepare divides by 4 again to expect 3 GPU buffers.
    n.acquire.parallel_dma = true;
    uint32_t channels = 0;
    for (const auto& [key, channel] : n.boards.at(1).channels)
        channels += channel.enable ? 1 : 0;
    n.acquire.buffers_per_acquisition = 3 * channels;
}

using qvx::adma_mode_t;

// The rows vary one board or processing property at a time where they can, and nearly all include
// 1024, so that a wrong transform can be told from wrong input samples.
const e2e_case e2e_cases[] = {
    {"oct_npt_every_form_real_pace", "53", 2, adma_mode_t::npt, false, false, {8, 16, 1, 4, 1024}, {}, true, false,
     resampling::none},
    {"oct_npt_power_free_pace", "53", 2, adma_mode_t::npt, false, true, {2, 1024}, {}, true, false, resampling::none},
    {"oct_npt_footers_magnitude", "53", 2, adma_mode_t::npt, true, true, {512, 1024}, {}, false, false,
     resampling::none},
    {"oct_traditional_records_alternate", "53", 2, adma_mode_t::traditional, false, true, {2, 1024}, {}, false, false,
     resampling::none},
    {"oct_interleaving_kind_56", "56", 2, adma_mode_t::npt, false, true, {1, 2, 1024}, {}, true, false,
     resampling::none},
    {"oct_psoct_forms", "53", 2, adma_mode_t::npt, false, true, {2}, {0x20, 0x80, 0x100}, false, false,
     resampling::none},
    {"nufft_warped_file_real_pace", "53", 2, adma_mode_t::npt, false, false, {8, 16, 1024}, {}, true, true,
     resampling::warped_file},
    {"nufft_warped_file_free_pace", "53", 1, adma_mode_t::npt, false, true, {2, 4}, {}, false, true,
     resampling::warped_file},
    {"nufft_kclock", "16", 2, adma_mode_t::npt, false, true, {8, 2, 1024}, {}, false, true, resampling::kclock,
     wide_kclock},
    // Boards that store a sample in fewer than 16 bits: an 8-bit kind, and 8- and 12-bit packing.
    {"oct_8_bit_kind_real_pace", "48", 2, adma_mode_t::npt, false, false, {8, 2, 1024}, {}, true, false,
     resampling::none},
    {"oct_8_bit_kind_free_pace", "48", 2, adma_mode_t::traditional, false, true, {1, 4, 1024}, {}, false, false,
     resampling::none},
    {"nufft_8_bit_kind_warped_file", "48", 1, adma_mode_t::npt, false, true, {2, 1024}, {}, false, true,
     resampling::warped_file},
    {"oct_8_bit_kind_npt_footers_split", "48", 2, adma_mode_t::npt, true, true, {2, 1024}, {}, false, false,
     resampling::none},
    // Without a window, so that a footer byte taken for a sample would show in the spectrum.
    {"oct_8_bit_packing_npt_footers", "53", 2, adma_mode_t::npt, true, true, {2, 1024}, {}, false, false,
     resampling::none, [](SystemNode& n) { pack_8_bits(n); n.gpu.window = 0; }},
    {"oct_12_bit_packing_npt_footers", "53", 2, adma_mode_t::npt, true, false, {2, 1024}, {}, false, false,
     resampling::none, [](SystemNode& n) { pack_12_bits(n); n.gpu.window = 0; }},
    {"oct_8_bit_packing_real_pace", "53", 2, adma_mode_t::npt, false, false, {16, 2, 1024}, {}, true, false,
     resampling::none, pack_8_bits},
    {"oct_8_bit_packing_free_pace", "53", 2, adma_mode_t::traditional, false, true, {512, 1024}, {}, false, false,
     resampling::none, pack_8_bits},
    {"oct_12_bit_packing_real_pace", "53", 2, adma_mode_t::npt, false, false, {8, 2, 1024}, {}, true, false,
     resampling::none, pack_12_bits},
    {"oct_12_bit_packing_free_pace", "53", 1, adma_mode_t::npt, false, true, {1, 1024}, {}, false, false,
     resampling::none, pack_12_bits},
    {"oct_12_bit_packing_interleaved_kind_56", "56", 2, adma_mode_t::npt, false, true, {2, 1024}, {}, false, false,
     resampling::none, pack_12_bits},
    {"nufft_12_bit_packing_warped_file", "53", 2, adma_mode_t::npt, false, true, {2, 1024}, {}, false, true,
     resampling::warped_file, pack_12_bits},
    // Parallel DMA: one board buffer per channel behind every GPU buffer.
    {"oct_parallel_dma_2_channels_real_pace", "46", 2, adma_mode_t::npt, false, false, {2, 4, 1024}, {}, true,
     false, resampling::none, parallel_dma},
    {"oct_parallel_dma_2_channels_free_pace", "46", 2, adma_mode_t::npt, false, true, {2, 1024}, {}, false, false,
     resampling::none, parallel_dma},
    {"oct_parallel_dma_4_channels_real_pace", "46", 4, adma_mode_t::npt, false, false, {512, 1024}, {}, false,
     false, resampling::none, parallel_dma},
    {"oct_parallel_dma_4_channels_free_pace", "46", 4, adma_mode_t::npt, false, true, {8, 16, 2, 1024}, {}, true,
     false, resampling::none, parallel_dma},
    {"oct_psoct_parallel_dma", "46", 2, adma_mode_t::npt, false, true, {2}, {0x40, 0x80}, false, false,
     resampling::none, parallel_dma},
    // Kind 49 delivers two records per trigger (and always uses parallel DMA).
    {"oct_two_records_per_trigger_real_pace", "49", 2, adma_mode_t::npt, false, false, {2, 1024}, {}, true, false,
     resampling::none, parallel_dma},
    {"oct_two_records_per_trigger_free_pace", "49", 1, adma_mode_t::npt, false, true, {1, 4, 1024}, {}, false,
     false, resampling::none, parallel_dma},
};

// The linearisation positions of a case, for records of `samples` samples.
std::vector<float> file_positions(resampling kind, uint32_t samples) {
    // Needs at least two samples, since the last index is the divisor below.
    std::vector<float> positions(samples);
    for (uint32_t n = 0; n < samples; ++n) {
        const double t = double(n) / double(samples - 1);
        // The warp keeps both ends in place and the order rising, so no position leaves the
        // record. With 1024 samples, n = 512 reads from about 461.5 instead of 512, far enough for
        // a skipped resampling to show in the spectrum.
        positions[n] = kind == resampling::identity_file ? float(n) : float((samples - 1) * std::pow(t, 1.15));
    }
    return positions;
}

// What every buffer's outputs must hold, per channel value.
struct expectation_t {
    // One record per channel is enough here: check_buffer holds every record of every buffer to
    // the same words and spectra, because each record starts at the same point of the signal.
    uint32_t buffers = 0; // GPU buffers of the run
    uint32_t records = 0; // per output of a buffer
    // Samples that carry signal, after the footer has taken its share of the record.
    uint32_t samples = 0;
    uint32_t fft_length = 0;
    std::map<int32_t, std::vector<uint16_t>> words;
    std::map<int32_t, std::vector<std::complex<double>>> spectra;
    std::map<int32_t, double> peaks;
    // The largest of the channels' peaks, the scale against which the tolerances of the pair forms
    // are set.
    double pair_peak = 0;
};

// Maps an output index to the form expected there, or 0 when the case did not ask for it. For {2,
// 1024} only index 2 gives a form; 1024 is no index here, as raw records are read through
// raw_output_t.
int index_form(const std::set<int>& oct, int index) {
    switch (index) {
    case 0: return oct.contains(8) ? 8 : 0;
    case 1: return oct.contains(16) ? 16 : 0;
    case 2:
        for (const int form : {1, 2, 512})
            if (oct.contains(form))
                return form;
        return 0;
    case 3: return oct.contains(4) ? 4 : 0;
    }
    return 0;
}

// Tolerances scale with the peak, because single-precision error in a bin follows the largest
// values of the transform and not the bin's own size. Weak bins are accepted unchecked where a
// logarithm or an angle would magnify that error.
bool psoct_agrees(int form, double got, std::complex<double> A, std::complex<double> B, double peak) {
    const double power = std::norm(A) + std::norm(B);
    switch (form) {
    // Bins more than 40 dB below the squared peak pass; the others must agree within 0.01 dB.
    case 0x20: return power < 1e-4 * peak * peak || std::abs(got - 10 * std::log10(power)) <= 1e-2;
    case 0x40: return std::abs(got - power) <= 4e-5 * peak * peak;
    case 0x80:
        return std::sqrt(power) < 1e-2 * peak || std::abs(got - std::atan2(std::abs(B), std::abs(A))) <= 1e-2;
    case 0x100: {
        // The phase difference means something only when both channels are strong in this bin, so
        // either one below a hundredth of the peak is enough to skip it. The angle form above
        // needs only their joint power.
        if (std::min(std::abs(A), std::abs(B)) < 1e-2 * peak)
            return true;
        // The remainder folds the difference into half a turn either way. A result of 3.14 against
        // an expected -3.14 differs by 6.28, which folds to about -0.003 and passes.
        return std::abs(std::remainder(got - std::arg(B * std::conj(A)), 2 * 3.141592653589793)) <= 1e-2;
    }
    }
    // A form without a rule counts as a disagreement, so a new one cannot pass untested.
    return false;
}

// The NPT footer of record r behind the raw records of the channels: the whole footer behind
// each, or its shares behind the channels in turn.
std::vector<uint8_t> raw_footer(const data_layout_t& layout, const uint8_t* data, int32_t r,
                                const std::vector<int32_t>& channels) {
    // Collects bytes until 16 are there. If each channel carries the whole footer, the first one
    // suffices; if two channels carry 8 bytes each, both are joined in channel order.
    std::vector<uint8_t> footer;
    for (const int32_t ch : channels) {
        const auto& output = layout.find_output(raw_output_t{ch});
        // The footer follows the last sample directly, and a raw sample takes two bytes in the
        // output even when the board packed it into fewer.
        const auto* at = reinterpret_cast<const uint8_t*>(layout.sample_ptr<uint16_t>(data, 0, r, raw_output_t{ch})) +
                         2 * output.samples_per_record;
        // An output without a footer adds nothing, so the caller sees a size other than 16 and
        // reports it.
        footer.insert(footer.end(), at, at + output.footer_bytes.value_or(0));
        if (footer.size() >= 16)
            break;
    }
    return footer;
}

// Checks every output of a buffer (the index-th of the run); returns the first disagreement,
// empty when none.
std::string check_buffer(const Buffer& buffer, const e2e_case& c, const expectation_t& e,
                         const std::vector<int32_t>& channels, uint64_t index) {
    const auto& layout = buffer.data_layout();
    const uint8_t* data = buffer.data();
    std::ostringstream failure;
    // Anything thrown while reading the layout or looking up an expected channel becomes the
    // returned text, so it is reported as a failed buffer and does not escape through the frame
    // callback.
    try {
        // The footers behind the raw records are the board's: they number the records.
        if (c.footers && c.oct.contains(1024))
            for (int32_t r = 0; r < int32_t(e.records); ++r) {
                const auto footer = raw_footer(layout, data, r, channels);
                uint32_t number = 0;
                // Bytes 8 to 11 hold the record number. They are copied out because the footer is
                // a byte vector, and only when it is complete.
                if (footer.size() == 16)
                    std::memcpy(&number, footer.data() + 8, 4);
                // Numbers run on across the buffers: with 4 records per buffer, record 3 of buffer
                // 2 must carry 11. A lost, repeated or reordered buffer therefore shows here even
                // though all records hold the same samples.
                if (footer.size() != 16 || number != index * e.records + uint64_t(r)) {
                    failure << "raw footer of record " << r << ": " << footer.size() << " bytes, record number "
                            << number;
                    return failure.str();
                }
            }
        for (const int32_t ch : channels) {
            if (c.oct.contains(1024))
                for (int32_t r = 0; r < int32_t(e.records); ++r)
                    for (uint32_t n = 0; n < e.samples; ++n) {
                        // Raw codes must match exactly; no arithmetic lies between the board's
                        // sample and this one that would excuse a tolerance.
                        const uint16_t got = layout.sample<uint16_t>(data, int32_t(n), r, raw_output_t{ch});
                        if (got != e.words.at(ch)[n]) {
                            failure << "raw channel " << ch << " record " << r << " sample " << n << ": " << got
                                    << " != " << e.words.at(ch)[n];
                            return failure.str();
                        }
                    }
            bool first_index = true;
            for (int index = 0; index < 4; ++index) {
                const int form = index_form(c.oct, index);
                if (!form)
                    continue;
                // With a K-clock, the first output present for the clock channel is left out of
                // the comparison. For forms {8, 2} that is index 0 of channel A; its index 2 and
                // all outputs of channel D are still checked.
                const bool dropped = c.positions == resampling::kclock && first_index && ch == channels.front();
                // Cleared only after an index without a form has been passed over, so an absent
                // form does not use up the exception.
                first_index = false;
                if (dropped)
                    continue;
                for (int32_t r = 0; r < int32_t(e.records); ++r)
                    for (uint32_t k = 0; k < e.fft_length / 2; ++k) {
                        const float got = layout.sample<float>(data, int32_t(k), r, gpu_output_t{ch, index});
                        const auto X = e.spectra.at(ch)[k];
                        if (!form_agrees(form, got, X, e.peaks.at(ch))) {
                            failure << "form " << form << " channel " << ch << " record " << r << " bin " << k << ": "
                                    << got << " != " << oct_form_value(form, X) << " (peak " << e.peaks.at(ch) << ")";
                            return failure.str();
                        }
                    }
            }
        }
        // Forms 0x20 and 0x40 share output index 0. If a case lists both, the earlier row, 0x20,
        // is the one compared and the other is skipped.
        const std::pair<int, int> pair_forms[] = {{0x20, 0}, {0x40, 0}, {0x80, 1}, {0x100, 2}};
        bool index_0_done = false;
        for (const auto& [form, index] : pair_forms) {
            if (!c.psoct.contains(form) || (index == 0 && index_0_done))
                continue;
            index_0_done = index_0_done || index == 0;
            for (int32_t r = 0; r < int32_t(e.records); ++r)
                for (uint32_t k = 0; k < e.fft_length / 2; ++k) {
                    const float got = layout.sample<float>(data, int32_t(k), r, gpu_pair_output_t{1, 2, index});
                    if (!psoct_agrees(form, got, e.spectra.at(1)[k], e.spectra.at(2)[k], e.pair_peak)) {
                        failure << "PS-OCT form " << form << " record " << r << " bin " << k << ": " << got;
                        return failure.str();
                    }
                }
        }
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// The tree holds paths to files in the folder given to prepare, so that folder must outlive every
// run made from it.
struct prepared_t {
    HostNode<Config_types> tree;
    expectation_t expected;
    std::vector<int32_t> channels;
};

// Builds the settings and the expected results from the same node, so the two cannot drift apart.
// The boards must already be emulated, because the bit depth is asked of board 1 of system 1.
prepared_t prepare(const e2e_case& c, const std::filesystem::path& dir) {
    prepared_t p;
    p.tree = gpu_config({uint32_t(std::stoul(c.systems))}, c.enabled, record_length, fft_length);
    SystemNode& node = p.tree.systems[1];
    node.acquire.adma_mode = c.adma;
    node.acquire.npt_footers = c.footers;
    node.acquire.records_per_buffer = records_per_buffer;
    node.acquire.infinite_acquisition = false;
    node.acquire.buffers_per_acquisition = buffers;
    // Every buffer has to reach the frame callback, as the tests count them and derive each
    // buffer's index from that count.
    p.tree.display.data.display_all_buffers = true;
    // Runs before any length is read. The output sets and the NUFFT switch are assigned after it
    // from the case, so a tweak to those would be lost.
    if (c.tweak)
        c.tweak(node);
    const uint32_t record = node.acquire.record_length;
    Gpu_configuration& gpu = node.gpu;
    gpu.oct_outputs = c.oct;
    gpu.psoct_outputs = c.psoct;
    gpu.nufft_enabled = c.nufft;
    std::vector<float> pairs;
    if (c.dispersion) {
        // One pair per window sample, written as two floats: a window of 1024 gives 2048 floats
        // and a file of 8192 bytes.
        pairs = dispersion_pairs(gpu.window_length_samples);
        gpu.disp_comp_enabled = true;
        gpu.disp_comp_file = write_file(dir / "dispersion.bin", pairs.data(), pairs.size() * 4).string();
    }
    const auto window = gpu_expected_window(gpu, c.dispersion ? &pairs : nullptr);

    expectation_t& e = p.expected;
    // A footer takes 16 bytes of the board's samples: 8 of 16 bits, 16 of 8 bits, 11 of 12 bits.
    const uint32_t footer_samples = node.acquire.pack_mode == qvx::pack_mode_t::pack_12_bits ? 11
                                    : node.acquire.pack_mode == qvx::pack_mode_t::pack_8_bits ||
                                            qvu::bytes_per_sample(qvx::board_type_t(std::stoul(c.systems))) == 1
                                        ? 16
                                        : 8;
    // Of 1024 samples, 1016 remain at 16 bits, 1008 at 8 bits and 1013 at 12 bits, where 11
    // samples are the fewest that cover 16 bytes.
    e.samples = c.footers ? record - footer_samples : record;
    e.fft_length = gpu.length_samples;
    std::vector<double> positions;
    if (c.positions == resampling::warped_file || c.positions == resampling::identity_file) {
        // The file holds a position per remaining sample, not per sample of the full record, so no
        // position points into the footer.
        const auto values = file_positions(c.positions, e.samples);
        gpu.linearization = 1;
        gpu.linearization_file = write_file(dir / "linearization.bin", values.data(), values.size() * 4).string();
        // Taken from the floats that went into the file, so the expected spectrum uses the same
        // rounded positions as the device.
        positions.assign(values.begin(), values.end());
    } else if (c.positions == resampling::kclock) {
        // The positions stay empty for now; they can be found only once the clock channel's
        // expected words exist.
        gpu.linearization = 2;
    }

    const uint32_t bits = board_bits(qvx::get_board_by_system_id(1, 1));
    namespace sm = qvxemu::signal_model;
    const auto format = node.acquire.pack_mode == qvx::pack_mode_t::pack_8_bits    ? sm::sample_format::packed_8
                        : node.acquire.pack_mode == qvx::pack_mode_t::pack_12_bits ? sm::sample_format::packed_12
                                                                                   : sm::sample_format::native;
    // The kind of two records per trigger fills every buffer with both.
    e.records = node.acquire.records_per_buffer * (c.systems == std::string("49") ? 2 : 1);
    const auto& board = node.boards.at(1);
    for (const auto& [key, channel] : board.channels) {
        if (!channel.enable)
            continue;
        // Turns the one-bit key into the signal model's channel number: key 1 gives 0 and key 8
        // gives 3.
        const uint32_t index = uint32_t(std::countr_zero(uint32_t(key)));
        p.channels.push_back(key);
        e.words[key] = stored_record(1, index, uint32_t(channel.range), bits, e.samples, record, std::nullopt, format,
                                     emulated_record_start(node));
    }
    // With parallel DMA the setting counts board buffers and one GPU buffer takes one from each
    // channel; otherwise the two counts are equal.
    e.buffers = node.acquire.buffers_per_acquisition / (node.acquire.parallel_dma ? uint32_t(p.channels.size()) : 1);
    if (c.positions == resampling::kclock) {
        const auto& kclock = e.words.at(p.channels.front());
        positions = crossings_of(std::vector<double>(kclock.begin(), kclock.end()));
        // Too few crossings would leave almost nothing to transform, and the comparison would then
        // prove little.
        EXPECT_GE(positions.size(), 8u) << "a K-clock that clocks something";
    }
    // A second loop is needed because each channel's spectrum may depend on the positions taken
    // from the first channel. Without positions the record is transformed as it stands.
    for (const int32_t ch : p.channels) {
        e.spectra[ch] =
            record_spectrum(e.words[ch], positions.empty() ? nullptr : &positions, window, e.fft_length);
        e.peaks[ch] = peak_of(e.spectra[ch]);
        e.pair_peak = std::max(e.pair_peak, e.peaks[ch]);
    }
    return p;
}

class GpuAcquisition : public testing::TestWithParam<e2e_case> {};

TEST_P(GpuAcquisition, OutputsEqualTheSignalsTransform) {
    const e2e_case& c = GetParam();
    if (c.free_pace) {
        EMULATE_FREE_BOARDS(c.systems);
    } else {
        // Environment variables outlast the test that set them, so an earlier pace setting is
        // removed before the boards are emulated.
        unsetenv("QVXAPI_EMULATED_PACE");
        EMULATE_BOARDS(c.systems);
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const prepared_t p = prepare(c, folder.path().toStdString());

    Acquisition_run run;
    run.return_at_once = true;
    int checked = 0;
    std::string first_failure;
    std::set<void*> streams;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame) {
            // The count also serves as the buffer's index in the run, so it rises for every
            // buffer, including those no longer compared after a failure.
            ++checked;
            streams.insert(buffer->dma.stream);
            EXPECT_NE(buffer->dma.stream, nullptr);
            // Only the earliest disagreement is kept, as later ones are often its consequences.
            if (first_failure.empty())
                first_failure = check_buffer(*buffer, c, p.expected, p.channels, uint64_t(checked - 1));
        }
    };
    run.start(p.tree);
    ASSERT_TRUE(run.wait_stopped());
    // A completed buffer whose stream were not its own would have ended the run with an error.
    EXPECT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
    EXPECT_EQ(run.stops[0].description, QString());
    // Without this count a run that delivered nothing would pass, since no buffer would have set a
    // failure.
    EXPECT_EQ(checked, int(p.expected.buffers));
    EXPECT_GT(streams.size(), 1u) << "every buffer has a stream of its own";
    EXPECT_EQ(first_failure, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, GpuAcquisition, testing::ValuesIn(e2e_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of every buffer of a finite run, in the order the display received them.
std::vector<std::vector<uint8_t>> run_buffers(const HostNode<Config_types>& tree) {
    // Copies the bytes inside the callback, so two runs can be compared after both have ended.
    Acquisition_run run;
    run.return_at_once = true;
    std::vector<std::vector<uint8_t>> shown;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame)
            shown.emplace_back(buffer->data(), buffer->data() + buffer_bytes_of(*buffer));
    };
    run.start(tree);
    EXPECT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops.at(0).code, 512u) << run.stops.at(0).description.toStdString();
    return shown;
}

TEST(GpuAcquisitionRuns, IdentityLinearizationGivesTheSpectraOfOct) {
    EMULATE_FREE_BOARDS("53");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const e2e_case c{"identity", "53", 2, adma_mode_t::npt, false, true, {8, 16, 2}, {}, true, true,
                     resampling::identity_file};
    prepared_t p = prepare(c, folder.path().toStdString());
    const auto nufft = run_buffers(p.tree);
    // The same tree runs again with only this switch changed, so window, dispersion and outputs
    // are identical and any difference comes from the resampling path.
    p.tree.systems[1].gpu.nufft_enabled = false;
    const auto oct = run_buffers(p.tree);
    ASSERT_EQ(nufft.size(), size_t(buffers));
    // Both sizes are asserted before the loop indexes the vectors. The comparison there is byte
    // for byte: identity positions must give the very same floats, not merely close ones.
    ASSERT_EQ(oct.size(), size_t(buffers));
    for (size_t i = 0; i < buffers; ++i)
        EXPECT_TRUE(nufft[i] == oct[i]) << "buffer " << i;
}

// A stalled board times the GPU library's waits out (579 reaches the read loop, which waits
// again); once the board runs again every buffer of the run arrives whole, each channel's board
// buffer in its place.
TEST(GpuAcquisitionRuns, ParallelDmaBuffersSurviveTimedOutWaits) {
    EMULATE_FREE_BOARDS("46");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const e2e_case c{"stalled", "46", 4, adma_mode_t::npt, false, true, {2, 1024}, {}, false, false,
                     resampling::none, parallel_dma};
    const prepared_t p = prepare(c, folder.path().toStdString());
    const auto stall = reinterpret_cast<qvxemu_set_stall_t>(emulated_boards::emulator_export("qvxemu_set_stall"));
    // The stall is set before the start, so no buffer can complete before the waits begin to time
    // out.
    ASSERT_EQ(stall(1, 1, 1), 0);

    Acquisition_run run;
    run.return_at_once = true;
    int checked = 0;
    std::string first_failure;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame) {
            ++checked;
            if (first_failure.empty())
                first_failure = check_buffer(*buffer, c, p.expected, p.channels, uint64_t(checked - 1));
        }
    };
    run.start(p.tree);
    EXPECT_TRUE(wait_until([&] { return run.wait_buffers >= 1; }, hang_bound::ms)) << "ten waits have timed out";
    // The timeouts must neither produce a frame nor end the run; both are checked while the board
    // is still stalled.
    EXPECT_EQ(run.frames_received, 0);
    EXPECT_TRUE(run.stops.empty());
    // From here the run must deliver all 3 GPU buffers, filled from 12 board buffers. A wait that
    // lost or repeated one of them would put a channel's samples in another's place, which
    // check_buffer reports.
    ASSERT_EQ(stall(1, 1, 0), 0);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
    EXPECT_EQ(checked, int(p.expected.buffers));
    EXPECT_EQ(first_failure, "");
}

TEST(GpuAcquisitionRuns, ForeignStreamEndsTheAcquisition) {
    EMULATE_FREE_BOARDS("53");
    gpu_export<qvx_gpu_report_foreign_stream_t>("qvx_gpu_report_foreign_stream")(1);
    auto tree = gpu_config({53});
    Acquisition_run run;
    run.return_at_once = true;
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    // This error comes with code 0 instead of a library return code, and no frame may be shown
    // before it.
    EXPECT_EQ(run.stops[0].description, QString("invalid cuda stream"));
    EXPECT_EQ(run.stops[0].code, 0u);
    EXPECT_EQ(run.frames_received, 0);
}

TEST(GpuAcquisitionRuns, NoComputeDeviceGivesTheWrappersText) {
    // Set before the boards and the run start, so the device count is already zero when the start
    // selects its device.
    setenv("QVX_GPU_EMULATED_DEVICES", "0", 1);
    EMULATE_FREE_BOARDS("53");
    Acquisition_run run;
    run.start(gpu_config({53}));
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description, QString("QVX_GPU_SetCUDAComputeDevice failed with error Failed"));
    EXPECT_EQ(run.stops[0].code, 513u);
}

// Each GPU call made to fail in turn, on a system of two boards.
struct fault_case {
    const char* name;
    // The call that fails. The same name must open the description, as the error text is built
    // from the entry and the meaning of its code.
    const char* entry;
    const char* library;
    // Serves as both the injected return code and the code the stop must report.
    uint32_t code;
    const char* description;
};
PRINT_CASE_BY_NAME(fault_case)

const fault_case fault_cases[] = {
    {"compute_device", "QVX_GPU_SetCUDAComputeDevice", "QVX_GPU.dll", 513,
     "QVX_GPU_SetCUDAComputeDevice failed with error Failed"},
    {"setup", "QVX_GPU_Setup", "QVX_GPU.dll", 574, "QVX_GPU_Setup failed with error Invalid data"},
    {"pipeline", "QVX_GPU_SetProcessingPipeline", "QVX_GPU.dll", 536,
     "QVX_GPU_SetProcessingPipeline failed with error Invalid size"},
    {"alloc_buffer", "QVX_GPU_AllocBuffer", "QVX_GPU.dll", 513, "QVX_GPU_AllocBuffer failed with error Failed"},
    {"host_copy_alloc", "QVX_CUDA_AllocCPUBuffer", "QVX_CUDA.dll", 513,
     "QVX_CUDA_AllocCPUBuffer failed with error Failed"},
    {"post_buffer", "QVX_GPU_PostBuffer", "QVX_GPU.dll", 585, "QVX_GPU_PostBuffer failed with error DMA pending"},
    {"start_capture", "QVX_GPU_StartCapture", "QVX_GPU.dll", 513, "QVX_GPU_StartCapture failed with error Failed"},
    {"get_buffer", "QVX_GPU_GetBuffer", "QVX_GPU.dll", 583, "QVX_GPU_GetBuffer failed with error Invalid buffer"},
    {"device_to_host_copy", "QVX_CUDA_CopyDeviceToHost", "QVX_CUDA.dll", 513,
     "QVX_CUDA_CopyDeviceToHost failed with error Failed"},
};

class GpuCallFailure : public testing::TestWithParam<fault_case> {};

TEST_P(GpuCallFailure, EndsTheStartWithItsNameAndCodeEveryBoardAbortedFirst) {
    const fault_case& c = GetParam();
    // Two boards, so the clean-up after a failure has to reach a board other than the first.
    EMULATE_FREE_BOARDS("53,53");
    // Installed after the boards are emulated and before the start, so the setup calls can already
    // meet it.
    set_gpu_fault(c.entry, c.code, c.library);
    Acquisition_run run;
    run.return_at_once = true;
    run.start(gpu_config({53, 53}));
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description.toStdString(), c.description);
    EXPECT_EQ(run.stops[0].code, c.code);
    run.query([](AcquisitionManager&) { return 0; }); // the stop has run on the manager's thread
    // No buffer was freed while posted, and nothing is left posted to any board.
    EXPECT_EQ(gpu_export<qvx_gpu_refused_frees_t>("qvx_gpu_refused_frees")(), 0);
    const auto board_posted = reinterpret_cast<qvxemu_dma_posted_count_t>(
        emulated_boards::emulator_export("qvxemu_dma_posted_count"));
    const auto gpu_posted = gpu_export<qvx_gpu_posted_count_t>("qvx_gpu_posted_count");
    for (uint32_t board = 1; board <= 2; ++board) {
        // A negative count is accepted here as nothing posted, whereas the board's own count below
        // must be exactly 0.
        EXPECT_LE(gpu_posted(qvx::get_board_by_system_id(1, board)), 0) << "board " << board;
        EXPECT_EQ(board_posted(1, board), 0) << "board " << board;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GpuCallFailure, testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GpuAcquisitionRuns, AcquireToFileWritesTheHostCopies) {
    EMULATE_FREE_BOARDS("53");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto tree = gpu_config({53}, 2);
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 8;
    tree.systems[1].gpu.oct_outputs = {2, 1024};
    // The display must receive every buffer, or the collected bytes would be fewer than those in
    // the file.
    tree.display.data.display_all_buffers = true;

    Acquisition_run run;
    run.return_at_once = true;
    std::vector<uint8_t> shown;
    run.on_frame = [&](const AcquisitionManager::frame_t& frame) {
        for (const auto& buffer : frame)
            shown.insert(shown.end(), buffer->data(), buffer->data() + buffer_bytes_of(*buffer));
    };
    {
        // The writer is handed over through the manager before the start, so the first buffer is
        // already recorded. The block ends the test's own reference, which would otherwise keep
        // the writer alive while the file is read.
        auto writer = std::make_shared<acquire_to_file_manager_t>(folder.path().toStdString(), "record");
        run.call([writer](AcquisitionManager& m) { m.onSetAcquireToFileManager(writer); });
    }
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    ASSERT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
    // The library was told that the data also goes to a file.
    ASSERT_TRUE(decoded(qvx::get_board_by_system_id(1, 1)));
    EXPECT_EQ(decoded(qvx::get_board_by_system_id(1, 1))->record.gpu_flags, 1u);

    std::ifstream in(std::filesystem::path(folder.path().toStdString()) / "record.bin", std::ios::binary);
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Sizes are compared first, so a truncated file is reported as two numbers and not just as
    // unequal.
    EXPECT_EQ(data.size(), shown.size());
    EXPECT_TRUE(data == shown) << "the file holds the processed buffers the display received";
    EXPECT_FALSE(data.empty());
    // Two equal but all-zero streams would satisfy the comparison above, so at least one byte must
    // differ from zero.
    EXPECT_NE(std::count(data.begin(), data.end(), uint8_t(0)), std::ptrdiff_t(data.size()));
}

} // namespace

namespace {

// The writer reads a GPU buffer only through its host copy: when the copy cannot be made, nothing
// reaches the file (device memory is never written in its place).
TEST(GpuAcquisitionRuns, AcquireToFileNeverWritesDeviceMemory) {
    EMULATE_FREE_BOARDS("53");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Makes each device-to-host copy fail, while the board and the GPU library deliver their
    // buffers as usual.
    set_gpu_fault("QVX_CUDA_CopyDeviceToHost", 513, "QVX_CUDA.dll");
    auto tree = gpu_config({53});
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 4;
    Acquisition_run run;
    run.return_at_once = true;
    {
        auto writer = std::make_shared<acquire_to_file_manager_t>(folder.path().toStdString(), "record");
        run.call([writer](AcquisitionManager& m) { m.onSetAcquireToFileManager(writer); });
    }
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description, QString("QVX_CUDA_CopyDeviceToHost failed with error Failed"));
    EXPECT_EQ(run.frames_received, 0);
    // The file must exist and be empty: asking the size of a missing file throws, which fails the
    // test as well.
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(folder.path().toStdString()) / "record.bin"), 0u);
}

} // namespace
} // namespace gpu_acquisition_test
