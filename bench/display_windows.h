#pragma once
// What the window benchmarks read of the display windows and of the acquiring set-up: the graph
// (the display window that showed the most frames) and its data area on the screen, and the
// channel mask the board is given.

#include "model/config_tree.h"
#include "platform/d3d11/faults.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWindow>

#include <cstdint>
#include <vector>

namespace bench {

// The display window that showed the most frames so far: the graph (null before any).
inline QWindow* busiest_display_window() {
    QWindow* busiest = nullptr;
    uint64_t most = 0;
    for (QWindow* w : QGuiApplication::allWindows())
        if (const auto flushes = d3d11::testing::flushes_of(w).flushes; flushes > most) {
            most = flushes;
            busiest = w;
        }
    return busiest;
}

// Its size.
inline QSize busiest_display() {
    const QWindow* w = busiest_display_window();
    return w ? w->size() : QSize();
}

// The data area of the display window as the screen shows it: the inside of the box that frames
// the traces. Its sides are the outermost columns that a bright line crosses over more than half
// of the window, its top and bottom the ends of the longest bright run down its left side; the
// whole window when there is no such box.
inline QRect data_area_of(QWindow* w) {
    const QRect whole(QPoint(0, 0), w ? w->size() : QSize());
    if (!w || !w->screen())
        return whole;
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QImage shot = w->screen()
                            ->grabWindow(0, at.x(), at.y(), w->width(), w->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (shot.size() != w->size())
        return whole;
    const auto bright = [&](int x, int y) { return qGray(shot.pixel(x, y)) >= 120; };
    int left = -1, right = -1;
    for (int x = 0; x < shot.width(); ++x) {
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            count += bright(x, y);
        if (count * 2 > shot.height()) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    if (left < 0 || right - left < 16)
        return whole;
    int top = -1, bottom = -1;
    for (int y = 0, run_top = 0; y <= shot.height(); ++y) {
        if (y < shot.height() && bright(left, y) && bright(right, y))
            continue;
        if (y - run_top > bottom - top) {
            top = run_top;
            bottom = y - 1;
        }
        run_top = y + 1;
    }
    if (bottom - top < 16)
        return whole;
    return QRect(QPoint(left + 1, top + 1), QPoint(right - 1, bottom - 1));
}

// The board API's channel mask of the system's enabled channels (a channel's key is its bit:
// A is 1, B 2, C 4, ...).
inline uint32_t enabled_channel_mask(const SystemNode& system) {
    uint32_t mask = 0;
    for (const auto& [board_id, board] : system.boards)
        for (const auto& [key, channel] : board.channels)
            if (channel.enable && key > 0)
                mask |= uint32_t(key);
    return mask;
}

// The enabled channels' keys of board 1, ascending.
inline std::vector<int32_t> enabled_channel_keys(const SystemNode& system) {
    std::vector<int32_t> keys;
    if (const auto board = system.boards.find(1); board != system.boards.end())
        for (const auto& [key, channel] : board->second.channels)
            if (channel.enable)
                keys.push_back(key);
    return keys;
}

} // namespace bench
