// The first board's facts for the board benchmarks' option pages.
#include "wizards/benchmarks/first_board_facts.h"

#include "board/typed_calls.h"
#include "platform/ui/dialogs.h"

#include <QObject>

#include <exception>
#include <limits>

// A board error comes back as text in `error`, so that an option page can still be built and shown
// without a usable board.
first_board_facts_t read_first_board_facts(const benchmark_state_t& state) {
    first_board_facts_t facts;
    // Boards are keyed from 1, and a null handle counts as no board.
    const auto first = state.boards.find(1);
    if (first == state.boards.end() || !first->second) {
        facts.error = "The system has no board";
        return facts;
    }
    try {
        facts.kind = qvx::get_board_kind(first->second);
        facts.fpga_version = qvx::get_fpga_version(first->second);
        // Rounds bits up to whole bytes: 12 bits give (12 + 7) / 8 = 2, 8 bits give 1.
        facts.bytes_per_sample = int32_t((qvx::get_channel_info_ex(first->second).bits_per_sample + 7) / 8);
        if (facts.bytes_per_sample <= 0)
            facts.error = "The board reports no sample width";
    } catch (const std::exception& error) {
        facts.error = error.what();
    }
    return facts;
}

void show_benchmark_error(QWidget* parent, const QString& text) {
    ui::message(parent, ui::message_kind::critical, QObject::tr("Error"), text);
}

// Callers must compute the value in 64 bits; 2147483647 passes, 2147483648 does not.
bool fits_benchmark_setting(int64_t value) {
    return value >= 0 && value <= std::numeric_limits<int32_t>::max();
}
