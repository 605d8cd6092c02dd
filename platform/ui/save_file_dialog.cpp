// The save-file and open-file choosers, each through one seam.
#include "platform/ui/save_file_dialog.h"

#include <QFileDialog>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

// Empty until set_save_file_chooser() fills it; the reference lets that setter and
// save_file_name() share one object.
save_file_chooser_t& installed_save_file_chooser() {
    static save_file_chooser_t chooser;
    return chooser;
}

// A separate object of the same type, so a chooser installed for saving leaves opening unaffected.
save_file_chooser_t& installed_open_file_chooser() {
    static save_file_chooser_t chooser;
    return chooser;
}

// The installed chooser's answer, else "cancelled" under PELORIN_DIALOG_ANSWER=default, else
// the dialog's.
template <class Dialog>
QString ask_for_file(const save_file_chooser_t& chooser, Dialog dialog, QWidget* parent, const QString& caption,
                     const QString& folder, const QString& filter) {
    // The chooser is not told the parent widget, and its answer is returned as it stands.
    if (chooser)
        return chooser(save_file_request_t{caption, folder, filter});
    if (const char* mode = std::getenv("PELORIN_DIALOG_ANSWER"); mode && std::strcmp(mode, "default") == 0) {
        std::fprintf(stderr, "%s: cancelled\n", caption.toUtf8().constData());
        // QFileDialog also gives an empty string on cancel, so the two cases look alike to the
        // caller.
        return {};
    }
    // A call through a function pointer gets no default arguments, so the selected filter (null,
    // not asked for) and the options are spelled out.
    return dialog(parent, caption, folder, filter, nullptr, QFileDialog::Options());
}

} // namespace

QString save_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    return ask_for_file(installed_save_file_chooser(), &QFileDialog::getSaveFileName, parent, caption, folder, filter);
}

void set_save_file_chooser(save_file_chooser_t chooser) {
    installed_save_file_chooser() = std::move(chooser);
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    return ask_for_file(installed_open_file_chooser(), &QFileDialog::getOpenFileName, parent, caption, folder, filter);
}

// An empty chooser brings back the environment check and, after it, the dialog.
void set_open_file_chooser(save_file_chooser_t chooser) {
    installed_open_file_chooser() = std::move(chooser);
}

} // namespace ui
