#pragma once
// The spectral metrics of one record: its samples in volts, a Blackman-Harris-windowed power
// spectrum, the power of a full-scale sine of the same length as reference, the split of the
// spectrum into tone bins (DC, the fundamental, its harmonics) and noise bins, and the rows of
// the metric table (fundamental, harmonics, worst spur, SFDR, THD, SNR, SNRFS, SINAD, ENOB,
// average noise, bin width).
//
// Spectra are unnormalised (no division by N, by the window's gain or by two): every metric is a
// ratio of two powers of the same transform, or of a power against the reference, which the same
// window and length scale alike.
//
// The functions run on any thread. A spectrum_plan keeps the transform, its arrays and the window
// of one record length, so that a live display analysing frame after frame plans once; FFTW's
// planner is not thread-safe, so every plan is made and destroyed under one process-wide lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/config_tree.h"
#include "model/frame.h"

// One row of the table.
struct spectral_metric_t {
    std::string label;
    std::optional<double> frequency; // Hz
    std::optional<double> value;
    std::optional<std::string> unit;
};

// One tone of the spectrum.
struct tone_t {
    double frequency = 0;
    double value = 0; // fundamental: its peak bin's power; harmonic: its power over the fundamental's
    double power = 0; // sum of the bins inside the tone's window
    double peak = 0;  // fundamental: its peak bin's power; harmonic: -1
    int bin = 0;
    int leakage = 0; // half-width of the window in bins
};

struct spectrum_analysis_t {
    std::vector<tone_t> tones; // the fundamental, then harmonics 2, 3, ...
    double spur_frequency = 0;
    double spur_ratio = 0; // spur power over the fundamental's peak power
    double spur_power = 0;
    double spur_max = -1;
    int spur_bin = 0;
    double noise_power = 0;
    int noise_bins = 0;
    double harmonic_power = 0;
    double bin_width = 0;
};

// The settings of an analysis, as the dialog offers them.
struct spectral_settings_t {
    int dc_bins = 10;
    int fundamental_leakage = 8;
    int harmonics_leakage = 8;
    int maximum_harmonics = 5; // harmonics 2 ... this
};

// The metric list: the keys in row order and the rows by key.
struct metric_list_t {
    std::vector<std::string> keys;
    std::map<std::string, spectral_metric_t> metrics;
};

// The normalised value of a sample of the type (a layout_data_type_t code): -1 to 1 over the
// codes of the input range; float and double samples are already normalised.
template <class T> double normalised_sample(T x, int32_t type);

// Peak-to-peak span in volts of the channel's input range in the frame's channel settings;
// std::out_of_range when the frame has no settings for the channel, std::runtime_error for a
// range without volts.
double channel_span(const Frame& frame, uint32_t channel);

// Record `record` (counted over the frame, from 0) of output `output` (from 1) of the system
// channel in volts: normalised sample × span / 2. The frame lookups' exceptions pass through.
std::vector<double> read_record_volts(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record);
// The same into `volts`, whose storage is kept when it is large enough: a record of millions of
// samples copied frame after frame then touches no new pages.
void read_record_volts_into(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record,
                            std::vector<double>& volts);

// The symmetric 4-term Blackman-Harris window of n points.
std::vector<double> blackman_harris_window(size_t n);

// The transform, arrays and window of one record length. Not copyable; one thread at a time.
class spectrum_plan {
  public:
    explicit spectrum_plan(size_t n);
    ~spectrum_plan();
    spectrum_plan(const spectrum_plan&) = delete;
    spectrum_plan& operator=(const spectrum_plan&) = delete;

    size_t length() const { return n_; }
    size_t bins() const { return n_ / 2; }
    // Adds bin k = 0 ... bins() - 1 of the windowed record (x[i] - offset) into `sums`: its power
    // (kind 0) or magnitude (kind 1); any other kind adds nothing.
    void accumulate(const double* x, double offset, int kind, double* sums);
    // The peak bin power of a sine of amplitude span / 2 making 64 cycles over the record
    // (computed once per span).
    double reference(double span);
    // The power spectrum of one record of this length (kind 0, no offset), in an array the plan
    // keeps for the next record.
    const std::vector<double>& power(const double* x);
    // An array the plan keeps for the record in volts.
    std::vector<double>& volts() { return volts_; }

  private:
    size_t n_;
    std::vector<double> window_;
    double* in_ = nullptr;
    void* out_ = nullptr; // fftw_complex[n / 2 + 1]
    void* plan_ = nullptr;
    std::map<double, double> references_; // by span
    std::vector<double> power_;
    std::vector<double> volts_;
};

// The mean over R records laid end to end in `samples` of each record's windowed spectrum (kind 0
// power, 1 magnitude), N / 2 bins. std::runtime_error "Invalid inputs for FFT" when the sample
// count is not N × R.
std::vector<double> power_spectrum(std::vector<double> samples, double offset, size_t N, size_t R, int kind);
// The largest bin of the record's spectrum of the kind: kind 0 as it is, kind 1 squared, other
// kinds 0.
double spectrum_peak(int kind, std::vector<double> samples);
// spectrum_peak of a sine of amplitude span / 2 making 64 cycles over N samples.
double fullscale_reference(int kind, double span, size_t N);

// Samples per second from the clock settings: the internal frequency for the internal clocks,
// else the external one; divided by a decimation above 1, doubled with dual-edge sampling; a
// result not above 0 gives `bins`.
double spectrum_sample_rate(const Clock_configuration& clock, size_t bins);
// rate / (2 × bins).
double spectrum_bin_width(double rate, size_t bins);

spectrum_analysis_t analyse_spectrum(const std::vector<double>& spectrum, double sample_rate, int dc_bins,
                                     int fundamental_leakage, int harmonics_leakage, int maximum_harmonics);

spectral_metric_t make_metric(std::string label, std::optional<std::string> unit);

// The rows for harmonics 2 ... maximum_harmonics, values unset; labels translated in the
// SpectrumInformation context.
metric_list_t make_metric_list(int maximum_harmonics);
// Writes the values of the analysis against the reference R into the rows the list has.
void fill_metrics(metric_list_t& list, const spectrum_analysis_t& analysis, double reference);

// What one computation needs of a frame, copied out of it so that the frame's buffers may go back
// to the acquisition at once: the record in volts, its channel's span and the sample rate's clock.
// The record is kept either in volts or, for the sample types read straight, as its samples
// (`raw`, of type `raw_type`): copying those on the thread that receives the frame costs a fraction
// of converting them, which the computation's thread then does.
struct spectral_record_t {
    std::vector<double> volts;
    std::vector<uint8_t> raw;
    // 0 is the layout's code outside the list: no raw samples kept.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    layout_data_type_t raw_type{};
    double span = 0;
    Clock_configuration clock;

    size_t samples() const;
};

// Copies the record out of the frame. std::nullopt when the frame has no buffers.
std::optional<spectral_record_t> take_spectral_record(const Frame& frame, uint32_t channel, uint32_t output,
                                                      uint32_t record);
// The same into `into`, reusing its storage; false when the frame has no buffers.
bool take_spectral_record_into(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record,
                               spectral_record_t& into);

enum class spectral_outcome_t { table, no_signal, fft_failed };

struct spectral_result_t {
    spectral_outcome_t outcome = spectral_outcome_t::no_signal;
    metric_list_t list;
};

// The whole computation of a copied record: a list for the settings, and the table or the reason
// there is none. `plan` is reused when it has the record's length and replaced otherwise.
spectral_result_t compute_spectral_metrics(const spectral_record_t& record, const spectral_settings_t& settings,
                                           std::unique_ptr<spectrum_plan>& plan);

template <class T> double normalised_sample(T x, int32_t type) {
    const double v = double(x);
    switch (type) {
    case 1: return (v - 128.0) / 127.0;
    case 2: return (v - 2048.0) / 2047.0;
    case 3: return (v - 32768.0) / 32767.0;
    case 4: return (v - 2147483648.0) / 2147483647.0;
    case 5: return (v - 9223372036854775808.0) * 0x1p-63;
    case 6: return v / 127.0;
    case 7: return v / 32767.0;
    case 8: return v / 2147483647.0;
    case 9: return v * 0x1p-63;
    default: return v;
    }
}
