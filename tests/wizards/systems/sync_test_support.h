#pragma once
// Shared by the tests of the sync connection wizard and the systems page's sync column: the
// emulated sync devices, the board API's cable switches, and an answerer of message boxes.

#include "config/custom_tree_widget.h"
#include "model/board.h"
#include "platform/os/library_loader.h"
#include "platform/qvxapi/sync_test_api.h"
#include "platform/qvxsync/qvxsync_emulator.h"
#include "platform/ui/dialogs.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_sync.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <QString>

#include <cstdlib>
#include <ostream>
#include <functional>
#include <vector>

// Texts read as texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace sync_support {

// One sync device, connected before the sync library is loaded.
inline void one_sync_device() {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
}

inline void* sync_export(const char* name) {
    return emulated_sync::sync_export(name);
}

// A drag of the board item from one tree of the systems page onto the other, as it ends: the
// drop (after the drag's entry, which a drop needs) and the source's end of the drag.
inline void drag_board(CustomTreeWidget* from, QTreeWidgetItem* item, CustomTreeWidget* to) {
    const auto payload = from->board_drag_payload(item);
    ASSERT_TRUE(payload.has_value());
    QMimeData mime;
    mime.setData(from->mime_type, *payload);
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to->viewport(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to->viewport(), &drop);
    from->finish_board_drag(item, drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction);
    QCoreApplication::processEvents(); // the trees' queued signals
}

// The board of the single-board system dropped from the systems tree onto the sync device.
inline void drop_board(CustomTreeWidget* systems, CustomTreeWidget* sync, uint32_t system_id) {
    QTreeWidgetItem* board = nullptr;
    for (int i = 0; i < systems->topLevelItemCount(); ++i)
        if (systems->topLevelItem(i)->text(0) == QStringLiteral("System %1").arg(system_id))
            board = systems->topLevelItem(i)->child(0);
    ASSERT_NE(board, nullptr) << "no system " << system_id;
    drag_board(systems, board, sync);
}

inline void plug_sync_devices(int64_t count) {
    const auto set = reinterpret_cast<qvxsync_set_device_count_t>(sync_export(qvxsync_set_device_count_name));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set(count), 0);
}

// The sync device's cables to the board of a system (board 1).
inline void set_cables(uint32_t system_id, bool clock, bool trigger) {
    const auto set = reinterpret_cast<qvxemu_set_sync_cable_t>(emulated_boards::emulator_export("qvxemu_set_sync_cable"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set(system_id, 1, clock, trigger), 0);
}

inline QString serial_of(uint32_t system_id) {
    return QString::fromStdString(Board(system_id, 1).serial_number);
}

// Every message box while it lives: kept, and answered by `answer` (Ok when it has none).
struct answered_boxes {
    std::vector<ui::message_t> shown;
    std::function<QMessageBox::StandardButton(const ui::message_t&)> answer;
    answered_boxes() {
        ui::set_answerer([this](const ui::message_t& m) {
            shown.push_back(m);
            return answer ? answer(m) : QMessageBox::Ok;
        });
    }
    ~answered_boxes() { ui::set_answerer({}); }
    answered_boxes(const answered_boxes&) = delete;
    answered_boxes& operator=(const answered_boxes&) = delete;
    std::vector<QString> texts() const {
        std::vector<QString> t;
        for (const auto& m : shown)
            t.push_back(m.text);
        return t;
    }
};

} // namespace sync_support
