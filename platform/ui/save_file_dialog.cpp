// The save-file and open-file choosers, each through one seam.
#include "platform/ui/save_file_dialog.h"

#include <QFileDialog>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

save_file_chooser_t& installed_save_file_chooser() {
    static save_file_chooser_t chooser;
    return chooser;
}

save_file_chooser_t& installed_open_file_chooser() {
    static save_file_chooser_t chooser;
    return chooser;
}

bool answer_file_requests_as_cancelled(const QString& caption) {
    const char* mode = std::getenv("PELORIN_DIALOG_ANSWER");
    if (!mode || std::strcmp(mode, "default") != 0)
        return false;
    std::fprintf(stderr, "%s: cancelled\n", caption.toUtf8().constData());
    return true;
}

} // namespace

QString save_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    const save_file_request_t request{caption, folder, filter};
    if (installed_save_file_chooser())
        return installed_save_file_chooser()(request);
    if (answer_file_requests_as_cancelled(caption))
        return {};
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

void set_save_file_chooser(save_file_chooser_t chooser) {
    installed_save_file_chooser() = std::move(chooser);
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    const save_file_request_t request{caption, folder, filter};
    if (installed_open_file_chooser())
        return installed_open_file_chooser()(request);
    if (answer_file_requests_as_cancelled(caption))
        return {};
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

void set_open_file_chooser(save_file_chooser_t chooser) {
    installed_open_file_chooser() = std::move(chooser);
}

} // namespace ui
