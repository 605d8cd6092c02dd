#pragma once
// Read-only views of a board: the board page (nine facts), the board properties dialog (a table
// of computer, application, board API and board facts) and the dialog of a system of several
// boards (one table per board, in tabs). Both dialogs take screenshots of themselves from their
// context menu.

#include "config/configuration_section_widget.h"
#include "model/board.h"

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <map>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QVBoxLayout;

class BoardConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    BoardConfWidget(const Board& input, QWidget* parent);

  private:
    void show_board_info();

    Board m_board;
};

// The link as a person reads it: "Gen" and the generation in its shortest form (3.0 -> "Gen3").
QString link_speed_text(double generation);

// A window showing a screenshot, with Save as and Copy; deleted when closed.
class ScreenshotWindow : public QWidget {
    Q_OBJECT

  public:
    explicit ScreenshotWindow(const QPixmap& pixmap);

    // Save as: asks for a name (empty: cancelled) and saves the picture; a name without ".png"
    // gets it. A failed save is reported through `report_failure`. True when a file was written.
    bool save_as();
    void copy() const;
    const QPixmap& pixmap() const { return m_pixmap; }

    // Injection points for tests: the save-file chooser (parent, caption, folder, filter) and
    // the failure report (parent, text).
    using save_chooser_t = QString (*)(QWidget*, const QString&, const QString&, const QString&);
    using failure_report_t = void (*)(QWidget*, const QString&);
    static save_chooser_t& save_chooser();
    static failure_report_t& report_failure();

  private:
    QPixmap m_pixmap;
};

// What both dialogs do after "Take Screenshot": 100 ms later, grab the dialog and open a
// screenshot window of it.
void take_screenshot_later(QWidget* dialog);

class BoardProperties : public QDialog {
    Q_OBJECT

  public:
    explicit BoardProperties(QWidget* parent = nullptr);

    // Fills the title and the table. The board API and driver versions are asked now; when a
    // call fails the row shows the error instead of leaving the dialog half filled.
    void set_board(const Board& board);
    void show_board(const Board& board);

    // The table (without the buttons), which the multi-board dialog shows in a tab.
    QGroupBox* container() const { return m_container; }
    // The value shown in the row of a name (tests read the table through it); empty when the
    // name is not a row.
    QString value(const QString& name) const;

  public slots:
    void show_context_menu(QPoint pos);

  private:
    QGroupBox* m_container = nullptr;
    std::map<QString, QLabel*> m_values;
};

class BoardPropertiesMultiBoard : public QDialog {
    Q_OBJECT

  public:
    explicit BoardPropertiesMultiBoard(int system_id);

    QTabWidget* tabs() const { return m_tabs; }

  public slots:
    void show_context_menu(QPoint pos);

  private:
    QTabWidget* m_tabs = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

// The facts of the running operating system: (product name, "major.minor.micro"). On Linux
// QOperatingSystemVersion knows no version; the kernel's product and version are used then.
std::pair<QString, QString> operating_system_facts();
