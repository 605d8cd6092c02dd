// MAT-files.
#include "records/mat_records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include <QObject>

namespace {

// The tag of an element holds a 32-bit byte count.
constexpr uint64_t largest_element = std::numeric_limits<uint32_t>::max();
// Bytes of a MAT field name slot, NUL included.
constexpr uint32_t field_name_slot = 32;

// Rounds up to the 8-byte boundary on which MAT-file elements start: 0 stays 0, 1 becomes 8, 8
// stays 8 and 13 becomes 16.
uint64_t padded(uint64_t bytes) {
    return (bytes + 7) / 8 * 8;
}

void append_u32(std::string& out, uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4); // the format is little-endian, as is the host
    out.append(bytes, 4);
}

// The general template has no definition, so a sample type without a line below fails to compile
// instead of getting a wrong type code.
template <class T> struct mat_kind;
#define PELORIN_MAT_KIND(T, CLASS, TYPE)                                                                               \
    template <> struct mat_kind<T> {                                                                                   \
        static constexpr mat_class_t array_class = mat_class_t::CLASS;                                                 \
        static constexpr mat_type_t type = mat_type_t::TYPE;                                                           \
    };
// Pairs each sample type with the class of the array and the type of its stored bytes, which the
// format numbers separately.
PELORIN_MAT_KIND(uint8_t, uint8, uint8)
PELORIN_MAT_KIND(uint16_t, uint16, uint16)
PELORIN_MAT_KIND(uint32_t, uint32, uint32)
PELORIN_MAT_KIND(uint64_t, uint64, uint64)
PELORIN_MAT_KIND(int8_t, int8, int8)
PELORIN_MAT_KIND(int16_t, int16, int16)
PELORIN_MAT_KIND(int32_t, int32, int32)
PELORIN_MAT_KIND(int64_t, int64, int64)
PELORIN_MAT_KIND(float, single, single)
PELORIN_MAT_KIND(double, double_, double_)
#undef PELORIN_MAT_KIND

// A numeric matrix up to the tag of its real part: the miMATRIX tag, array flags, dimensions
// and name. Its byte count is that of every sub-element, the real part's `data_bytes` included.
std::string matrix_head(const std::string& name, mat_class_t array_class, uint32_t rows, uint32_t columns,
                        mat_type_t type, uint64_t data_bytes) {
    // The body is built first because the matrix tag in front of it must state its length.
    std::string body;
    // The first word carries just the class number, which leaves the complex, global and logical
    // bits clear.
    const uint32_t flags[2] = {uint32_t(array_class), 0};
    mat_append_element(body, mat_type_t::uint32, flags, sizeof flags);
    const int32_t dimensions[2] = {int32_t(rows), int32_t(columns)};
    mat_append_element(body, mat_type_t::int32, dimensions, sizeof dimensions);
    mat_append_element(body, mat_type_t::int8, name.data(), name.size());
    std::string head;
    append_u32(head, uint32_t(mat_type_t::matrix));
    // The 8 is the tag of the real part, appended below. For the name "ChA_volts" and 16000 data
    // bytes, the body has 16 + 16 + 24 = 56 bytes, so the count is 56 + 8 + 16000 = 16064.
    append_u32(head, uint32_t(body.size() + 8 + padded(data_bytes)));
    head += body;
    // The head ends with this tag, so the caller must write exactly data_bytes bytes next and then
    // the zeros to align them. The tag holds the count without padding, while the matrix count
    // above includes it.
    append_u32(head, uint32_t(type));
    append_u32(head, uint32_t(data_bytes));
    return head;
}

// 13 bytes need three zeros; a multiple of 8 needs none.
std::string zeros_to_align(uint64_t bytes) {
    return std::string(padded(bytes) - bytes, '\0');
}

// Used for the time and frequency axes, which are stored as one column so that their rows match
// the rows of the sample matrices.
std::string double_column(const std::string& name, const std::vector<double>& values) {
    return mat_matrix_element(
        name, mat_class_t::double_, mat_type_t::double_, uint32_t(values.size()), 1,
        std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double)));
}

// The bytes of a matrix of `elements` values of `width` bytes, with its head, must fit a tag.
bool fits_element(const std::string& name, uint64_t elements, uint64_t width) {
    // Dividing before multiplying keeps the product from overflowing 64 bits. A width of 0, which
    // marks data without a variable, must be kept out of the division.
    if (width != 0 && elements > largest_element / width)
        return false;
    // The flags, dimensions and the two inner tags take 48 bytes. The rest of the 64 leaves room
    // for the suffix, at most the 8 characters of "_samples", which callers add to the name after
    // this check.
    return 64 + padded(name.size()) + padded(elements * width) <= largest_element;
}

std::string group_label(const mat_group_t& group) {
    // Both outputs of a two-output board get names of their own, so that no variable is lost.
    std::string label = "Ch" + channel_to_string(group.channel);
    if (group.output)
        label += "_Out" + std::to_string(*group.output);
    return label;
}

} // namespace

// The header must be exactly 128 bytes: 116 of text, 8 for the subsystem offset, 2 for the version
// and 2 for the byte order mark. The resize pads the text with spaces, and would cut a text longer
// than 116.
std::string mat_header() {
    std::string header = "MATLAB 5.0 MAT-file, Pelorin";
    header.resize(116, ' ');
    header.append(8, '\0'); // no subsystem data
    // Appended as a character, because a string literal holding just a NUL would append nothing.
    header += '\x00';
    header += '\x01'; // version 0x0100
    header += "IM";   // 0x4D49 written little-endian: a reader of the other byte order sees "MI"
    return header;
}

// Uses the full 8-byte tag even for data of four bytes or fewer. The tag states the unpadded
// length: the name "ChA" gives a count of 3 and takes 8 + 3 + 5 = 16 bytes. An empty name leaves
// the tag alone.
void mat_append_element(std::string& out, mat_type_t type, const void* data, uint64_t bytes) {
    append_u32(out, uint32_t(type));
    append_u32(out, uint32_t(bytes));
    out.append(static_cast<const char*>(data), bytes);
    out += zeros_to_align(bytes);
}

// Builds a complete matrix in memory, which suits the axes and metadata; write_file streams the
// sample matrices after matrix_head instead. The data must hold rows times columns values of the
// given type, column by column.
std::string mat_matrix_element(const std::string& name, mat_class_t array_class, mat_type_t type, uint32_t rows,
                               uint32_t columns, const std::string& data) {
    return matrix_head(name, array_class, rows, columns, type, data.size()) + data + zeros_to_align(data.size());
}

// The name is empty because the value becomes a struct field, whose name stands in the struct's
// own table. The element takes 64 bytes.
std::string mat_scalar_element(double value) {
    return mat_matrix_element("", mat_class_t::double_, mat_type_t::double_, 1, 1,
                              std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

// Characters are stored as 16-bit units in a single row: "volts" becomes a 1 by 5 array with 10
// data bytes, padded to 16.
std::string mat_char_element(const std::string& text) {
    std::string data;
    for (const char c : text) {
        const uint16_t unit = uint16_t(int16_t(static_cast<signed char>(c)));
        data.append(reinterpret_cast<const char*>(&unit), 2);
    }
    return mat_matrix_element("", mat_class_t::char_, mat_type_t::uint16, 1, uint32_t(text.size()), data);
}

// Builds a 1 by 1 struct. Each field's value must already be a complete, unnamed matrix element,
// such as mat_scalar_element or mat_char_element returns.
std::string mat_struct_element(const std::string& name,
                               const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    const uint32_t flags[2] = {uint32_t(mat_class_t::struct_), 0};
    mat_append_element(body, mat_type_t::uint32, flags, sizeof flags);
    const int32_t dimensions[2] = {1, 1};
    mat_append_element(body, mat_type_t::int32, dimensions, sizeof dimensions);
    mat_append_element(body, mat_type_t::int8, name.data(), name.size());
    // Tells the reader how many bytes each name in the table below takes; the names are found by
    // this fixed step, so every entry must have that length.
    const int32_t slot = field_name_slot;
    mat_append_element(body, mat_type_t::int32, &slot, sizeof slot);
    std::string names;
    for (const auto& [field, value] : fields) {
        // Cutting at 31 characters leaves room for the closing NUL. "input_range_volts_ChA_Out1"
        // has 26 characters and is followed by 6 zeros. Names that agree in their first 31
        // characters would become the same field.
        std::string entry = field.substr(0, field_name_slot - 1);
        entry.resize(field_name_slot, '\0');
        names += entry;
    }
    mat_append_element(body, mat_type_t::int8, names.data(), names.size());
    // Values follow in the order of the name table, since position is all that links the two. They
    // carry their own padding, so none is added here.
    for (const auto& [field, value] : fields)
        body += value;
    std::string element;
    append_u32(element, uint32_t(mat_type_t::matrix));
    append_u32(element, uint32_t(body.size()));
    return element + body;
}

mat_record_saver_t::mat_record_saver_t(const Save_selection& selection)
    : format(uint32_t(selection.format)), first_sample(sample_bound(selection.first_sample)),
      last_sample(sample_bound(selection.last_sample)), channels(selection.channels),
      merged_channels(selection.merged_channels) {}

// The records of one output, domain and channel become the columns of one matrix, in the order
// they are added. The shared pointer holds the buffer until save reads it.
void mat_record_saver_t::add_record(std::shared_ptr<Buffer> buffer, uint32_t record_index, uint32_t record_number,
                                    const output_selector_t& selector, uint32_t channel,
                                    std::optional<int32_t> output) {
    if (!channel_selected(channels, channel))
        return;
    const int32_t processed = is_time_domain(selector) ? 0 : 1;
    // A record without an output number gets -1 in the key, which keeps it apart from output 0.
    mat_group_t& group = groups[{output.value_or(-1), processed, int32_t(channel)}];
    group.channel = channel;
    group.output = output;
    // Replaced by each added record, and later used to read all records of the group, so records
    // with the same key must share the selector.
    group.selector = selector;
    group.time_domain = processed == 0;
    group.records.push_back({std::move(buffer), record_index, record_number});
}

uint64_t mat_record_saver_t::record_count() const {
    return records_held(groups);
}

void mat_record_saver_t::save(const std::string& directory, const std::string& name, save_report_t& report,
                              save_progress_t& progress) {
    const std::string units = format == uint32_t(Save_records_format::mat_volts) ? "_volts" : "_samples";
    progress.set_total(record_count());
    std::map<uint32_t, std::vector<const mat_group_t*>> files; // channel to its groups; one entry when merged
    // Empty groups are left out because write_file reads the first record of each group. When
    // merged, all groups gather under key 0; otherwise channels A and B give one file each, with
    // "_ChA" and "_ChB" in the names.
    for (const auto& [key, group] : groups)
        if (!group.records.empty())
            files[merged_channels ? 0 : group.channel].push_back(&group);
    for (const auto& [channel, file_groups] : files) {
        const std::string channel_part = merged_channels ? "" : "_Ch" + channel_to_string(channel);
        write_file(directory + "/" + name + channel_part + units + ".mat", file_groups, report, progress);
    }
}

// The first record's layout decides the number of rows for the whole matrix, so the group must not
// be empty and its buffers must share the record length.
sample_range_t mat_record_saver_t::group_rows(const mat_group_t& group) const {
    const layout_output_t& output = group.records.front().buffer->data_layout().find_output(group.selector);
    return sample_range(output.raw_samples, first_sample, last_sample);
}

// Checks all variable sizes before opening the file, then writes the header, one matrix per group,
// the axes and the metadata struct. The rate, trigger position and channel settings come from the
// first record of the first group and hold for the whole file.
void mat_record_saver_t::write_file(const std::string& path, const std::vector<const mat_group_t*>& file_groups,
                                    save_report_t& report, save_progress_t& progress) {
    Buffer& reference = *file_groups.front()->records.front().buffer;
    const double rate = record_sample_rate_hz(reference);
    const int64_t pre = reference.config.acquire.pre_trigger_samples;
    const bool volts_format = format == uint32_t(Save_records_format::mat_volts);

    // Every variable must fit the 32-bit byte count of its tag; a file that cannot hold one is
    // refused as a whole rather than written with counts that wrap.
    for (const mat_group_t* group : file_groups) {
        const layout_data_type_t type =
            group->records.front().buffer->data_layout().find_output(group->selector).data_type;
        // The width is that of the stored value, 8 for volts whatever the sample type: 1,000,000
        // rows of 1000 records in 16-bit samples take 2e9 bytes and fit, while in volts they take
        // 8e9 and do not. For a type that with_sample_type does not handle it stays 0, which
        // passes the check.
        uint64_t width = 0;
        with_sample_type(type, [&]<class T>() { width = volts_format && group->time_domain ? 8 : sizeof(T); });
        if (!fits_element(group_label(*group), uint64_t(group_rows(*group).count) * group->records.size(), width)) {
            report.failed(QObject::tr("%1 not written: the variable of %2 would reach 4 GiB, more than a MAT-file "
                                      "variable can hold.")
                              .arg(QString::fromStdString(path), QString::fromStdString(group_label(*group)))
                              .toStdString());
            return;
        }
    }

    record_file_t file(path, true);
    if (!file.open(report))
        return;
    file.write(mat_header());

    // Set only by groups that were written, so a file without time-domain variables gets no
    // "time_s" and one without processed outputs no "freq_hz". If several groups share a domain,
    // the last one supplies the rows.
    std::optional<sample_range_t> time_rows;
    std::optional<std::pair<sample_range_t, int64_t>> frequency_rows; // rows and the output's bins
    for (const mat_group_t* group : file_groups) {
        const layout_output_t& output = group->records.front().buffer->data_layout().find_output(group->selector);
        const sample_range_t rows = group_rows(*group);
        const bool volts = volts_format && group->time_domain;
        const std::string suffix = !group->time_domain ? "_dsp" : volts_format ? "_volts" : "_samples";
        const bool written = with_sample_type(output.data_type, [&]<class T>() {
            const mat_class_t array_class = volts ? mat_class_t::double_ : mat_kind<T>::array_class;
            const mat_type_t type = volts ? mat_type_t::double_ : mat_kind<T>::type;
            // Multiplied in 64 bits. The head announces this size before any sample is written, so
            // variable_data must write exactly this many bytes or the reader loses its place.
            const uint64_t bytes = uint64_t(rows.count) * group->records.size() * (volts ? 8 : sizeof(T));
            file.write(matrix_head(group_label(*group) + suffix, array_class, rows.count,
                                   uint32_t(group->records.size()), type, bytes));
            variable_data<T>(file, *group, volts, rows, progress);
            // Pads the data to the next 8-byte boundary, where the next element starts.
            file.write(zeros_to_align(bytes));
        });
        if (!written) {
            progress.advance(group->records.size()); // 12-bit packed: no variable
            continue;
        }
        if (group->time_domain)
            time_rows = rows;
        else
            frequency_rows = {rows, output.raw_samples};
    }

    if (time_rows && time_rows->count != 0) {
        // The index is made signed before pre is taken away, as the difference can be below zero.
        // With 100 pre-trigger samples at 1e9 Hz, row 0 of a full record is -1e-7 s and row 100 is
        // 0.
        std::vector<double> time(time_rows->count);
        for (uint32_t i = 0; i < time_rows->count; ++i)
            time[i] = double(int64_t(time_rows->first) + int64_t(i) - pre) / rate; // negative before the trigger
        file.write(double_column("time_s", time));
    }
    if (frequency_rows && frequency_rows->first.count != 0) {
        const auto& [rows, bins] = *frequency_rows;
        // Divides by the output's full number of bins, not the rows saved, so a partial save keeps
        // its frequencies: with 1024 bins at 1e9 Hz, bin 512 lies at 250 MHz.
        std::vector<double> frequency(rows.count);
        for (uint32_t i = 0; i < rows.count; ++i)
            frequency[i] = double(uint64_t(rows.first) + i) * rate / (2 * double(bins));
        file.write(double_column("freq_hz", frequency));
    }

    // Numbers are stored as doubles whatever their type in the configuration, so the reader finds
    // one numeric class throughout.
    std::vector<std::pair<std::string, std::string>> fields{
        {"format_version", mat_scalar_element(1)},
        {"sample_rate_hz", mat_scalar_element(rate)},
        {"pre_trigger_samples", mat_scalar_element(double(pre))},
        {"record_length", mat_scalar_element(double(reference.config.acquire.record_length))},
        {"board_type", mat_scalar_element(double(static_cast<int32_t>(reference.board.kind)))},
        {"units", mat_char_element(volts_format ? "volts" : "samples")},
    };
    // Voltage settings apply to time-domain variables alone. The field names end in the same label
    // as the variable, which lets a reader find the settings that belong to it.
    for (const mat_group_t* group : file_groups) {
        if (!group->time_domain)
            continue;
        const Channel_configuration channel = reference.enabled_channel(int(group->channel));
        const std::string label = group_label(*group);
        fields.emplace_back("input_range_volts_" + label, mat_scalar_element(qvx::get_input_range_pkpk(channel.range)));
        fields.emplace_back("offset_volts_" + label, mat_scalar_element(qvx::get_input_range_offset(channel.range)));
        fields.emplace_back("probe_attenuation_" + label, mat_scalar_element(channel.probe_attenuation));
    }
    file.write(mat_struct_element("metadata", fields));
    file.commit(report);
}

// Writes the records one after another. MAT matrices are stored column by column, so each record
// becomes a column without any reordering.
template <class T>
void mat_record_saver_t::variable_data(record_file_t& file, const mat_group_t& group, bool volts, sample_range_t rows,
                                       save_progress_t& progress) {
    Buffer& first = *group.records.front().buffer;
    // One scale serves the whole matrix, taken from the first record's buffer; the other buffers
    // must have the same settings for this channel.
    const channel_volts_t v = channel_volts(first.enabled_channel(int(group.channel)));
    volts_scale_t scale; // floating-point samples are written as they are
    if constexpr (std::is_integral_v<T>)
        scale = volts_scale<T>(v.span, v.centre);

    // Declared outside the loop so that records of equal length reuse the same memory.
    std::vector<double> converted;
    std::vector<T> gathered;
    for (const mat_record_t& record : group.records) {
        if (rows.count != 0) {
            const data_layout_t& layout = record.buffer->data_layout();
            const size_t stride = sample_stride(layout);
            // Unlike the record's start, p already includes the first row of the range, scaled by
            // the stride, so the loops below count from 0. An empty range skips this and computes
            // no pointer.
            const T* p =
                layout.template sample_ptr<T>(record.buffer->data(), 0, int32_t(record.record_index), group.selector) +
                size_t(rows.first) * stride;
            // Volts are converted into doubles, matching the 8 bytes per value that write_file
            // announced in the head.
            if (volts) {
                converted.resize(rows.count);
                for (uint32_t i = 0; i < rows.count; ++i)
                    converted[i] = scale(double(p[i * stride]));
                file.write(converted.data(), converted.size() * sizeof(double));
            } else if (stride == 1) {
                file.write(p, size_t(rows.count) * sizeof(T)); // read in place
            } else {
                gathered.resize(rows.count);
                for (uint32_t i = 0; i < rows.count; ++i)
                    gathered[i] = p[i * stride];
                file.write(gathered.data(), gathered.size() * sizeof(T));
            }
        }
        // Counts the record even when the range is empty, so the progress can reach the total set
        // in save.
        progress.advance();
    }
}
