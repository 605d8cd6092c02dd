// Footer text files.
#include "records/footer_files.h"

#include <span>
#include <stdexcept>

#include <QObject>

#include "board/capabilities.h"
#include "model/frame.h"

// Saves the footers of a frame as small text files, one per record. write_footer_files picks the
// footer type from the first buffer's layout; write_footers decodes the footers of the first
// buffer in each group into one array in record order, then passes the entries within the bounds
// to write_footer_file.
template <class Footer> void write_footer_file(const std::string& path, const Footer& footer, save_report_t& report) {
    record_file_t file(path + ".txt");
    if (!file.open(report))
        return;
    std::string text = "Trigger timestamp: " + std::to_string(footer.trigger_timestamp) + "\n" +
                       "Record number: " + std::to_string(footer.record_number) + "\n" +
                       "Frame count: " + std::to_string(footer.frame_count) + "\n" +
                       "Aux in state: " + (footer.aux_in_state ? "1" : "0") + "\n";
    // Only this footer type has the field. The cast prints it as a signed 16-bit number, so 0xFFFF
    // reads -1.
    if constexpr (std::is_same_v<Footer, qvx_footer_type_1>)
        text += "Analog value: " + std::to_string(int16_t(footer.analog_value)) + "\n";
    file.write(text);
    file.commit(report);
}

// The template is defined in this source file, so callers elsewhere can link only to these two
// footer types.
template void write_footer_file<qvx_footer_type_0>(const std::string&, const qvx_footer_type_0&, save_report_t&);
template void write_footer_file<qvx_footer_type_1>(const std::string&, const qvx_footer_type_1&, save_report_t&);

namespace {

template <class Footer>
void write_footers(const std::string& directory, const std::string& name,
                   const std::vector<std::shared_ptr<Buffer>>& frame, std::optional<int32_t> first_record,
                   std::optional<int32_t> last_record, save_report_t& report) {
    const Buffer& first = *frame.front();
    const Acquisition_configuration& acquire = first.acquisition_configuration();
    const Frame framed(frame);
    // The number of consecutive buffers that hold the same records: one per board, or with
    // parallel DMA outside gpu mode the channel count times the records per trigger.
    uint64_t group = uint64_t(first.boards_in_system);
    if (acquire.parallel_dma && acquire.mode != Acquisition_mode::gpu)
        group = framed.channel_count() * uint32_t(qvu::records_per_trigger(first.board.kind));
    const uint64_t per_buffer = acquire.records_per_buffer;
    // A group of 0 would divide by zero below, so this case is reported instead.
    if (group == 0 || per_buffer == 0) {
        report.failed(QObject::tr("Footers not saved: the frame holds no records.").toStdString());
        return;
    }

    std::vector<Footer> footers(framed.record_count());
    const uint64_t groups = frame.size() / group;
    // With groups of 2 and 4 records per buffer, i = 2 reads buffer 4 and fills footers 8 to 11,
    // which are records 9 to 12. The second condition keeps the span inside the array when the
    // buffers would hold more records than the frame counts.
    for (uint64_t i = 0; i < groups && (i + 1) * per_buffer <= footers.size(); ++i) {
        Buffer& buffer = *frame[i * group];
        const std::span<const uint8_t> bytes(buffer.data(), buffer_data_bytes(buffer));
        sqvx::extract_footers<Footer>(bytes, buffer.data_layout(),
                                      std::span<Footer>(footers.data() + i * per_buffer, per_buffer));
    }
    // Record numbers start at 1 and both bounds are inclusive: bounds 2 and 3 write footers[1] and
    // footers[2].
    for (size_t j = 1; j <= footers.size(); ++j) {
        if (first_record && last_record && (int64_t(j) < *first_record || int64_t(j) > *last_record))
            continue;
        write_footer_file(directory + "/" + name + "_npt_footer_R" + std::to_string(j), footers[j - 1], report);
    }
}

} // namespace

void write_footer_files(const std::string& directory, const std::string& name,
                        const std::vector<std::shared_ptr<Buffer>>& frame, std::optional<int32_t> first_record,
                        std::optional<int32_t> last_record, save_report_t& report) {
    // The test for an empty frame must come first, as front() needs an element. A layout without
    // footers is no error and writes nothing.
    if (frame.empty() || !frame.front()->data_layout().footer)
        return;
    switch (frame.front()->data_layout().footer->format) {
    case 0: return write_footers<qvx_footer_type_0>(directory, name, frame, first_record, last_record, report);
    case 1: return write_footers<qvx_footer_type_1>(directory, name, frame, first_record, last_record, report);
    default: throw std::runtime_error("invalid footer type");
    }
}
