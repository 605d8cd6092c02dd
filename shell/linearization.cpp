// The k-clock record's length and samples and the linearization file.
#include "shell/linearization.h"

#include "shell/settings_files.h"

#include <QCoreApplication>

#include <bit>
#include <limits>
#include <string>

// Scales the length by the ratio of the two rates: 1024 samples at an internal 500 MHz with a
// highest rate of 2 GHz give 4096. The result is checked at both ends before it is narrowed.
uint32_t kclock_record_length(uint32_t record_length, uint64_t max_rate_hz, uint64_t internal_clock_hz) {
    // Tested before the division below, which would otherwise divide by zero.
    if (internal_clock_hz == 0)
        throw linearization_error(
            QCoreApplication::translate("QObject", "The internal clock frequency is 0 Hz: the k-clock record "
                                                   "length cannot be computed.")
                .toStdString());
    // 128-bit arithmetic: record length × rate cannot overflow before the division.
    const unsigned __int128 n = (unsigned __int128)record_length * max_rate_hz / internal_clock_hz;
    // Truncation gives 0 when the product is smaller than the clock: 1 sample × 500 MHz ÷ 1 GHz is
    // 0.5. A record length or a highest rate of 0 ends here too.
    if (n == 0)
        throw linearization_error(
            QCoreApplication::translate("QObject", "The k-clock record would have no samples.").toStdString());
    // Compared while still 128 bits wide: the cast keeps the low 32 bits, so 4294967296 would come
    // out as 0.
    if (n > std::numeric_limits<uint32_t>::max())
        throw linearization_error(
            QCoreApplication::translate("QObject", "The k-clock record would be longer than 4294967295 samples.")
                .toStdString());
    return uint32_t(n);
}

// Subtracts as signed integers, so that codes below mid-scale turn negative: for u8, 0 gives -128,
// 128 gives 0 and 255 gives 127.
float kclock_sample_value(uint32_t raw, layout_data_type_t type) {
    switch (type) {
    case layout_data_type_t::u8: return float(int32_t(raw) - 128);
    case layout_data_type_t::u16: return float(int32_t(raw) - 32768);
    default: throw std::runtime_error(QCoreApplication::translate("QObject", "invalid data type").toStdString());
    }
}

std::vector<float> kclock_samples(const data_layout_t& layout, const uint8_t* data, uint32_t n) {
    const output_selector_t channel_a = raw_output_t{1};
    const layout_data_type_t type = layout.find_output(channel_a).data_type;
    std::vector<float> samples(n);
    // With n = 0 the loop does not run and the vector is empty, even for a type the conversion
    // refuses.
    for (uint32_t i = 0; i < n; ++i) {
        if (type == layout_data_type_t::u8)
            samples[i] = kclock_sample_value(layout.sample<unsigned char>(data, int32_t(i), 0, channel_a), type);
        else if (type == layout_data_type_t::u16)
            samples[i] = kclock_sample_value(layout.sample<unsigned short>(data, int32_t(i), 0, channel_a), type);
        else
            kclock_sample_value(0, type); // raises "invalid data type"
    }
    return samples;
}

std::filesystem::path linearization_file() { return std::filesystem::current_path() / "Linearization.bin"; }

bool write_linearization_file(const std::filesystem::path& file, const std::vector<float>& values) {
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (const float value : values) {
        // Little-endian whatever the host.
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        // The lowest byte goes first: 1.0f, bits 0x3F800000, is written as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8)
            bytes += char((bits >> shift) & 0xff);
    }
    return settings_replace_text(file, bytes);
}
