#pragma once
// The board API's call log: the switch of the library's call trace (a board parameter that
// turns the trace on in the running library, and the registry value EnableApiTrace that the
// library reads when it loads, so that the setting survives a restart), and a viewer window on
// the log file QVXApi.log in the log folder (os::log_folder), with a search.

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <string>

// The log file of the board API: QVXApi.log in the log folder (os::log_folder).
std::filesystem::path api_log_file();

// Sets the board API's trace parameter (board 1 of system 1, for the board as a whole), then the
// registry value; a refused parameter raises qvx::qvx_error naming "KorvelSetParameter" and leaves
// the registry as it was.
void enable_api_trace();
void disable_api_trace();
// Whether the trace is on: parameter api_trace of board 1 of system 1, read for channel A.
bool api_trace_enabled();
// Writes EnableApiTrace (1 or 0) under "Software\DedezuZuvo\QVXApi" of the current user.
void set_api_trace_registry_value(bool enable);

// A small writer of registry values. Root ids: 1 local machine, 2 current configuration, 3
// classes root, 4 current user, 5 users, 6 performance data, 7 dynamic data. This platform's
// registry (platform/os) holds the current user's values only: the other roots cannot be opened.
class Registry_key {
  public:
    Registry_key(int32_t root, std::wstring path) : m_root(root), m_path(std::move(path)) {}

    // Creates or opens the key and sets the value. An unknown root raises std::runtime_error
    // "invalid registry key root", a key that cannot be opened "unable to open registry key"; a
    // value that cannot be written is not reported.
    void set_dword(const std::string& name, uint32_t value) const;

  private:
    int32_t m_root;
    std::wstring m_path;
};

// A window on a snapshot of the log file, taken when it opens; it deletes itself when closed.
// A missing or unreadable file shows an empty text.
class ApiLogWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ApiLogWidget(QWidget* parent);

    QTextEdit* text_view() const { return m_text; }
    QLineEdit* search_field() const { return m_search; }
    QPushButton* next_button() const { return m_next; }
    QPushButton* previous_button() const { return m_previous; }

  public slots:
    // Highlights every match of the search field's text (when it changed since the last search)
    // and selects the next (or previous) one from the cursor; past the last match the selection
    // goes, and the following search starts from the document's start again.
    void on_find_clicked(bool is_next);

  private:
    QPushButton* m_next = nullptr;
    QPushButton* m_previous = nullptr;
    QTextEdit* m_text = nullptr;
    QLineEdit* m_search = nullptr;
    QString m_last_search;
    bool m_found = false;
};
