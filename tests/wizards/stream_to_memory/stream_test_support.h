/*
 * Supplies the starting configurations for the stream-to-memory tests and captures the message
 * boxes raised while they run. A test names just the tree_spec_t fields it cares about, and
 * make_tree expands them into a tree with one system. message_log takes over the answering of
 * message boxes for its lifetime, so it has to exist before the step that may raise one. The box
 * constants use the same "title: text" form as the log, so the two compare directly.
 */
#pragma once
// Configuration trees and a message-box recorder for the stream-to-memory tests.

#include "model/config_tree.h"
#include "platform/ui/dialogs.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stream_test {

// Tests fill this aggregate with designated initializers, which must follow the declaration order:
// {.system_id = 2, .transfers = 37} compiles, the reverse does not.
struct tree_spec_t {
    uint32_t system_id = 1;
    qvx::adma_mode_t mode = qvx::adma_mode_t::npt;
    uint32_t record_length = 1024;
    uint32_t pre_trigger_samples = 256;
    uint32_t records_per_buffer = 100;
    uint32_t transfers = 10; // the display's buffers per frame
    bool infinite = false;
    qvx::pack_mode_t pack = qvx::pack_mode_t::pack_default;
    qvx::clock_source_t clock = qvx::clock_source_t::internal;
    uint64_t internal_hz = 250000000;
    uint64_t external_hz = 0;
    bool dual_edge = false;
    // Enabled channels per board, boards from 1; each board also has one disabled channel.
    std::vector<int> enabled_per_board = {1};
};

inline HostNode<Config_types> make_tree(const tree_spec_t& s) {
    HostNode<Config_types> tree;
    tree.system_config.system_id = s.system_id;
    SystemNode& system = tree.systems[s.system_id];
    system.acquire.adma_mode = s.mode;
    system.acquire.record_length = s.record_length;
    system.acquire.pre_trigger_samples = s.pre_trigger_samples;
    system.acquire.records_per_buffer = s.records_per_buffer;
    system.acquire.infinite_acquisition = s.infinite;
    // Differs from the default of 10 transfers, so a page reading this field instead of the
    // display's buffers per frame would show 7.
    system.acquire.buffers_per_acquisition = 7;
    system.acquire.pack_mode = s.pack;
    system.clock.clock_type = s.clock;
    system.clock.internal_clock_freq_hz = s.internal_hz;
    system.clock.external_clock_freq_hz = s.external_hz;
    system.clock.dual_edge_sampling = s.dual_edge;
    for (size_t b = 0; b < s.enabled_per_board.size(); ++b) {
        BoardNode& board = system.boards[uint32_t(b + 1)];
        // Channel keys are single bits. With two channels enabled, keys 1 and 2 are switched on
        // and the disabled one lands on key 4.
        int channel = 1;
        for (int c = 0; c < s.enabled_per_board[b]; ++c, channel *= 2)
            board.channels[channel].enable = true;
        board.channels[channel].enable = false;
    }
    tree.display.data.buffers_per_frame = s.transfers;
    return tree;
}

// Records every message box instead of showing it, as "title: text".
struct message_log {
    message_log() {
        ui::set_answerer([this](const ui::message_t& m) {
            messages.push_back(m.title.toStdString() + ": " + m.text.toStdString());
            kinds.push_back(m.kind);
            return QMessageBox::Ok;
        });
    }
    // The installed lambda holds this, so it must be removed before the vectors it writes to are
    // gone.
    ~message_log() { ui::set_answerer({}); }
    // Empties both vectors, so each call returns just the boxes recorded since the one before.
    std::vector<std::string> take() {
        kinds.clear();
        return std::exchange(messages, {});
    }
    std::vector<std::string> messages;
    std::vector<ui::message_kind> kinds;
};

inline const char* const insufficient_memory_box =
    "Error: Insufficient system memory for acquisition.\n\nReduce the number of transfers per acquisition or\n"
    "increase the maximum amount of memory to use.";
inline const char* const insufficient_disk_box =
    "Error: Insufficient disk space for acquisition.\n\nReduce the number of transfers per acquisition or\n"
    "free up disk space.";
inline const char* const finite_required_box = "Error: Stream to memory requires finite acquisition.";

} // namespace stream_test
