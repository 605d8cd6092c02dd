// The stream-to-memory figures: read from the applied tree, multiplied with overflow checks,
// and written as the pages show them.
#include "wizards/stream_to_memory/stream_figures.h"

#include "board/qvx_error.h"
#include "board/typed_calls.h"
#include "model/number_format.h"
#include "model/text_aliases.h"

#include <QObject>

#include <exception>

bool stream_figures_t::streaming() const {
    return adma_mode == qvx::adma_mode_t::continuous || adma_mode == qvx::adma_mode_t::triggered_streaming;
}

// Walks every channel of every board, enabled or not; a system without boards gives 0.
uint64_t enabled_channel_count(const SystemNode& system) {
    uint64_t count = 0;
    for (const auto& [board_id, board] : system.boards) {
        for (const auto& [channel_id, channel] : board.channels)
            count += channel.enable ? 1 : 0;
    }
    return count;
}

std::optional<stream_figures_t> read_stream_figures(const HostNode<Config_types>& tree, uint32_t system_id) {
    // Looked up with find, so that an unknown system gives no figures and the const tree is left
    // as it is.
    const auto found = tree.systems.find(system_id);
    if (found == tree.systems.end())
        return std::nullopt;
    const SystemNode& system = found->second;
    stream_figures_t f;
    f.adma_mode = system.acquire.adma_mode;
    f.record_length = system.acquire.record_length;
    f.pre_trigger_samples = system.acquire.pre_trigger_samples;
    f.records_per_buffer = system.acquire.records_per_buffer;
    f.infinite_acquisition = system.acquire.infinite_acquisition;
    f.pack_mode = system.acquire.pack_mode;
    const Clock_configuration& clock = system.clock;
    // Dual-edge sampling counts only for the external clock: 500 MHz gives 1e9 S/s with it and 5e8
    // without. With the internal clock the flag is ignored.
    if (clock.clock_type == qvx::clock_source_t::internal)
        f.sample_rate = double(clock.internal_clock_freq_hz);
    else
        f.sample_rate = double(clock.external_clock_freq_hz) * (clock.dual_edge_sampling ? 2.0 : 1.0);
    // Taken from the display settings of the whole tree, not from the system, so every system gets
    // the same number.
    f.transfers_per_acquisition = tree.display.data.buffers_per_frame;
    f.enabled_channels = enabled_channel_count(system);
    return f;
}

std::optional<uint64_t> checked_product64(std::initializer_list<uint64_t> factors) {
    uint64_t product = 1;
    for (const uint64_t factor : factors) {
        // The builtin reports overflow of the 64-bit product; the wrapped value it stores is
        // dropped by the return. Two 32-bit factors always fit, a third may not. An empty list
        // gives 1.
        if (__builtin_mul_overflow(product, factor, &product))
            return std::nullopt;
    }
    return product;
}

bytes_per_sample_t read_bytes_per_sample(uint32_t system_id, qvx::pack_mode_t pack_mode) {
    // These pack modes are answered before the board is touched, so a board that cannot be read
    // does not matter for them.
    if (pack_mode == qvx::pack_mode_t::pack_8_bits || pack_mode == qvx::pack_mode_t::pack_12_bits)
        return {1, {}};
    // Builds the failure result: 0 bytes together with a message. Callers must test the message
    // before they use the bytes.
    const auto board_error = [](const QString& why) {
        return bytes_per_sample_t{0, QObject::tr("The channel information of board 1 cannot be read: %1").arg(why)};
    };
    try {
        const qvx::board_handle_t board = qvx::get_board_by_system_id(system_id, 1);
        if (!board)
            return board_error(QObject::tr("the board API has no such board."));
        const qvx::channel_info_t info = qvx::get_channel_info_ex(board);
        // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, 12 bits give 19 / 8 = 2 and 16 bits
        // give 23 / 8 = 2. Widening to 64 bits first keeps the addition of 7 from wrapping.
        return {uint32_t((uint64_t(info.bits_per_sample) + 7) / 8), {}};
    } catch (const std::exception& e) {
        return board_error(QString::fromStdString(e.what()));
    }
}

QString stream_count_text(std::optional<uint64_t> count) {
    return count ? QString::number(*count) : QObject::tr("too large");
}

QString stream_size_text(std::optional<uint64_t> bytes) {
    return bytes ? QString::fromStdString(byte_size_text(*bytes)) : QObject::tr("too large");
}

namespace {

// Falls back to the number, so that a mode the name table does not know still shows something and
// no exception reaches the page's refresh.
template <class T> QString stream_enum_text(T value) {
    try {
        return to_display_text(value);
    } catch (const std::exception&) { // a value without a name row
        return QString::number(static_cast<uint32_t>(value));
    }
}

} // namespace

QString stream_mode_text(qvx::adma_mode_t mode) {
    return stream_enum_text(mode);
}

QString stream_mode_text(qvx::pack_mode_t mode) {
    return stream_enum_text(mode);
}
