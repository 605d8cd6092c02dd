// What Load Data asks the user through: the file chooser and the busy dialog.
#include "shell/record_loading.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// Holds the chooser for the whole process, built on first use and empty until one is installed.
record_file_chooser_t& loading_chooser() {
    static record_file_chooser_t chooser;
    return chooser;
}

} // namespace

void set_record_file_chooser(record_file_chooser_t chooser) {
    loading_chooser() = std::move(chooser);
}

QString choose_record_file(QWidget* parent, const QString& caption, const QString& filter, const QString& folder) {
    // Calling an empty std::function throws, so it is tested first. An installed chooser is not
    // told the folder; only the standard dialog uses it.
    if (loading_chooser())
        return loading_chooser()(parent, caption, filter);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

Records_load_progress::Records_load_progress(QWidget* parent, const QString& text) : QDialog(parent) {
    setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text, this));
    auto* bar = new QProgressBar(this);
    // Equal bounds make Qt show a moving bar without a percentage.
    bar->setRange(0, 0); // busy
    layout->addWidget(bar);
}

void Records_load_progress::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject, and so hide, the dialog on Escape; other keys keep their default
    // handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
