#pragma once
// What the window benchmarks read of the display windows and of the acquiring set-up: the graph
// (the display window that showed the most frames), and the channel mask the board is given.

#include "model/config_tree.h"
#include "platform/d3d11/faults.h"

#include <QGuiApplication>
#include <QSize>
#include <QWindow>

#include <cstdint>

namespace bench {

// The size of the display window that showed the most frames so far: the graph.
inline QSize busiest_display() {
    QSize size;
    uint64_t most = 0;
    for (QWindow* w : QGuiApplication::allWindows())
        if (const auto flushes = d3d11::testing::flushes_of(w).flushes; flushes > most) {
            most = flushes;
            size = w->size();
        }
    return size;
}

// The board API's channel mask of the system's enabled channels (channel A is key 1, bit 0).
inline uint32_t enabled_channel_mask(const SystemNode& system) {
    uint32_t mask = 0;
    for (const auto& [board_id, board] : system.boards)
        for (const auto& [key, channel] : board.channels)
            if (channel.enable && key >= 1 && key <= 32)
                mask |= 1u << uint32_t(key - 1);
    return mask;
}

} // namespace bench
