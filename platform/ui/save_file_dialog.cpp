// The save-file chooser through one seam.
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

} // namespace

QString save_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    const save_file_request_t request{caption, folder, filter};
    if (installed_save_file_chooser())
        return installed_save_file_chooser()(request);
    if (const char* mode = std::getenv("PELORIN_DIALOG_ANSWER"); mode && std::strcmp(mode, "default") == 0) {
        std::fprintf(stderr, "%s: cancelled\n", caption.toUtf8().constData());
        return {};
    }
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

void set_save_file_chooser(save_file_chooser_t chooser) {
    installed_save_file_chooser() = std::move(chooser);
}

} // namespace ui
