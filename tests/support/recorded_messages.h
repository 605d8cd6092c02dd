#pragma once
// Every message box shown while the recorder lives, answered with Ok and kept for the test to read.

#include <vector>

#include "platform/ui/dialogs.h"

namespace recorded_messages {

struct recorder {
    std::vector<ui::message_t> shown;
    recorder() {
        ui::set_answerer([this](const ui::message_t& m) {
            shown.push_back(m);
            return QMessageBox::Ok;
        });
    }
    ~recorder() { ui::set_answerer({}); }
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;
};

} // namespace recorded_messages
