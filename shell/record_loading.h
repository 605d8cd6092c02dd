#pragma once
// What Load Data asks the user through, besides message boxes: the file chooser (a test installs
// its own) and the busy dialog shown while the records are read, which Escape does not close.

#include <QDialog>
#include <QString>

#include <functional>

class QKeyEvent;

using record_file_chooser_t = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
// Installs the chooser Load Data uses; an empty one restores the standard open-file dialog.
void set_record_file_chooser(record_file_chooser_t chooser);
// The standard dialog opens in `folder`.
QString choose_record_file(QWidget* parent, const QString& caption, const QString& filter, const QString& folder = {});

// A busy indicator with a text; closing it (its title bar's button) hides it, Escape does not.
class Records_load_progress : public QDialog {
  public:
    Records_load_progress(QWidget* parent, const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};
