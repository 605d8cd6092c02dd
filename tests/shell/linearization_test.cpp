// The linearization function generator of the main window on the emulated board and the GPU
// NUFFT stand-in: the k-clock record's length, the samples' conversion, the file, the GPU page,
// a running acquisition, and failures that change nothing.
#include "shell/linearization.h"

#include "board/gpu_bindings.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "config/configuration_pages.h"
#include "config/gpu_conf_widget.h"
#include "config/page_tree.h"
#include "platform/os/library_loader.h"
#include "platform/qvxapi/signal_model.h"
#include "platform/qvxgpu/gpu_test_api.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window.h"
#include "tests/shell/board_tools_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_trigger.h"
#include "tests/support/keep_files.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>

namespace {

using board_tools::messages_t;
using board_tools::wait_until;

// The working folder of the test: the generator writes Linearization.bin there.
struct lin_folder_t {
    std::filesystem::path folder;
    // Taken as the object is constructed, before the constructor body changes the directory, so
    // the destructor can put the old one back.
    std::filesystem::path previous = std::filesystem::current_path();
    explicit lin_folder_t(const std::string& name) {
        folder = board_tools::own_temp_folder(name) / "work";
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    ~lin_folder_t() { std::filesystem::current_path(previous); }
    std::filesystem::path file() const { return folder / "Linearization.bin"; }
};

// Reads the file as consecutive 4-byte floats. One to three bytes left over at the end are dropped
// by the division, and a file that cannot be opened gives an empty vector, so the caller compares
// the size before the values.
std::vector<float> lin_read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // The bytes are joined lowest first, so the file is read as little-endian whatever the
        // host's order. The unsigned view matters: a signed char of 0x80 or more would be
        // sign-extended and spoil the higher bits.
        const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}

// The function the stand-in defines for a k-clock record, computed here from its definition with a
// plain discrete Fourier transform (no FFT library): analytic signal, unwrapped phase, scaled to
// 0 … N−1.
std::vector<double> lin_expected(const std::vector<double>& x) {
    const size_t n = x.size();
    constexpr double pi = 3.14159265358979323846;
    // One turn of the unit circle in n steps. The product j * k is taken modulo n to index it,
    // which the periodicity of the exponential allows, so no sine or cosine is computed inside the
    // double loops.
    std::vector<std::complex<double>> twiddle(n);
    for (size_t k = 0; k < n; ++k)
        twiddle[k] = std::polar(1.0, -2.0 * pi * double(k) / double(n));
    std::vector<std::complex<double>> spectrum(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        for (size_t j = 0; j < n; ++j)
            sum += x[j] * twiddle[(j * k) % n];
        // These weights make the signal analytic: the constant term and, for even n, the middle
        // bin stay as they are, the positive frequencies are doubled and the negative ones
        // dropped. With n = 8, bins 0 and 4 get 1, bins 1 to 3 get 2 and bins 5 to 7 get 0; with n
        // = 5, bins 1 and 2 get 2 and bins 3 and 4 get 0.
        const double h = k == 0 || (n % 2 == 0 && k == n / 2) ? 1.0 : (k < (n + 1) / 2 ? 2.0 : 0.0);
        spectrum[k] = sum * h;
    }
    std::vector<double> phase(n);
    double previous = 0, offset = 0;
    for (size_t j = 0; j < n; ++j) {
        // Inverse transform without the division by n: a positive factor does not change the
        // angle, which is all that is used. Bins that are exactly zero are skipped, which saves
        // nearly half the work.
        std::complex<double> z = 0;
        for (size_t k = 0; k < n; ++k)
            if (spectrum[k] != 0.0)
                z += spectrum[k] * std::conj(twiddle[(j * k) % n]);
        double p = std::arg(z);
        if (j > 0) {
            // Keeps neighbouring phases within pi of each other. If the previous phase is 3.0 and
            // the angle jumps to -3.0, the step of -6.0 is below -pi, so offset grows by 2 pi and
            // the phase becomes about 3.283. The offset is carried on to all later samples.
            while (p + offset - previous > pi)
                offset -= 2 * pi;
            while (p + offset - previous < -pi)
                offset += 2 * pi;
        }
        phase[j] = p + offset;
        previous = phase[j];
    }
    // Dividing by the whole phase change fixes the ends at 0 and n - 1, and a falling phase gives
    // a rising function too because the signs cancel. It needs at least two samples and a phase
    // that differs between the first and the last.
    std::vector<double> f(n);
    for (size_t j = 0; j < n; ++j)
        f[j] = (phase[j] - phase[0]) * double(n - 1) / (phase[n - 1] - phase[0]);
    return f;
}

// Channel A of board 1 of system 1 as the emulated board measures it (signal_model.h): sample n
// of the one triggered record, placed by the trigger the board was programmed with, as a stored
// 16-bit code centred on 0.
std::vector<double> lin_kclock_u16(uint32_t n, uint32_t range_id, uint32_t pre_trigger, uint32_t bits,
                                   const emulated_trigger::record_starts& starts) {
    namespace sm = qvxemu::signal_model;
    const auto signal = sm::signal_of(1, 1, 0);
    const auto range = *sm::range_of(range_id);
    // The stored code is unsigned with its middle at 32768, so subtracting that gives the same
    // values as kclock_sample_value does for u16.
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; ++i)
        x[i] =
            double(sm::stored_sample(sm::adc_code(sm::millivolts(signal, starts.index(0, i, pre_trigger)), range, bits),
                                     bits, sm::sample_format::native)) -
            32768.0;
    return x;
}

// Sets the current system's record length and internal clock and applies them.
void lin_apply(Orvane& window, uint32_t record_length, uint64_t clock_hz) {
    // Works on a configuration taken from the pages and sets it back whole, so the other settings
    // keep their values. The asserts then check that applying did not adjust the two values, since
    // the expected file sizes are worked out from them. A failed assert returns from this helper
    // only, not from the calling test.
    auto tree = window.configuration_pages()->pages().get_config();
    tree.systems[1].acquire.record_length = record_length;
    tree.systems[1].clock.clock_type = qvx::clock_source_t{1};
    tree.systems[1].clock.internal_clock_freq_hz = clock_hz;
    window.configuration_pages()->pages().set_config(tree);
    window.onConfigApply();
    ASSERT_EQ(window.applied_configuration().systems.at(1).acquire.record_length, record_length);
    ASSERT_EQ(window.applied_configuration().systems.at(1).clock.internal_clock_freq_hz, clock_hz);
}

std::string lin_gpu_file(Orvane& window) {
    return window.configuration_pages()->pages().systems.at(1).gpu->get_config().linearization_file;
}

} // namespace

TEST(KclockRecordLength, ScalesTheRecordToTheHighestRate) {
    // 4096 samples at 500 MS/s last as long as 8192 samples at 1 GS/s.
    EXPECT_EQ(kclock_record_length(4096, 1000000000, 500000000), 8192u);
    // The exact quotient is 3333.33.
    EXPECT_EQ(kclock_record_length(1000, 1000000000, 300000000), 3333u) << "truncated";
    // The product of length and rate is about 2.15e19, above the largest unsigned 64-bit value of
    // about 1.84e19, although the result itself fits in 32 bits.
    EXPECT_EQ(kclock_record_length(4294967295u, 5000000000, 5000000000), 4294967295u) << "no overflow on the way";
    // Refused in turn: a clock of zero, a result five times the largest 32-bit length, and a
    // result of 0.000001 that would truncate to an empty record.
    for (const auto& [length, rate, clock] : std::vector<std::tuple<uint32_t, uint64_t, uint64_t>>{
             {4096, 1000000000, 0}, {4294967295u, 5000000000, 1000000000}, {1, 1000, 1000000000}})
        EXPECT_THROW(kclock_record_length(length, rate, clock), linearization_error) << length << " " << clock;
}

TEST(KclockSampleValue, CentresTheSamplesOnZero) {
    struct row_t {
        uint32_t raw;
        layout_data_type_t type;
        float value;
    };
    // The lowest, middle and highest code of each unsigned type: the middle, 128 or 32768, must
    // come out as exactly 0.
    for (const auto& r : std::vector<row_t>{{0, layout_data_type_t::u8, -128},
                                            {128, layout_data_type_t::u8, 0},
                                            {255, layout_data_type_t::u8, 127},
                                            {0, layout_data_type_t::u16, -32768},
                                            {32768, layout_data_type_t::u16, 0},
                                            {65535, layout_data_type_t::u16, 32767}})
        EXPECT_EQ(kclock_sample_value(r.raw, r.type), r.value) << r.raw;
    // Caught by hand instead of with EXPECT_THROW so that the message text can be compared as
    // well.
    try {
        kclock_sample_value(0, layout_data_type_t::s16);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "invalid data type");
    }
}

TEST(Linearization, WritesTheFunctionOfTheKclockAndPointsTheGpuPageAtIt) {
    EMULATE_BOARDS("33");
    // The sizes below rest on this rate: 4096 samples at 500 MHz become 8192 at 1 GS/s, and 8192
    // floats of 4 bytes make 32768 bytes.
    ASSERT_EQ(qvx::sample_rate_hz(qvu::max_internal_sample_rate(qvx::board_type_t{33}, std::nullopt)), 1e9);
    // Declared before the window, so it is destroyed after it and the working folder stays in
    // place for the window's whole life.
    lin_folder_t work("lin-file");
    messages_t messages;
    board_tools::window_t fixture("lin-file");
    Orvane& window = *fixture.window;
    lin_apply(window, 4096, 500000000);
    window.on_generate_linearization_function();
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text.toStdString();
    ASSERT_TRUE(std::filesystem::exists(work.file()));
    EXPECT_EQ(std::filesystem::file_size(work.file()), 32768u);
    EXPECT_EQ(lin_gpu_file(window), (std::filesystem::current_path() / "Linearization.bin").string());

    // The record: channel A at 1 GS/s, one record of 8192 samples.
    const auto range = emulated_boards::board_setting(1, 1, "input_range", 1);
    // Both settings are read back from the emulated board after the run, so the expected record
    // follows what the generator programmed. Values that are not positive fall back to the default
    // range and to no pre-trigger samples.
    const auto pre_trigger = emulated_boards::board_setting(1, 1, "record_pre_trigger");
    const auto expected = lin_expected(
        lin_kclock_u16(8192, range > 0 ? uint32_t(range) : qvxemu::signal_model::default_range_id,
                       pre_trigger > 0 ? uint32_t(pre_trigger) : 0, 12, emulated_trigger::record_starts(1, 2, 1e9)));
    const auto values = lin_read(work.file());
    ASSERT_EQ(values.size(), expected.size());
    // Only the largest difference is checked, which gives one figure on failure in place of
    // thousands of lines. The unit is one sample position, so 0.05 is a twentieth of a sample over
    // a range of 8191.
    double worst = 0;
    for (size_t i = 0; i < values.size(); ++i)
        worst = std::max(worst, std::abs(double(values[i]) - expected[i]));
    EXPECT_LT(worst, 0.05) << "the largest difference from the function computed here";
    EXPECT_NEAR(values.front(), 0.0, 1e-6);
    EXPECT_NEAR(values.back(), 8191.0, 0.01);
    keep_files::keep(work.file());

    // A second run replaces the file whole.
    lin_apply(window, 2048, 500000000);
    // The second function is shorter on purpose: 2048 samples become 4096 floats, or 16384 bytes.
    // If the old content were only overwritten from the start, the size would stay at 32768.
    window.on_generate_linearization_function();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(std::filesystem::file_size(work.file()), 16384u);
}

TEST(Linearization, DuringAnAcquisitionStopsItWritesLaterAndLeavesItStopped) {
    EMULATE_BOARDS("33");
    lin_folder_t work("lin-running");
    messages_t messages;
    board_tools::window_t fixture("lin-running");
    Orvane& window = *fixture.window;
    window.show();
    lin_apply(window, 4096, 500000000);
    QSignalSpy started(&window, &Orvane::acquisitionStart);
    window.main_menu()->loop_button()->click();
    ASSERT_TRUE(wait_until([&] { return window.acquire_state_icon() == "play"; }));
    // Taken before the call, so the measured time covers the whole delay until the file is seen.
    const auto pressed = std::chrono::steady_clock::now();
    window.on_generate_linearization_function();
    // The call returns with no file written yet; the file turns up during the wait that follows.
    EXPECT_FALSE(std::filesystem::exists(work.file())) << "not while the acquisition runs";
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(work.file()); }));
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(100));
    EXPECT_EQ(std::filesystem::file_size(work.file()), 32768u);
    // The baseline is taken once the file exists, so the start made by the loop button is not
    // counted against the check, only one that follows the generation.
    const auto starts = started.count();
    QTest::qWait(200); // a fixed wait on purpose: no start may come within it
    EXPECT_FALSE(window.acquisition_running());
    EXPECT_EQ(started.count(), starts) << "not started again";
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Linearization, FailuresAreReportedAndChangeNothing) {
    EMULATE_BOARDS("33");
    lin_folder_t work("lin-failures");
    messages_t messages;
    board_tools::window_t fixture("lin-failures");
    Orvane& window = *fixture.window;
    const std::string gpu_file = lin_gpu_file(window);
    // Runs the generator once under a fault set by the caller and checks that exactly one critical
    // message appears, no file is left and the GPU page keeps the path it had at the start. The
    // messages are cleared first so that those of an earlier case do not count.
    const auto expect_refused = [&](const char* what, const char* text) {
        messages.shown.clear();
        window.on_generate_linearization_function();
        ASSERT_EQ(messages.shown.size(), 1u) << what;
        EXPECT_EQ(messages.shown[0].title, "Run-Time error") << what;
        EXPECT_EQ(messages.shown[0].kind, ui::message_kind::critical) << what;
        EXPECT_NE(messages.shown[0].text.indexOf(text), -1) << what << ": " << messages.shown[0].text.toStdString();
        EXPECT_FALSE(std::filesystem::exists(work.file())) << what;
        EXPECT_EQ(lin_gpu_file(window), gpu_file) << what;
    };

    // The library's call fails.
    lin_apply(window, 4096, 500000000);
    ASSERT_EQ(QVX_GPU_NUFFT_GetVersion(nullptr, nullptr, nullptr), RETURN_CODE(512)); // loads the library
    // The entry is looked up in the module already loaded in the process, which is why the version
    // call has to come first.
    const auto set_fault = reinterpret_cast<qvx_gpu_set_fault_t>(
        os::find_entry(os::loaded_module("QVX_GPU_NUFFT.dll"), "qvx_gpu_set_fault"));
    ASSERT_NE(set_fault, nullptr);
    ASSERT_EQ(set_fault("QVX_GPU_NUFFT_GetLinearizationFromKclock", 513), 0);
    expect_refused("library", "QVX_GPU_NUFFT_GetLinearizationFromKclock");
    // Cleared again so that the next case can fail only at its own fault.
    ASSERT_EQ(set_fault("QVX_GPU_NUFFT_GetLinearizationFromKclock", 0), 0);

    // The synchronous acquisition fails.
    emulated_boards::set_fault("KorvelStartCapture", 513);
    expect_refused("acquisition", "");
    emulated_boards::set_fault("KorvelStartCapture", 0);

    // The file cannot be written: a folder stands in its place.
    std::filesystem::create_directories(work.file() / "inside");
    // The helper is not used here because it expects nothing at the file's path, where this case
    // has put a folder.
    messages.shown.clear();
    window.on_generate_linearization_function();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.indexOf("Linearization.bin"), -1);
    EXPECT_TRUE(std::filesystem::is_directory(work.file()));
    EXPECT_EQ(lin_gpu_file(window), gpu_file) << "not pointed at a file that was not written";
    // The blocking folder goes first, so whatever the listing still finds was left by the failed
    // write.
    std::filesystem::remove_all(work.file());
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(work.folder))
        left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << "no temporary file left: " << (left.empty() ? "" : left[0].string());

    // Everything in order again: the file.
    messages.shown.clear();
    // The same window succeeds without the configuration being applied again, so the failures
    // before it left no lasting state behind.
    window.on_generate_linearization_function();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(std::filesystem::file_size(work.file()), 32768u);
}
