/*
 * Turns one record of a frame into the rows of a metric table. The record is first copied out of
 * its buffer, as raw samples where they can be read through a plain pointer and as volts
 * otherwise, so the later work needs no frame. compute_spectral_metrics then converts raw samples
 * to volts, transforms them with a plan the caller keeps between records, splits the spectrum into
 * tones and noise, and writes the decibel values. Plans share one process-wide lock for creation
 * and destruction, while each plan's arrays are overwritten by every transform it runs.
 */
#include "display_manager/fft_metrics.h"

#include <fftw3.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "board/input_ranges.h"
#include "model/data_layout.h"

namespace {

constexpr double pi = 3.141592653589793;

// FFTW's planner (plan creation and destruction) keeps global state; execution is thread-safe.
std::mutex& planner_mutex() {
    // A function-local static is initialised on first use, and C++ makes that initialisation
    // thread-safe, so plans may be made from several threads without any set-up.
    static std::mutex m;
    return m;
}

QString tr(const char* text) {
    return QCoreApplication::translate("SpectrumInformation", text);
}

// `out` must already hold samples_per_record elements, because values are written by index and
// nothing is appended. T must be the type with_record_type picks for the layout's type code.
template <class T>
void read_volts(const Buffer& buffer, const layout_output_t& layout, const output_selector_t& selector, int32_t record,
                double half_span, std::vector<double>& out) {
    const uint8_t* data = buffer.data();
    const data_layout_t& l = buffer.data_layout();
    const int32_t type = int32_t(layout.data_type);
    const int32_t n = layout.samples_per_record;
    // The stride is measured between samples 0 and 1, so a record needs at least two. Packed
    // 12-bit samples do not each start on a T boundary, so no pointer can step over them and they
    // take the checked lookup below.
    if (n >= 2 && layout.data_type != layout_data_type_t::u12_packed) {
        // The samples of one record lie at a constant stride (1 unless interleaved sample by
        // sample): read them through a pointer rather than one checked lookup per sample, which a
        // record of millions of samples arriving at the display's pace would feel.
        const T* first = l.sample_ptr<T>(data, 0, record, selector);
        // Counted in elements of T, not bytes: with two channels interleaved sample by sample it
        // is 2, and sample i is first[2 * i].
        const std::ptrdiff_t stride = l.sample_ptr<T>(data, 1, record, selector) - first;
        for (int32_t i = 0; i < n; ++i)
            out[size_t(i)] = normalised_sample(first[std::ptrdiff_t(i) * stride], type) * half_span;
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        out[size_t(i)] = normalised_sample(l.sample<T>(data, i, record, selector), type) * half_span;
}

// Calls f(T{}) with T the type samples of the type code are read as; false for another code.
template <class F> bool with_record_type(layout_data_type_t type, F&& f) {
    // The argument passed to f is a zero whose type alone matters; callers recover it with
    // decltype. Packed 12-bit samples are read as uint16_t, the narrowest of these types that
    // holds 12 bits.
    switch (type) {
    case layout_data_type_t::u8: f(uint8_t{}); return true;
    case layout_data_type_t::u12_packed:
    case layout_data_type_t::u16: f(uint16_t{}); return true;
    case layout_data_type_t::u32: f(uint32_t{}); return true;
    case layout_data_type_t::u64: f(uint64_t{}); return true;
    case layout_data_type_t::s8: f(int8_t{}); return true;
    case layout_data_type_t::s16: f(int16_t{}); return true;
    case layout_data_type_t::s32: f(int32_t{}); return true;
    case layout_data_type_t::s64: f(int64_t{}); return true;
    case layout_data_type_t::float32: f(float{}); return true;
    case layout_data_type_t::float64: f(double{}); return true;
    }
    return false;
}

// Where a record of a channel output lies.
struct record_location_t {
    // Shared ownership keeps the samples alive for as long as the location is in use.
    std::shared_ptr<Buffer> buffer;
    output_selector_t selector;
    layout_output_t layout;
    int32_t in_buffer = 0; // the record's index inside the buffer
};

// Translates a record number counted over the frame into a buffer and an index inside it. With 50
// records per buffer, record 130 has index 130 % 50 = 30. A layout without records gives -1, which
// also avoids a modulo by zero; callers must test for it before reading samples.
record_location_t locate(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record) {
    record_location_t l;
    l.buffer = frame.buffer(channel, output, record);
    l.selector = raw_output_t{int32_t(frame.channel_id(channel))};
    l.layout = l.buffer->data_layout().find_output(l.selector);
    l.in_buffer = l.layout.records > 0 ? int32_t(record % uint32_t(l.layout.records)) : -1;
    return l;
}

} // namespace

size_t spectral_record_t::samples() const {
    // `raw` counts bytes, so its size is divided by the bytes per sample: 4000 bytes of 16-bit
    // samples are 2000 samples. A width below 8 bits would make that divisor 0, so the count then
    // comes from `volts`.
    const int32_t bits = layout_bits_per_sample(raw_type);
    return raw.empty() || bits < 8 ? volts.size() : raw.size() / size_t(bits / 8);
}

double channel_span(const Frame& frame, uint32_t channel) {
    return qvx::get_input_range_pkpk(frame.channel_map().at(channel).range);
}

std::vector<double> read_record_volts(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record) {
    std::vector<double> volts;
    read_record_volts_into(frame, channel, output, record, volts);
    return volts;
}

void read_record_volts_into(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record,
                            std::vector<double>& volts) {
    // The span and the location are looked up before `volts` is touched, so an exception from
    // either leaves the caller's vector as it was.
    const double span = channel_span(frame, channel);
    const record_location_t l = locate(frame, channel, output, record);
    // A negative sample count is raised to 0 first, since converting it to size_t would ask for a
    // huge vector.
    volts.assign(size_t(std::max(l.layout.samples_per_record, 0)), 0.0);
    if (l.in_buffer < 0)
        return;
    // Another type code leaves the zeros.
    with_record_type(l.layout.data_type, [&](auto t) {
        // Normalised samples run from -1 to 1, so full scale is half the peak-to-peak span: at a
        // span of 2 V a sample of 0.5 becomes 0.5 V.
        read_volts<decltype(t)>(*l.buffer, l.layout, l.selector, l.in_buffer, span * 0.5, volts);
    });
}

std::vector<double> blackman_harris_window(size_t n) {
    std::vector<double> w(n);
    // Dividing by n - 1 rather than n puts the first and last points at equal weights. There the
    // terms sum to 0.00006, and at the midpoint of an odd length they sum to 1.
    const double d = double(n) - 1;
    for (size_t i = 0; i < n; ++i) {
        const double x = double(i);
        w[i] = 0.35875 - 0.48829 * std::cos(2 * pi * x / d) + 0.14128 * std::cos(4 * pi * x / d) -
               0.01168 * std::cos(6 * pi * x / d);
    }
    return w;
}

spectrum_plan::spectrum_plan(size_t n) : n_(n), window_(blackman_harris_window(n)) {
    if (n_ < 2)
        return; // no bins: nothing to transform
    // FFTW takes the length as an int, so a longer record is refused before the cast below could
    // change it.
    if (n_ > size_t(std::numeric_limits<int>::max()))
        throw std::runtime_error("Invalid inputs for FFT");
    in_ = static_cast<double*>(fftw_malloc(sizeof(double) * n_));
    // A real transform of n samples writes n / 2 + 1 values, one more than bins() reports: 1000
    // samples give 501 values, of which the first 500 are used. The extra one must still have
    // room.
    out_ = fftw_malloc(sizeof(fftw_complex) * (n_ / 2 + 1));
    if (in_ && out_) {
        // A real input's transform: its first n / 2 bins are those of the complex transform of
        // the same samples with zero imaginary parts.
        std::lock_guard lock(planner_mutex());
        // FFTW_ESTIMATE chooses a plan without timing trial transforms, which keeps the time under
        // the lock short. The plan is tied to these two arrays, so they must stay allocated as
        // long as it exists.
        plan_ = fftw_plan_dft_r2c_1d(int(n_), in_, static_cast<fftw_complex*>(out_), FFTW_ESTIMATE);
    }
    // A destructor does not run for an object whose constructor throws, so the arrays are released
    // here.
    if (!plan_) {
        fftw_free(in_);
        fftw_free(out_);
        throw std::bad_alloc();
    }
}

spectrum_plan::~spectrum_plan() {
    // The lock covers only the planner call. A plan for fewer than two samples never got a
    // transform and skips it.
    if (plan_) {
        std::lock_guard lock(planner_mutex());
        fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    }
    fftw_free(in_);
    fftw_free(out_);
}

// `x` must hold length() samples and `sums` bins() values. The results are added to what `sums`
// already holds, so the caller zeroes it before the first record; this is what lets power_spectrum
// average several records.
void spectrum_plan::accumulate(const double* x, double offset, int kind, double* sums) {
    if (!plan_ || (kind != 0 && kind != 1))
        return;
    for (size_t i = 0; i < n_; ++i)
        in_[i] = (x[i] - offset) * window_[i];
    fftw_execute(static_cast<fftw_plan>(plan_));
    const auto* out = static_cast<const fftw_complex*>(out_);
    const size_t m = bins();
    for (size_t k = 0; k < m; ++k) {
        // The squared magnitude of the complex bin: 3 + 4i gives a power of 25, and kind 1 adds
        // its root, 5.
        const double p = out[k][0] * out[k][0] + out[k][1] * out[k][1];
        sums[k] += kind == 0 ? p : std::sqrt(p);
    }
}

// Runs a synthetic sine through the same window and transform as the records, so both carry the
// same scale. It overwrites the transform's arrays but not the array power() returned, so a
// spectrum obtained earlier stays valid.
double spectrum_plan::reference(double span) {
    const auto known = references_.find(span);
    if (known != references_.end())
        return known->second;
    std::vector<double> s(n_), p(bins(), 0.0);
    for (size_t i = 0; i < n_; ++i)
        s[i] = (span * 0.5) * std::sin(double(i) * (402.1238596594935 / double(n_)));
    accumulate(s.data(), 0, 0, p.data());
    // The lowest finite double, so the first bin replaces it whatever its value.
    double peak = -1.7976931348623157e308;
    for (const double v : p)
        peak = std::max(peak, v);
    if (references_.size() >= 16)
        references_.clear(); // spans change rarely; never let the list grow
    references_.emplace(span, peak);
    return peak;
}

// The returned reference points at the plan's own array, so the next call overwrites it and
// destroying the plan invalidates it.
const std::vector<double>& spectrum_plan::power(const double* x) {
    power_.assign(bins(), 0.0);
    accumulate(x, 0, 0, power_.data());
    return power_;
}

std::vector<double> power_spectrum(std::vector<double> samples, double offset, size_t N, size_t R, int kind) {
    // N * R can wrap around in size_t and match the sample count by accident. The division catches
    // that: with a 64-bit size_t, N = 2^63 and R = 2 multiply to 0, which equals an empty vector's
    // size, but 0 / 2 is not N.
    if (samples.size() != N * R || (R != 0 && N != samples.size() / R))
        throw std::runtime_error("Invalid inputs for FFT");
    std::vector<double> sums(N / 2, 0.0);
    // Records shorter than two samples have no bins, and without records the mean below would
    // divide by zero.
    if (sums.empty() || R == 0)
        return sums;
    spectrum_plan plan(N);
    for (size_t r = 0; r < R; ++r)
        plan.accumulate(samples.data() + r * N, offset * 0.5, kind, sums.data());
    for (double& s : sums)
        s /= double(R);
    return sums;
}

double spectrum_peak(int kind, std::vector<double> samples) {
    // The size must be read before the samples are moved into the call.
    const size_t n = samples.size();
    const std::vector<double> p = power_spectrum(std::move(samples), 0, n, 1, kind);
    double peak = -1.7976931348623157e308;
    for (const double v : p)
        peak = std::max(peak, v);
    // Squaring the largest magnitude brings kind 1 to the same power scale as kind 0.
    return kind == 0 ? peak : kind == 1 ? peak * peak : 0.0;
}

// Builds and discards a plan on each call; spectrum_plan::reference gives the kind 0 value from an
// existing plan and remembers it per span.
double fullscale_reference(int kind, double span, size_t N) {
    std::vector<double> s(N);
    for (size_t i = 0; i < N; ++i)
        s[i] = (span * 0.5) * std::sin(double(i) * (402.1238596594935 / double(N)));
    return spectrum_peak(kind, std::move(s));
}

// Example: 5 GHz with a decimation of 2 and dual-edge sampling gives 5 / 2 * 2 = 5 GS/s. The
// fallback to `bins` makes the bin width 0.5, so frequencies stay finite without a usable clock.
double spectrum_sample_rate(const Clock_configuration& clock, size_t bins) {
    const bool internal = clock.clock_type == qvx::clock_source_t::internal ||
                          clock.clock_type == qvx::clock_source_t::internal_10mhz_ref;
    double rate = double(internal ? clock.internal_clock_freq_hz : clock.external_clock_freq_hz);
    if (clock.decimation > 1)
        rate /= double(clock.decimation);
    if (clock.dual_edge_sampling)
        rate *= 2;
    return rate > 0 ? rate : double(bins);
}

double spectrum_bin_width(double rate, size_t bins) {
    return rate / (2.0 * double(bins));
}

// Works in three passes: the largest bin past DC becomes the fundamental, harmonics are placed at
// multiples of its bin, and what no tone window covers counts as noise. The order matters, since
// each pass uses the bins found by the ones before. An empty spectrum returns no tones, which
// fill_metrics takes as nothing to write.
spectrum_analysis_t analyse_spectrum(const std::vector<double>& spectrum, double sample_rate, int dc_bins,
                                     int fundamental_leakage, int harmonics_leakage, int maximum_harmonics) {
    spectrum_analysis_t a;
    const int n = int(std::min(spectrum.size(), size_t(std::numeric_limits<int>::max())));
    if (n == 0)
        return a;
    a.bin_width = spectrum_bin_width(sample_rate, size_t(n));
    // Sum of the bins from `from` up to, not including, `to`, both clamped to the spectrum.
    const auto window_sum = [&](int64_t from, int64_t to) {
        double s = 0;
        // The bounds are 64-bit so that a bin plus or minus its leakage cannot overflow an int
        // before it is clamped.
        for (int64_t j = std::max<int64_t>(from, 0); j < std::min<int64_t>(to, n); ++j)
            s += spectrum[size_t(j)];
        return s;
    };

    tone_t f;
    // Powers are not negative, so -1 lets even an all-zero spectrum select its first bin after DC.
    // The strict comparison below keeps the lowest bin when several are equal.
    double peak = -1;
    for (int j = std::max(dc_bins, 0); j < n; ++j)
        if (spectrum[size_t(j)] > peak) {
            peak = spectrum[size_t(j)];
            f.bin = j;
        }
    f.frequency = f.bin * a.bin_width;
    // The upper bound is exclusive, hence the + 1: bin 100 with a leakage of 8 sums bins 92 to
    // 108, 17 in all.
    f.power = window_sum(int64_t(f.bin) - fundamental_leakage, int64_t(f.bin) + fundamental_leakage + 1);
    f.value = f.peak = peak;
    f.leakage = fundamental_leakage;
    a.tones.push_back(f);

    for (int k = 2; k <= maximum_harmonics; ++k) {
        tone_t h;
        h.frequency = k * f.frequency;
        // The bin of the harmonic's frequency is k times the fundamental's, counted in whole bins:
        // the frequency over the bin width in floating point can fall just below the whole bin
        // and truncate to the bin below (harmonic 2 of bin 12 at 5 GS/s and 6016 bins read bin
        // 23, the fundamental's skirt). Not folded back: a harmonic above the last bin finds no
        // bins and has power 0.
        const int64_t g = int64_t(k) * f.bin;
        // The product is formed in 64 bits and capped here, so a high harmonic number cannot wrap
        // round to a low bin.
        h.bin = int(std::min<int64_t>(g, std::numeric_limits<int>::max()));
        h.power = window_sum(int64_t(h.bin) - harmonics_leakage, int64_t(h.bin) + harmonics_leakage + 1);
        h.value = h.power / f.power;
        h.peak = -1;
        h.leakage = harmonics_leakage;
        a.harmonic_power += h.power;
        a.tones.push_back(h);
    }

    // Starts past DC, so those bins enter neither the noise nor the spur search. The tone test
    // uses the same inclusive windows as the sums above, which keeps a bin counted in a tone's
    // power out of the noise.
    for (int j = std::max(dc_bins, 0); j < n; ++j) {
        const bool in_tone = std::any_of(a.tones.begin(), a.tones.end(), [&](const tone_t& t) {
            return int64_t(t.bin) - t.leakage <= j && j <= int64_t(t.bin) + t.leakage;
        });
        if (in_tone)
            continue;
        if (spectrum[size_t(j)] > a.spur_max) {
            a.spur_max = spectrum[size_t(j)];
            a.spur_bin = j;
        }
        a.noise_power += spectrum[size_t(j)];
        ++a.noise_bins;
    }
    a.spur_frequency = a.spur_bin * a.bin_width;
    a.spur_power = a.spur_max;
    // Compares one bin with one bin, the spur against the fundamental's peak, whereas harmonic
    // ratios compare window sums.
    a.spur_ratio = a.spur_max / f.peak;
    return a;
}

spectral_metric_t make_metric(std::string label, std::optional<std::string> unit) {
    spectral_metric_t m;
    m.label = std::move(label);
    m.unit = std::move(unit);
    return m;
}

metric_list_t make_metric_list(int maximum_harmonics) {
    metric_list_t list;
    const auto add = [&](std::string key, std::string label, std::optional<std::string> unit) {
        // The key is copied here before the next line moves from it. The separate list is what
        // preserves row order: the map sorts by text and would put HARMONIC_10 before HARMONIC_2.
        list.keys.push_back(key);
        list.metrics.insert_or_assign(std::move(key), make_metric(std::move(label), std::move(unit)));
    };
    add("FUNDAMENTAL", tr("Fundamental").toStdString(), "dBFS");
    for (int k = 2; k <= maximum_harmonics; ++k)
        add("HARMONIC_" + std::to_string(k), tr("Harmonic %1").arg(k).toStdString(), "dBc");
    add("WORST_SPUR", tr("Worst spur").toStdString(), "dBc");
    add("SFDR", "SFDR", "dBc");
    add("THD", "THD", "dBc");
    add("SNR", "SNR", "dB");
    add("SNRFS", "SNRFS", "dBFS");
    add("SINAD", "SINAD", "dB");
    add("ENOB", "ENOB", std::nullopt);
    add("AVERAGE_NOISE", tr("Average noise").toStdString(), "dBFS");
    add("BIN_WIDTH", tr("Bin width").toStdString(), std::nullopt);
    return list;
}

// Rows are found by the keys make_metric_list wrote, so the two must change together; a key the
// list lacks is skipped. All ratios are of powers, hence 10 * log10: a ratio of 0.001 reads -30
// dB. ENOB follows from SINAD, where 61.96 dB gives (61.96 - 1.76) / 6.02 = 10 bits.
void fill_metrics(metric_list_t& list, const spectrum_analysis_t& a, double reference) {
    if (a.tones.empty())
        return;
    const auto set = [&](const std::string& key, std::optional<double> frequency, std::optional<double> value) {
        const auto it = list.metrics.find(key);
        if (it == list.metrics.end())
            return;
        it->second.frequency = frequency;
        it->second.value = value;
    };
    const tone_t& f = a.tones.front();
    // p1 is the fundamental's window sum and ppk its single largest bin. Levels against full scale
    // use the peak, as the reference is a peak bin too, while THD, SNR and SINAD use the sum.
    const double p1 = f.power, ppk = f.peak, noise = a.noise_power, harmonics = a.harmonic_power;
    set("FUNDAMENTAL", f.frequency, 10 * std::log10(ppk / reference));
    // tones[0] is the fundamental, so tones[1] belongs to HARMONIC_2. A harmonic whose window
    // holds no power has ratio 0, and its value becomes minus infinity.
    for (size_t i = 1; i < a.tones.size(); ++i)
        set("HARMONIC_" + std::to_string(i + 1), a.tones[i].frequency, 10 * std::log10(a.tones[i].value));
    set("WORST_SPUR", a.spur_frequency, 10 * std::log10(a.spur_ratio));
    set("SFDR", std::nullopt, -10 * std::log10(a.spur_ratio));
    set("THD", std::nullopt, 10 * std::log10(harmonics / p1));
    set("SNR", std::nullopt, 10 * std::log10(p1 / noise));
    set("SNRFS", std::nullopt, 10 * std::log10(reference / ppk) + 10 * std::log10(p1 / noise));
    set("SINAD", std::nullopt, 10 * std::log10(p1 / (noise + harmonics)));
    set("ENOB", std::nullopt, (10 * std::log10(p1 / (noise + harmonics)) - 1.76) / 6.02);
    set("AVERAGE_NOISE", std::nullopt, 10 * std::log10((noise / a.noise_bins) / reference));
    set("BIN_WIDTH", a.bin_width, std::nullopt);
}

std::optional<spectral_record_t> take_spectral_record(const Frame& frame, uint32_t channel, uint32_t output,
                                                      uint32_t record) {
    spectral_record_t r;
    if (!take_spectral_record_into(frame, channel, output, record, r))
        return std::nullopt;
    return r;
}

bool take_spectral_record_into(const Frame& frame, uint32_t channel, uint32_t output, uint32_t record,
                               spectral_record_t& into) {
    if (frame.buffers.empty())
        return false;
    into.span = channel_span(frame, channel);
    // The sample clock is taken from the frame's first buffer, whichever buffer holds the record.
    into.clock = frame.buffers.front()->config.clock;
    const record_location_t l = locate(frame, channel, output, record);
    const int32_t n = l.layout.samples_per_record;
    // These cases cannot be copied through a pointer and stride. Clearing `raw` matters when
    // `into` is reused, because readers treat a non-empty `raw` as the record and would ignore the
    // new volts.
    if (n < 2 || l.in_buffer < 0 || l.layout.data_type == layout_data_type_t::u12_packed) {
        into.raw.clear();
        read_record_volts_into(frame, channel, output, record, into.volts);
        return true;
    }
    into.volts.clear();
    into.raw_type = l.layout.data_type;
    const bool known = with_record_type(l.layout.data_type, [&](auto t) {
        using T = decltype(t);
        const data_layout_t& layout = l.buffer->data_layout();
        const uint8_t* data = l.buffer->data();
        const T* first = layout.sample_ptr<T>(data, 0, l.in_buffer, l.selector);
        const std::ptrdiff_t stride = layout.sample_ptr<T>(data, 1, l.in_buffer, l.selector) - first;
        // Sized in bytes. The copy packs the samples together, so the reader needs no stride.
        into.raw.resize(size_t(n) * sizeof(T));
        T* to = reinterpret_cast<T*>(into.raw.data());
        if (stride == 1)
            std::memcpy(to, first, size_t(n) * sizeof(T));
        else
            for (int32_t i = 0; i < n; ++i)
                to[i] = first[std::ptrdiff_t(i) * stride];
    });
    // For an unlisted type nothing was copied, and `raw` may still hold an earlier record. It is
    // emptied and zeros stand in, as in read_record_volts_into.
    if (!known) {
        into.raw.clear();
        into.volts.assign(size_t(n), 0.0);
    }
    return true;
}

spectral_result_t compute_spectral_metrics(const spectral_record_t& record, const spectral_settings_t& settings,
                                           std::unique_ptr<spectrum_plan>& plan) {
    spectral_result_t result;
    // Made before any early return, so a result without a table still carries its labelled rows
    // with unset values.
    result.list = make_metric_list(settings.maximum_harmonics);
    const size_t n = record.samples();
    if (n == 0)
        return result; // no_signal
    // A single sample yields no bins to analyse.
    if (n / 2 == 0) {
        result.outcome = spectral_outcome_t::fft_failed;
        return result;
    }
    if (!plan || plan->length() != n) {
        // Frees the old arrays before the new ones are allocated, so two long plans never coexist.
        // If construction throws, the caller is left with a null plan and the next call makes a
        // new one.
        plan.reset();
        plan = std::make_unique<spectrum_plan>(n);
    }
    const double* volts = record.volts.data();
    if (!record.raw.empty()) {
        // The plan's own volts array is reused, so records of the same length convert without
        // allocating. It is separate from the transform's input, which accumulate fills from it.
        std::vector<double>& v = plan->volts();
        v.resize(n);
        const double half = record.span * 0.5;
        const int32_t type = int32_t(record.raw_type);
        with_record_type(record.raw_type, [&](auto t) {
            using T = decltype(t);
            const T* x = reinterpret_cast<const T*>(record.raw.data());
            for (size_t i = 0; i < n; ++i)
                v[i] = normalised_sample(x[i], type) * half;
        });
        volts = v.data();
    }
    const std::vector<double>& spectrum = plan->power(volts);
    const double reference = plan->reference(record.span);
    const double rate = spectrum_sample_rate(record.clock, spectrum.size());
    const spectrum_analysis_t analysis =
        analyse_spectrum(spectrum, rate, settings.dc_bins, settings.fundamental_leakage, settings.harmonics_leakage,
                         settings.maximum_harmonics);
    fill_metrics(result.list, analysis, reference);
    result.outcome = spectral_outcome_t::table;
    return result;
}
