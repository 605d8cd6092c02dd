#pragma once
// The frame of the stream-to-memory wizard's configuring pages: the main window and the system
// the page was built for, rows of a label, a read-only value and a "..." button that opens a
// configuration section, and a line under them that says why figures are missing.
//
// The pages hold no configuration of their own: every figure is read afresh from the main
// window's applied configuration, and every change goes through the sections the buttons open.

#include "wizards/stream_to_memory/stream_figures.h"

#include <QWizardPage>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class StreamToMemoryMainWindow;

class StreamToMemoryPage : public QWizardPage {
    Q_OBJECT
  public:
    uint32_t system_id() const { return m_system_id; }

    // The widgets of a grid row; null where the row has none.
    QLabel* row_label(int row) const;
    QLineEdit* row_value(int row) const;
    QWidget* row_widget(int row) const;
    QPushButton* row_button(int row) const;
    // Why the page cannot show some figures (no such system, board 1 unreadable); hidden when
    // there is nothing to say.
    QLabel* problem_label() const { return m_problem; }

  protected:
    StreamToMemoryPage(uint32_t system_id, StreamToMemoryMainWindow* main_window, QWidget* parent);

    // A label in column 0, across the value's column too when asked.
    QLabel* add_label(int row, const QString& text, bool spans_value = false);
    // A read-only value field in column 1.
    QLineEdit* add_value(int row);
    void add_value_widget(int row, QWidget* widget);
    // A "..." button in column 2 that opens a section of the main window; what the section
    // throws is shown, not passed on.
    QPushButton* add_button(int row, std::function<void(StreamToMemoryMainWindow&)> open);
    void set_row_visible(int row, bool visible);
    void set_problem(const QString& text);

    // The page's figures from the main window's applied configuration; none, with the problem
    // line saying so, when it has no such system.
    std::optional<stream_figures_t> read_figures();
    // A critical box titled "Error" over the page; the page then refuses to go on.
    void refuse(const QString& text);
    // False, after the box, when the applied configuration acquires without end (or has no
    // such system).
    bool accepts_finite_acquisition();

    QVBoxLayout* page_layout() const { return m_layout; }
    StreamToMemoryMainWindow* main_window() const { return m_main_window; }

  private:
    struct row_widgets_t {
        QLabel* label = nullptr;
        QWidget* value = nullptr;
        QPushButton* button = nullptr;
    };

    uint32_t m_system_id;
    StreamToMemoryMainWindow* m_main_window;
    QVBoxLayout* m_layout;
    QGridLayout* m_grid;
    QLabel* m_problem;
    std::map<int, row_widgets_t> m_rows;
};
