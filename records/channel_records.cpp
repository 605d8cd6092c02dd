// Per-channel record files.
#include "records/channel_records.h"

#include <charconv>
#include <vector>

// Writes one record of one output to its own text or binary file. The path function builds the
// name without its extension. write_channel_record finds the output in the buffer's layout, works
// out the range of samples and lets the output's data type choose the T of write_record_file,
// which opens, fills and commits the file. Samples of one output can lie several elements apart,
// so that last step writes them in place or gathers them first.
std::string channel_record_path(const std::string& directory, const std::string& name,
                                const output_selector_t& selector, std::optional<int32_t> output,
                                uint32_t record_number) {
    std::string path = directory + "/" + name + (is_time_domain(selector) ? "_TD_Ch" : "_DSP_Ch") +
                       channel_to_string(selector_channel(selector));
    if (output)
        path += "_Out" + std::to_string(*output);
    return path + "_R" + std::to_string(record_number);
}

void write_channel_record(Buffer& buffer, uint32_t record_index, Save_records_format format, const std::string& path,
                          const output_selector_t& selector, std::optional<uint32_t> first_sample,
                          std::optional<uint32_t> last_sample, save_report_t& report) {
    const data_layout_t& layout = buffer.data_layout();
    const layout_output_t& output = layout.find_output(selector);
    const size_t stride = sample_stride(layout);
    const sample_range_t range = sample_range(output.raw_samples, first_sample, last_sample);
    with_sample_type(output.data_type, [&]<class T>() {
        // An empty range gets a null pointer, which write_record_file does not read through
        // because its count is 0. Otherwise the pointer already stands at the first wanted sample,
        // so the writer indexes from 0.
        const T* samples = range.count == 0 ? nullptr
                                            : layout.sample_ptr<T>(buffer.data(), int32_t(range.first),
                                                                   int32_t(record_index), selector);
        write_record_file<T>(format, path, samples, range.count, stride, report);
    });
}

template <class T>
void write_record_file(Save_records_format format, const std::string& path, const T* samples, uint32_t count,
                       size_t stride, save_report_t& report) {
    const bool binary = format == Save_records_format::bin;
    record_file_t file(path + (binary ? ".bin" : ".txt"));
    if (!file.open(report))
        return;
    // Adjacent samples go out in one write straight from the buffer. With a stride of 2, the next
    // branch first gathers elements 0, 2, 4 and so on.
    if (binary && stride == 1) {
        file.write(samples, size_t(count) * sizeof(T));
    } else if (binary) {
        std::vector<T> gathered(count);
        for (uint32_t i = 0; i < count; ++i)
            gathered[i] = samples[i * stride];
        file.write(gathered.data(), gathered.size() * sizeof(T));
    } else {
        std::string text;
        // 32 characters hold the longest result, such as -1.17549e-38. A sample of 65535 is
        // written as 65535, one of 1234567 as 1.23457e+06.
        char number[32];
        for (uint32_t i = 0; i < count; ++i) {
            // The text keeps what a 32-bit float keeps, printed as printf's %g would.
            const auto end =
                std::to_chars(number, number + sizeof number, float(samples[i * stride]), std::chars_format::general, 6)
                    .ptr;
            text.append(number, end);
            text += '\n';
        }
        file.write(text);
    }
    file.commit(report);
}

#define PELORIN_RECORD_FILE(T)                                                                                         \
    template void write_record_file<T>(Save_records_format, const std::string&, const T*, uint32_t, size_t,            \
                                       save_report_t&);
// The template's body stands in this source file, so code elsewhere can link only to the sample
// types instantiated here; a new sample type needs a line of its own.
PELORIN_RECORD_FILE(uint8_t)
PELORIN_RECORD_FILE(uint16_t)
PELORIN_RECORD_FILE(uint32_t)
PELORIN_RECORD_FILE(uint64_t)
PELORIN_RECORD_FILE(int8_t)
PELORIN_RECORD_FILE(int16_t)
PELORIN_RECORD_FILE(int32_t)
PELORIN_RECORD_FILE(int64_t)
PELORIN_RECORD_FILE(float)
PELORIN_RECORD_FILE(double)
#undef PELORIN_RECORD_FILE
