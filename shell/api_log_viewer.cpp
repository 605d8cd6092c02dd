// The board API's call trace switch and the call-log viewer.
#include "shell/api_log_viewer.h"

#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"
#include "platform/os/small_file.h"
#include "platform/os/system.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <map>
#include <stdexcept>

namespace {

// Turns the board library's call trace on and off, and shows the resulting log in a searchable
// window. A switch goes first to the library, through one fixed board, and then to a registry
// value; the trace state is read back from the board, not from the registry. The viewer reads the
// log once, in its constructor, so later calls do not appear in an open window. Searching works on
// that loaded text, with the previous search's text and result deciding whether highlights are
// rebuilt or the selection just moves on.
constexpr const char* api_trace_registry_value = "EnableApiTrace";
constexpr const wchar_t* api_trace_registry_key = L"Software\\DedezuZuvo\\QVXApi";
constexpr int32_t registry_current_user = 4;

// The predefined roots by id; only the current user's has a store on this platform.
const std::map<int32_t, bool>& registry_roots() {
    static const std::map<int32_t, bool> roots = {{1, false}, {2, false}, {3, false}, {4, true},
                                                  {5, false}, {6, false}, {7, false}};
    return roots;
}

// Board 1 of system 1: the trace is the library's, set and read through that board.
qvx::board_handle_t api_trace_board() { return qvx::get_board_by_system_id(1, 1); }

// The registry value is written only after the board call has returned, so an exception from that
// call leaves the stored value as it was.
void set_api_trace(bool enable) {
    qvx::set_parameter(api_trace_board(), qvx::parameter_t{qvxapi::parameter::api_trace}, enable ? 1 : 0);
    set_api_trace_registry_value(enable);
}

} // namespace

std::filesystem::path api_log_file() { return os::log_folder() / "QVXApi.log"; }

void enable_api_trace() { set_api_trace(true); }

void disable_api_trace() { set_api_trace(false); }

// Any nonzero answer counts as on. The read names channel 1, while the switch is set without a
// channel.
bool api_trace_enabled() {
    return qvx::get_channel_parameter(api_trace_board(), qvx::channel_t{1},
                                      qvx::parameter_t{qvxapi::parameter::api_trace}) != 0;
}

void set_api_trace_registry_value(bool enable) {
    Registry_key(registry_current_user, api_trace_registry_key).set_dword(api_trace_registry_value, enable ? 1 : 0);
}

// Throws for a root or path it does not accept, before anything is written. Root 9 is not in the
// table and is an invalid root; root 1 is known but has no store, so it cannot be opened; root 4
// goes on to the path check.
void Registry_key::set_dword(const std::string& name, uint32_t value) const {
    const auto root = registry_roots().find(m_root);
    if (root == registry_roots().end())
        throw std::runtime_error("invalid registry key root");
    if (!root->second)
        throw std::runtime_error("unable to open registry key");
    // Key paths are plain ASCII; a character past it cannot name a key of this registry.
    std::string key;
    key.reserve(m_path.size());
    for (const wchar_t c : m_path) {
        // The range check also makes the narrowing to char below lossless.
        if (c < 0x20 || c > 0x7e || c == L'[' || c == L']')
            throw std::runtime_error("unable to open registry key");
        key += char(c);
    }
    os::set_registry_dword(key, name, value); // a value that cannot be written is not reported
}

ApiLogWidget::ApiLogWidget(QWidget* parent) : QWidget(parent) {
    const std::filesystem::path file = api_log_file();
    (void)std::filesystem::exists(file); // a status that cannot be queried raises filesystem_error

    m_next = new QPushButton(tr("Next"), this);
    m_previous = new QPushButton(tr("Previous"), this);
    m_text = new QTextEdit(this);
    m_search = new QLineEdit(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Search:"), this));
    row->addWidget(m_search);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    layout->addLayout(row);

    // Text that was read and a refusal each fill the pane; any other status leaves it empty.
    const os::small_file_t log = os::read_small_file(file, os::file_kind_t::log);
    if (log.read())
        m_text->setPlainText(QString::fromUtf8(log.text.data(), qsizetype(log.text.size())));
    else if (log.status == os::small_file_t::status_t::refused)
        m_text->setPlainText(tr("The log %1 is not shown: %2")
                                 .arg(QString::fromStdString(file.string()), QString::fromStdString(log.why)));
    m_text->setReadOnly(true);
    const QColor highlight = m_text->palette().color(QPalette::Highlight);
    m_text->setStyleSheet(
        QString::fromStdString(fmt::format("selection-color: white;selection-background-color: rgb({}, {}, {});",
                                           highlight.red(), highlight.green(), highlight.blue())));

    connect(m_next, &QPushButton::clicked, this, [this] { on_find_clicked(true); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { on_find_clicked(true); });
    connect(m_previous, &QPushButton::clicked, this, [this] { on_find_clicked(false); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });

    setWindowTitle(tr("QVXApi log"));
    // Closing the window deletes it, so it must be created with new, and a pointer kept to it
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);

    // The width is an estimate from the longest line and the height is 30 lines. With a longest
    // block of 120, an average character width of 7 and a line height of 16 without leading, the
    // window becomes 840 by 480.
    int longest = 0;
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length());
    const QFontMetrics metrics(m_text->document()->defaultFont());
    resize(longest * metrics.averageCharWidth(), 30 * (metrics.leading() + metrics.height()));
    show();
}

// Rebuilds the highlighting only when the search text has changed, then selects the next or
// previous match. Repeating the same search therefore only moves the selection.
void ApiLogWidget::on_find_clicked(bool is_next) {
    QTextDocument* document = m_text->document();
    const QString text = m_search->text();
    if (text != m_last_search) {
        m_last_search = text;
        // The previous search's highlighting is one step of the document's undo history.
        if (m_found)
            document->undo();
        m_found = false;
        if (!text.isEmpty()) {
            QTextCursor editing(document);
            // The edit block joins the format changes of all matches into one undo step, which the
            // single undo above relies on when the text changes.
            editing.beginEditBlock();
            QTextCharFormat red;
            red.setBackground(QBrush(Qt::red, Qt::SolidPattern));
            // Each search resumes at the end of the last match, so matches never overlap: "aa" in
            // "aaa" is marked once.
            for (QTextCursor match = document->find(text); !match.isNull(); match = document->find(text, match)) {
                match.mergeCharFormat(red);
                m_found = true;
            }
            editing.endEditBlock();
        }
    }
    if (!m_found) {
        // textCursor() returns a copy, so the cleared selection takes effect only once it is set
        // back.
        QTextCursor unselected = m_text->textCursor();
        unselected.clearSelection();
        m_text->setTextCursor(unselected);
        return;
    }
    const QTextCursor from = m_text->textCursor();
    // Forward search starts at the selection's end and backward search at its start, so the
    // current match is not found again. For "ab" in "ab ab" with 0 to 2 selected, Next selects 3
    // to 5, and Previous then returns to 0 to 2.
    m_text->setTextCursor(is_next ? document->find(text, from) : document->find(text, from, QTextDocument::FindBackward));
}

#include "moc_api_log_viewer.cpp"
