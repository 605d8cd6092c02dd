// CSV record files.
#include "records/csv_records.h"

#include <algorithm>
#include <charconv>
#include <type_traits>

#include <QObject>

#include "model/fft_output_formats.h"

namespace {

// Gathers records by domain and record number and writes them as CSV tables with one line per
// sample. add_record files the accepted records in groups; save then sorts the records of a group,
// builds the file names and hands the columns to write_file. That function checks that the columns
// share one sample type and calls write_csv for it, which builds the optional metadata, the
// heading and the value lines in a string and writes it out in blocks. The helpers below format
// numbers independently of the locale.
constexpr const char* line_end = "\r\n";

// printf's %.<precision>e, always with "." as the decimal point.
void append_scientific(std::string& text, double value, int precision) {
    // 64 characters are ample: with nine decimals a long value such as -1.234567890e-300 takes 17.
    char number[64];
    text.append(number,
                std::to_chars(number, number + sizeof number, value, std::chars_format::scientific, precision).ptr);
}

// printf's %.12g.
std::string real_text(double value) {
    // Trailing zeros are dropped, so 1e9 reads 1000000000 and 0.4 reads 0.4.
    char number[64];
    return std::string(number,
                       std::to_chars(number, number + sizeof number, value, std::chars_format::general, 12).ptr);
}

// to_chars writes 8-bit types as digits too; appending such a value to the string directly would
// add a single character instead.
template <class T> void append_integer(std::string& text, T value) {
    char number[32];
    text.append(number, std::to_chars(number, number + sizeof number, value).ptr);
}

// Enumerations are written as their underlying number, so the metadata holds codes rather than
// names. They need the cast because std::to_string does not accept a scoped enumeration.
template <class T> std::string number_text(T value) {
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "1" : "0";
    else
        return std::to_string(value);
}

// The key "units" with the value "volts" gives the line "# units, volts".
void header_line(std::string& text, const std::string& key, const std::string& value) {
    text += "# " + key + ", " + value + line_end;
}

} // namespace

// The same label heads the column, ends the per-channel metadata keys and names the file when
// channels are separate, so the three can be matched. The test is for presence, so output number 0
// still gives "_Out0".
std::string csv_channel_label(uint32_t channel, std::optional<int32_t> output) {
    std::string label = "Ch" + channel_to_string(channel);
    if (output)
        label += "_Out" + std::to_string(*output);
    return label;
}

// The settings are copied, so the saver does not need the selection afterwards.
csv_record_saver_t::csv_record_saver_t(const Save_selection& selection)
    : format(uint32_t(selection.format)), first_sample(sample_bound(selection.first_sample)),
      last_sample(sample_bound(selection.last_sample)), channels(selection.channels),
      merged_channels(selection.merged_channels), metadata_header(selection.metadata_header) {}

// The samples are not read here but in save, so the record keeps a shared pointer that holds its
// buffer alive until then.
void csv_record_saver_t::add_record(std::shared_ptr<Buffer> buffer, uint32_t record_index, uint32_t record_number,
                                    const output_selector_t& selector, uint32_t channel,
                                    std::optional<int32_t> output) {
    if (!channel_selected(channels, channel))
        return;
    const bool processed = !is_time_domain(selector);
    // Creates the group on first use. The key compares the domain before the record number, so
    // save writes the time-domain groups first, and the two domains of one record number go to
    // separate files.
    csv_record_group_t& group = groups[{processed, record_number}];
    group.time_domain = !processed;
    group.record_number = record_number;
    group.records.push_back({channel, output, selector, std::move(buffer), record_index});
}

uint64_t csv_record_saver_t::record_count() const {
    return records_held(groups);
}

void csv_record_saver_t::save(const std::string& directory, const std::string& name, save_report_t& report,
                              save_progress_t& progress) {
    // The largest record number over both domains sets the width of the zero padding, so that
    // names sort in numeric order: with a largest number of 120, record 7 becomes 007.
    uint32_t largest = 0;
    for (const auto& [key, group] : groups)
        largest = std::max(largest, group.record_number);
    const size_t width = std::to_string(largest).size();
    const std::string units = format == uint32_t(Save_records_format::csv_volts) ? "_volts" : "_samples";

    progress.set_total(record_count());
    for (auto& [key, group] : groups) {
        if (group.records.empty())
            continue;
        // Fixes the column order by channel, then output. The sort is stable, so records with
        // equal channel and output stay in the order they were added.
        std::stable_sort(group.records.begin(), group.records.end(), [](const auto& a, const auto& b) {
            if (a.channel != b.channel)
                return a.channel < b.channel;
            return a.output < b.output; // no output number first
        });
        const std::string stem = directory + "/" + name + (group.time_domain ? "_TD" : "_DSP") +
                                 (metadata_header ? "_MD_R" : "_R") + zero_padded(group.record_number, width);
        if (merged_channels) {
            // These pointers lead into group.records, so they are taken after the sort and hold as
            // long as nothing is added to the group.
            std::vector<const csv_channel_record_t*> columns;
            for (const auto& record : group.records)
                columns.push_back(&record);
            write_file(stem + units + ".csv", group, columns, report);
            // Advances by records rather than files, since the total counts records. This happens
            // even when write_file wrote nothing, so the progress still reaches its total.
            progress.advance(columns.size());
        } else {
            for (const auto& record : group.records) {
                write_file(stem + "_" + csv_channel_label(record.channel, record.output) + units + ".csv", group,
                           {&record}, report);
                progress.advance();
            }
        }
    }
}

void csv_record_saver_t::write_file(const std::string& path, const csv_record_group_t& group,
                                    const std::vector<const csv_channel_record_t*>& columns, save_report_t& report) {
    if (columns.empty())
        return;
    // write_csv reads the columns through a single type T, so the first column's type is compared
    // with the others before a file is opened.
    const layout_data_type_t type =
        columns.front()->buffer->data_layout().find_output(columns.front()->selector).data_type;
    for (const auto* column : columns) {
        if (column->buffer->data_layout().find_output(column->selector).data_type != type) {
            report.failed(QObject::tr("%1 not written: its channels hold samples of different types.")
                              .arg(QString::fromStdString(path))
                              .toStdString());
            return;
        }
    }
    record_file_t file(path);
    // The file is opened inside the lambda, so a data type for which with_sample_type does not
    // call it leaves no empty file behind.
    const bool known = with_sample_type(type, [&]<class T>() {
        if (file.open(report)) {
            write_csv<T>(file, group, columns);
            file.commit(report);
        }
    });
    (void)known; // 12-bit packed records have no CSV file
}

template <class T>
void csv_record_saver_t::write_csv(record_file_t& file, const csv_record_group_t& group,
                                   const std::vector<const csv_channel_record_t*>& columns) {
    // The first column stands for the whole file: its buffer supplies the range, stride, sample
    // rate and channel settings. The other columns must therefore come from buffers with the same
    // layout and configuration.
    const csv_channel_record_t& reference = *columns.front();
    Buffer& buffer = *reference.buffer;
    const layout_output_t& reference_output = buffer.data_layout().find_output(reference.selector);
    const int64_t e = reference_output.raw_samples;
    const size_t stride = sample_stride(buffer.data_layout());
    const sample_range_t range = sample_range(e, first_sample, last_sample);
    const double rate = record_sample_rate_hz(buffer);
    const SystemNode& config = buffer.config;
    const Acquisition_configuration& acquire = config.acquire;
    // Narrower than the chosen format: processed outputs and floating-point samples are written as
    // they are stored even when volts were asked for. The units line, the "(V)" in the heading and
    // the conversion below all follow this flag.
    const bool volts = format == uint32_t(Save_records_format::csv_volts) && group.time_domain && std::is_integral_v<T>;

    std::vector<std::string> labels;
    for (const auto* column : columns)
        labels.push_back(csv_channel_label(column->channel, column->output));

    std::string text;
    if (metadata_header) {
        text += std::string("# Pelorin CSV") + line_end + "# format_version, 2" + line_end;
        header_line(text, "domain", group.time_domain ? "time_domain" : "fft_dsp_1d");
        header_line(text, "units", volts ? "volts" : "samples");
        header_line(text, "merged_channels", number_text(merged_channels));
        header_line(text, "record_number", number_text(group.record_number));
        header_line(text, "board_type", number_text(buffer.board.kind));
        header_line(text, "mode", number_text(acquire.mode));
        header_line(text, "adma_mode", number_text(acquire.adma_mode));
        header_line(text, "pack_mode", number_text(acquire.pack_mode));
        header_line(text, "record_length", number_text(acquire.record_length));
        header_line(text, "records_per_buffer", number_text(acquire.records_per_buffer));
        header_line(text, "pre_trigger_samples", number_text(acquire.pre_trigger_samples));
        header_line(text, "sample_interleave", number_text(acquire.sample_interleave));
        header_line(text, "parallel_dma", number_text(acquire.parallel_dma));
        header_line(text, "npt_footers", number_text(acquire.npt_footers));
        header_line(text, "clock_type", number_text(config.clock.clock_type));
        header_line(text, "internal_clock_freq_hz", number_text(config.clock.internal_clock_freq_hz));
        header_line(text, "external_clock_freq_hz", number_text(config.clock.external_clock_freq_hz));
        header_line(text, "decimation", number_text(config.clock.decimation));
        header_line(text, "dual_edge_sampling", number_text(config.clock.dual_edge_sampling));
        header_line(text, "sample_rate_hz", real_text(rate));
        header_line(text, "samples_per_record", number_text(range.count));
        // Written only when the range starts after sample 0, so a reader takes a missing line as
        // offset 0.
        if (range.first != 0)
            header_line(text, "sample_offset", number_text(range.first));
        text += "# channels,";
        for (const auto& label : labels)
            text += " " + label;
        text += line_end;
        if (group.time_domain) {
            // labels runs parallel to columns, so the same index gives a channel's settings and
            // the suffix of its keys, as in "range.ChA".
            for (size_t c = 0; c < columns.size(); ++c) {
                const Channel_configuration channel = buffer.enabled_channel(int(columns[c]->channel));
                const std::string& l = labels[c];
                header_line(text, "range." + l, number_text(channel.range));
                header_line(text, "input_range_volts." + l, real_text(qvx::get_input_range_pkpk(channel.range)));
                header_line(text, "offset_volts." + l, real_text(qvx::get_input_range_offset(channel.range)));
                header_line(text, "impedance." + l, number_text(channel.impedance));
                header_line(text, "coupling." + l, number_text(channel.coupling));
                header_line(text, "range_from_scale." + l, number_text(channel.range_from_scale));
                header_line(text, "probe_attenuation." + l, real_text(channel.probe_attenuation));
                header_line(text, "enable." + l, number_text(channel.enable));
            }
        } else {
            // The length and format lines are left out when the buffer has no FFT configuration;
            // the number of bins comes from the layout and is written either way.
            if (const Fft_configuration* fft = buffer.fft_configuration()) {
                header_line(text, "fft_length_samples", number_text(fft->length_samples));
                header_line(text, "fft_output_format", fft->format.name.toStdString());
            }
            header_line(text, "fft_output_bins", number_text(e));
        }
    }
    text += group.time_domain ? "Time(s)" : "Freq(Hz)";
    for (const auto& label : labels)
        text += "," + label + (volts ? "(V)" : "");
    text += line_end;

    // Each column's first sample and scale, resolved once before the lines.
    struct column_t {
        const T* samples = nullptr;
        volts_scale_t scale;
    };
    std::vector<column_t> table;
    for (const auto* column : columns) {
        column_t entry;
        // Span and centre turn integer codes into volts. They depend on the column's channel, so
        // each column gets a scale of its own.
        const channel_volts_t v = channel_volts(buffer.enabled_channel(int(column->channel)));
        if constexpr (std::is_integral_v<T>)
            entry.scale = volts_scale<T>(v.span, v.centre);
        // The pointer stands at sample 0 of the record, not at the start of the range, because the
        // loop below indexes with the absolute sample number. With an empty range it stays null
        // and the loop does not run.
        if (range.count != 0)
            entry.samples = column->buffer->data_layout().template sample_ptr<T>(
                column->buffer->data(), 0, int32_t(column->record_index), column->selector);
        table.push_back(entry);
    }

    const double pre = double(acquire.pre_trigger_samples);
    // The end is computed in 64 bits, so that adding the count to the first sample cannot wrap.
    // Since i is the sample's number in the record, a partial save keeps its true times and
    // frequencies.
    for (uint64_t i = range.first; i < uint64_t(range.first) + range.count; ++i) {
        // Time is counted from the trigger: with 100 pre-trigger samples at 1e9 Hz, sample 0 lies
        // at -1.000000000e-07 and sample 100 at 0. The bins span half the sample rate: with 1024
        // bins at that rate, bin 1 lies at 4.882812500e+05 Hz.
        append_scientific(text, group.time_domain ? (double(i) - pre) / rate : double(i) * rate / (double(e) * 2), 9);
        for (const column_t& column : table) {
            text += ',';
            const T code = column.samples[i * stride];
            // Integer samples are written as exact codes unless volts apply; floating-point
            // samples keep six decimals in scientific form.
            if constexpr (std::is_integral_v<T>) {
                if (volts)
                    append_scientific(text, column.scale(double(code)), 6);
                else
                    append_integer(text, code);
            } else {
                append_scientific(text, double(code), 6);
            }
        }
        text += line_end;
        // Limits memory on long records by writing out about 1 MiB at a time. The test comes after
        // a complete line, and clearing the text prevents it from being written twice.
        if (text.size() >= (size_t(1) << 20)) {
            file.write(text);
            text.clear();
        }
    }
    // Writes what the last block left over. For an empty range this is the metadata, if any, and
    // the heading alone.
    file.write(text);
}
