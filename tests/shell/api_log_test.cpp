// The board API's call trace switch, the call-log viewer and the clearing of the log, on the
// emulated board API library (which traces into QVXApi.log in TMPDIR and reads EnableApiTrace
// from the registry file when it loads).
#include "shell/api_log_viewer.h"

#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"
#include "platform/os/library_loader.h"
#include "platform/os/system.h"
#include "platform/qvxapi/api_trace_test_api.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "tests/shell/board_tools_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"
#include "tests/support/queued_spy.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <sstream>

namespace {

using board_tools::messages_t;
using board_tools::wait_until;

// Reads the file in one go. A file that cannot be opened gives an empty string, not an error.
std::string log_text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing log counts as 0 bytes, so sizes can be compared before the first traced call has
// created the file.
uintmax_t log_size() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(api_log_file(), ec);
    return ec ? 0 : size;
}

// The registry file as text, as another program would read it.
std::string registry_text() { return log_text_of(os::registry_file()); }

// Draws the icon at the button's size and turns it into an image, because images can be compared
// pixel by pixel.
QImage log_icon_image(const QPushButton* button) { return button->icon().pixmap(button->size()).toImage(); }

// One reading of what the window shows about the trace: the menu action's text, the button's tip
// and whether its icon is in colour.
struct trace_shown_t {
    QString action;
    QString tip;
    bool coloured;
};

// Finds the button by the start of its tip, which is the same with the trace on and off. The last
// match wins, and the result is null if there is none.
const QPushButton* trace_button(Orvane& window) {
    const QPushButton* button = nullptr;
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->toolTip().startsWith("Logging"))
            button = b;
    return button;
}

// Without a button the image is null, with zero width and height, so loops over its pixels do
// nothing.
QImage trace_icon_image(Orvane& window) {
    const QPushButton* button = trace_button(window);
    return button ? log_icon_image(button) : QImage();
}

// Coloured means pixel for pixel the page picture drawn at 24 by 18, so an icon drawn at any other
// size counts as not coloured.
trace_shown_t trace_shown(Orvane& window) {
    const QPushButton* button = trace_button(window);
    const QImage coloured = QIcon(":/res/page.png").pixmap(QSize(24, 18)).toImage();
    return {window.form()->actionEnableQVXApiLog->text(), button ? button->toolTip() : QString(),
            button && log_icon_image(button) == coloured};
}

const QString on_tip = "Logging Enable.\nLogging Api calls will slow down the system. Use for debugging only.";

} // namespace

// Follows one switch on and one switch off through the places that must agree: the menu action,
// the button, the registry file, the call to the board and the log's growth.
TEST(ApiTrace, TogglingTwiceRestoresTheSwitchAndTheRegistry) {
    const auto temp = board_tools::own_temp_folder("toggle");
    EMULATE_BOARDS("56;29");
    messages_t messages;
    board_tools::window_t fixture("api-trace-toggle");
    Orvane& window = *fixture.window;

    auto shown = trace_shown(window);
    EXPECT_EQ(shown.action, "Start logging calls made to QVXApi.dll");
    EXPECT_EQ(shown.tip, "Logging Disabled.");
    EXPECT_FALSE(shown.coloured);
    // Without the picture the comparison behind coloured would be made against a null image and
    // prove nothing.
    ASSERT_TRUE(QFile::exists(":/res/page.png"));
    // Off: a white silhouette of the page, nothing but white and transparent pixels.
    const QImage off = trace_icon_image(window);
    // Counts the visible pixels, because an entirely transparent icon would pass the colour check
    // below without a single comparison.
    int white = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x) {
            const QColor c = off.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            // The rgb value leaves out the alpha, so half-transparent white pixels on the page's
            // edge pass as white.
            EXPECT_EQ(c.rgb(), QColor(Qt::white).rgb()) << x << "," << y;
            ++white;
        }
    EXPECT_GT(white, 20);

    // Taken just before the switch, so that calls made while the window was built do not count.
    const uint64_t sets_before = emulated_boards::board_call_count("KorvelSetParameter", 1, 1);
    window.form()->actionEnableQVXApiLog->trigger();
    shown = trace_shown(window);
    EXPECT_EQ(shown.action, "Stop logging calls made to QVXApi.dll");
    EXPECT_EQ(shown.tip, on_tip);
    EXPECT_TRUE(shown.coloured);
    // The section line and the value are searched as one text, which proves that the value stands
    // directly under its own key.
    EXPECT_NE(registry_text().find("[Software\\DedezuZuvo\\QVXApi]\nEnableApiTrace=1\n"), std::string::npos)
        << registry_text();
    // Set on board 1 of system 1, for the board as a whole.
    EXPECT_EQ(emulated_boards::board_call_count("KorvelSetParameter", 1, 1), sets_before + 1);
    // After the board itself come channel 0, the trace's parameter number and the new value, 1 for
    // on.
    const auto args = emulated_boards::board_last_call_args("KorvelSetParameter", 1, 1);
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[1].bits, 0u);
    EXPECT_EQ(args[2].bits, 0x10000090u);
    EXPECT_EQ(args[3].bits, 1u);
    // Switching the trace on board 1 is enough; the other board must not get a call of its own.
    EXPECT_EQ(emulated_boards::board_call_count("KorvelSetParameter", 2, 1), 0u);

    // While on, every call lands in the log; the test's own calls too.
    const uintmax_t on_size = log_size();
    (void)qvx::get_board_kind(qvx::get_board_by_system_id(1, 1));
    EXPECT_GT(log_size(), on_size);
    EXPECT_NE(log_text_of(api_log_file()).find("KorvelGetBoardKind("), std::string::npos);

    window.form()->actionEnableQVXApiLog->trigger();
    shown = trace_shown(window);
    EXPECT_EQ(shown.action, "Start logging calls made to QVXApi.dll");
    EXPECT_EQ(shown.tip, "Logging Disabled.");
    EXPECT_FALSE(shown.coloured);
    // Switching off writes a 0 and keeps the entry, so a library loaded later finds a definite
    // state.
    EXPECT_NE(registry_text().find("EnableApiTrace=0\n"), std::string::npos);
    // Measured after the switch, since the switching calls may themselves still have been traced.
    const uintmax_t off_size = log_size();
    (void)qvx::get_board_kind(qvx::get_board_by_system_id(1, 1));
    EXPECT_EQ(log_size(), off_size) << "off: the log stops growing";
    EXPECT_TRUE(messages.shown.empty());
    keep_files::keep(api_log_file());
    keep_files::keep(os::registry_file());
}

// Shows both directions: the registry decides the state of a library being loaded, and the
// window's switch decides what the registry says for the next load.
TEST(ApiTrace, TheLibraryStartsInTheRegistrysState) {
    board_tools::own_temp_folder("restart");
    // The registry says on before the library is loaded.
    const auto home = std::filesystem::path(std::getenv("TMPDIR")) / "home";
    // Moves the registry file into the test's own folder. This has to come before the value is
    // written, and the value before the boards are emulated, because the library reads it while
    // loading.
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ASSERT_TRUE(os::set_registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace", 1));
    EMULATE_BOARDS("56");
    const auto trace_param = qvx::parameter_t{qvxapi::parameter::api_trace};
    // Nothing has set the parameter yet, so a 1 here can only have come from the registry.
    EXPECT_EQ(qvx::get_channel_parameter(qvx::get_board_by_system_id(1, 1), qvx::channel_t{1}, trace_param), 1);
    EXPECT_GT(log_size(), 0u) << "traced from the first call";

    // A window reads the trace as the library has it.
    messages_t messages;
    // Nothing has been triggered in this window, so the text checked next shows that it asked the
    // library for the state.
    board_tools::window_t fixture("api-trace-restart");
    Orvane& window = *fixture.window;
    EXPECT_EQ(trace_shown(window).action, "Stop logging calls made to QVXApi.dll");
    window.form()->actionEnableQVXApiLog->trigger(); // off, and the registry with it
    // Reads the library directly, so the switch is checked apart from what the window shows.
    EXPECT_EQ(qvx::get_channel_parameter(qvx::get_board_by_system_id(1, 1), qvx::channel_t{1}, trace_param), 0);

    // A fresh copy of the library, loaded now, starts off: what the registry says after the switch.
    const auto library = std::filesystem::canonical("/proc/self/exe").parent_path() / "libQVXApi.so";
    // A copy under another name is needed: opening the library's own file again would only hand
    // back the instance already loaded, with its present state.
    const auto copy = std::filesystem::path(std::getenv("TMPDIR")) / "libQVXApi-restarted.so";
    std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing);
    // Loads the copy, reads its trace parameter and unloads it again, so that the next call starts
    // from the registry anew. A copy that cannot be loaded gives -1.
    const auto read_fresh = [&] {
        // RTLD_LOCAL keeps the copy's symbols out of the lookup for libraries loaded later, which
        // might otherwise bind to the copy.
        void* fresh = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(fresh, nullptr) << dlerror();
        if (!fresh)
            return -1;
        using get_board_t = HANDLE (*)(uint32_t, uint32_t);
        using get_parameter_t = RETURN_CODE (*)(HANDLE, uint8_t, uint32_t, int32_t*);
        // Both functions are looked up in the copy itself, because the qvx wrappers would ask the
        // library that is already in use.
        auto get_board = reinterpret_cast<get_board_t>(dlsym(fresh, "KorvelGetBoardBySystemID"));
        auto get_parameter = reinterpret_cast<get_parameter_t>(dlsym(fresh, "KorvelGetParameter"));
        // Starts at neither on nor off, so a call that leaves the value unwritten cannot pass for
        // either.
        int32_t value = -1;
        EXPECT_EQ(get_parameter(get_board(1, 1), 1, 0x10000090, &value), RETURN_CODE(512));
        dlclose(fresh);
        return int(value);
    };
    EXPECT_EQ(read_fresh(), 0);
    window.form()->actionEnableQVXApiLog->trigger(); // on again
    EXPECT_EQ(read_fresh(), 1) << "the state survives a restart of the library";
}

// With no board to switch, the command must leave no trace anywhere: not in the menu, the library
// or the registry, and without a message.
TEST(ApiTrace, SimulatedBoardSwitchesNothing) {
    board_tools::own_temp_folder("simulated");
    EMULATE_BOARDS("none");
    messages_t messages;
    board_tools::window_t fixture("api-trace-simulated");
    Orvane& window = *fixture.window;
    const auto before = trace_shown(window);
    window.form()->actionEnableQVXApiLog->trigger();
    EXPECT_EQ(trace_shown(window).action, before.action);
    // Counted over all boards and from the start, so building the window must not set a parameter
    // either.
    EXPECT_EQ(emulated_boards::call_count("KorvelSetParameter"), 0u);
    EXPECT_FALSE(os::registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace"));
    EXPECT_TRUE(messages.shown.empty());
}

TEST(ApiTrace, FailuresAreReportedAndTheSwitchStays) {
    board_tools::own_temp_folder("failures");
    EMULATE_BOARDS("56");
    messages_t messages;
    // Set before the window is built, so that its very first reading of the trace fails as well.
    emulated_boards::set_fault("KorvelGetParameter", 513);
    board_tools::window_t fixture("api-trace-failures");
    Orvane& window = *fixture.window;
    EXPECT_EQ(trace_shown(window).action, "Start logging calls made to QVXApi.dll") << "a failed read shows off";
    window.form()->actionEnableQVXApiLog->trigger();
    // The command reads the present state before it switches. When that reading fails it cannot
    // tell which way to go, so it reports the failed call and sets nothing.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.indexOf("KorvelGetParameter"), -1);
    EXPECT_EQ(emulated_boards::call_count("KorvelSetParameter") > 0, false);

    // The reading has to work again, or the second try would stop at the same place and never
    // reach the failing set.
    emulated_boards::set_fault("KorvelGetParameter", 0);
    emulated_boards::set_fault("KorvelSetParameter", 513);
    window.form()->actionEnableQVXApiLog->trigger();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_NE(messages.shown[1].text.indexOf("KorvelSetParameter"), -1);
    // The text follows the library's state, not the attempt: after the refused set it still offers
    // to start logging.
    EXPECT_EQ(trace_shown(window).action, "Start logging calls made to QVXApi.dll");
    EXPECT_FALSE(os::registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace"))
        << "the registry follows only a set parameter";
}

TEST(RegistryKey, RootsAndKeys) {
    board_tools::own_temp_folder("registry");
    setenv("XDG_CONFIG_HOME", (std::filesystem::path(std::getenv("TMPDIR")) / "config").c_str(), 1);
    // Tries to write a value under the key and returns the error's text, or an empty string when
    // the write went through.
    const auto message = [](int32_t root, std::wstring key) -> std::string {
        try {
            Registry_key(root, std::move(key)).set_dword("Value", 7);
            return "";
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    };
    // 0 and 8 are refused as roots. Root 1 is accepted as a number but its key cannot be opened,
    // which is why its message differs; root 4 is the one that works here.
    EXPECT_EQ(message(0, L"Software\\A"), "invalid registry key root");
    EXPECT_EQ(message(8, L"Software\\A"), "invalid registry key root");
    EXPECT_EQ(message(1, L"Software\\A"), "unable to open registry key");
    // The registry file puts each key's name in a line between square brackets, so a name holding
    // brackets itself is refused.
    EXPECT_EQ(message(4, L"Software\\[A]"), "unable to open registry key");
    EXPECT_EQ(message(4, L"Software\\A"), "");
    // Written through the wide-character class and read back through the os function, so both have
    // to mean the same key.
    EXPECT_EQ(os::registry_dword("Software\\A", "Value"), 7u);
    set_api_trace_registry_value(true);
    EXPECT_EQ(os::registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace"), 1u);
    // Off is stored as 0 and replaces the earlier 1.
    set_api_trace_registry_value(false);
    EXPECT_EQ(os::registry_dword("Software\\DedezuZuvo\\QVXApi", "EnableApiTrace"), 0u);
}

namespace {

// The view's character positions whose background is red.
std::vector<int> red_positions(QTextDocument* document) {
    // Goes through the blocks in order and through each block's fragments, the runs of text with
    // one format, so the positions come out ascending and can be compared with ranges joined in
    // the same order.
    std::vector<int> positions;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Colour and style are both checked, because a brush without a pattern paints nothing,
            // whatever colour it carries.
            if (fragment.charFormat().background().color() == QColor(Qt::red) &&
                fragment.charFormat().background().style() == Qt::SolidPattern)
                for (int i = 0; i < fragment.length(); ++i)
                    positions.push_back(fragment.position() + i);
        }
    return positions;
}

// The positions a match covers: from 4 with length 5 gives 4, 5, 6, 7, 8. A length of 0 gives
// none.
std::vector<int> range_of(int from, int length) {
    std::vector<int> r;
    for (int i = 0; i < length; ++i)
        r.push_back(from + i);
    return r;
}

} // namespace

TEST(ApiLogViewer, SearchHighlightsAndSteps) {
    const auto temp = board_tools::own_temp_folder("viewer");
    // Holds the searched word in three spellings, one to a line, with a line between the first two
    // that does not match.
    const std::string text = "one Error here\nnothing\nan ERROR there and a warning\nlast error\n";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the viewer reads it.
    std::ofstream(temp / "QVXApi.log") << text;
    QPointer<ApiLogWidget> viewer = new ApiLogWidget(nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), "QVXApi log");
    EXPECT_TRUE(viewer->text_view()->isReadOnly());
    EXPECT_EQ(viewer->text_view()->toPlainText().toStdString(), text);
    QTextDocument* document = viewer->text_view()->document();
    const QString plain = document->toPlainText();
    // These lookups respect case, so each finds its own spelling: the matches start at 4, 26 and
    // 57. Line breaks take one position each, so places in the plain text are also places in the
    // document.
    const int e1 = int(plain.indexOf("Error")), e2 = int(plain.indexOf("ERROR")), e3 = int(plain.indexOf("error"));
    const int w = int(plain.indexOf("warn"));

    // Gives the start of the selection, or -1 when nothing is selected.
    const auto selected = [&] {
        const QTextCursor c = viewer->text_view()->textCursor();
        return c.hasSelection() ? c.selectionStart() : -1;
    };
    viewer->search_field()->setText("error");
    viewer->next_button()->click();
    // Three matches of five characters: 4 to 8, 26 to 30 and 57 to 61. The highlighting marks them
    // together, while the selection visits them one by one.
    std::vector<int> expected = range_of(e1, 5);
    for (int p : range_of(e2, 5))
        expected.push_back(p);
    for (int p : range_of(e3, 5))
        expected.push_back(p);
    EXPECT_EQ(red_positions(document), expected) << "every case";
    EXPECT_EQ(selected(), e1);
    viewer->next_button()->click();
    EXPECT_EQ(selected(), e2);
    QTest::keyClick(viewer->search_field(), Qt::Key_Return); // Return is Next
    EXPECT_EQ(selected(), e3);
    viewer->next_button()->click();
    EXPECT_EQ(selected(), -1) << "past the last match the selection goes";
    viewer->next_button()->click();
    EXPECT_EQ(selected(), e1) << "and the next Next starts from the top";
    // One step on to the second match, so that Previous has somewhere to go back to.
    viewer->next_button()->click();
    viewer->previous_button()->click();
    EXPECT_EQ(selected(), e1);
    EXPECT_EQ(red_positions(document), expected) << "the same text only moves the selection";

    viewer->search_field()->setText("warn");
    viewer->next_button()->click();
    // The word warn starts at 44, so positions 44 to 47 are red and nothing is left of the fifteen
    // from before.
    EXPECT_EQ(red_positions(document), range_of(w, 4)) << "the old highlighting goes first";
    EXPECT_EQ(selected(), w);

    viewer->search_field()->setText("nowhere");
    viewer->next_button()->click();
    // A search that finds nothing also clears what the last one had marked.
    EXPECT_TRUE(red_positions(document).empty());
    viewer->search_field()->setText("warn");
    viewer->next_button()->click();
    EXPECT_EQ(red_positions(document), range_of(w, 4)) << "after a search without matches";

    viewer->search_field()->setText("");
    viewer->next_button()->click();
    // An empty text must not match at each position; it just removes the highlighting.
    EXPECT_TRUE(red_positions(document).empty());
    EXPECT_EQ(selected(), -1) << "an empty text selects nothing";
    EXPECT_EQ(viewer->text_view()->toPlainText().toStdString(), text) << "searching never changes the text";
    viewer->close();
    QApplication::processEvents();
}

TEST(ApiLogViewer, FindKeySizeAndIndependentWindows) {
    const auto temp = board_tools::own_temp_folder("viewer-size");
    // The line of 120 characters is the longest and sets the width; the short ones around it must
    // not.
    std::ofstream(temp / "QVXApi.log") << "short\n" << std::string(120, 'x') << "\nmid line\n";
    QPointer<ApiLogWidget> first = new ApiLogWidget(nullptr);
    QPointer<ApiLogWidget> second = new ApiLogWidget(nullptr);
    // Measured with the document's own font, since the expected sizes are multiples of that font's
    // character width and line height.
    const QFontMetrics metrics(first->text_view()->document()->defaultFont());
    EXPECT_EQ(first->width(), 121 * metrics.averageCharWidth()); // the block's length counts its separator
    // Room for 30 lines, although this log has only a few: the height does not follow the content.
    EXPECT_EQ(first->height(), 30 * (metrics.leading() + metrics.height()));

    first->activateWindow();
    // A widget reports focus only in the active window, so the focus checks below would fail if
    // the test went on too early.
    ASSERT_TRUE(QTest::qWaitForWindowActive(first.data(), hang_bound::ms));
    first->search_field()->setText("abc");
    // Takes the focus away from the search field first, so that the Find key has something to
    // change.
    first->text_view()->setFocus();
    QTest::keySequence(first.data(), QKeySequence::Find);
    EXPECT_TRUE(first->search_field()->hasFocus());
    // The old text comes up selected, so typing replaces it.
    EXPECT_EQ(first->search_field()->selectedText(), "abc");

    first->close();
    // The deletion comes some time after the close, so events have to run until the guarded
    // pointer turns null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, hang_bound::ms)) << "deleted when closed";
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    second->close();

    // No file: an empty view.
    std::filesystem::remove(temp / "QVXApi.log");
    // A plain pointer is enough here, as the widget is not used again once it has been closed.
    auto* empty = new ApiLogWidget(nullptr);
    EXPECT_TRUE(empty->text_view()->toPlainText().isEmpty());
    empty->close();
}

TEST(ApiLog, ViewCommandAndHudButtonOpenViewers) {
    board_tools::own_temp_folder("view");
    EMULATE_BOARDS("56");
    board_tools::window_t fixture("api-log-view");
    Orvane& window = *fixture.window;
    // Counts the visible viewers among the top-level windows; a closed one that is still waiting
    // for its deletion is left out.
    const auto viewers = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ApiLogWidget*>(w) && w->isVisible())
                ++n;
        return n;
    };
    window.form()->actionViewQVXApiLog->trigger();
    window.form()->actionViewQVXApiLog->trigger();
    EXPECT_EQ(viewers(), 2);
    // The lookup returns a pointer to const, while click changes the button. The cast is allowed
    // because the button itself was not created const.
    auto* button = const_cast<QPushButton*>(trace_button(window));
    ASSERT_NE(button, nullptr);
    button->click();
    // Clicking the button opens one more viewer, in addition to the two from the menu.
    EXPECT_EQ(viewers(), 3);
    // Closes the viewers here, so that none stays open for a later test in the same process.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ApiLogWidget*>(w))
            w->close();
}

TEST(ApiLog, ClearDuringAnAcquisitionStopsEmptiesAndRestarts) {
    const auto temp = board_tools::own_temp_folder("clear");
    EMULATE_BOARDS("56");
    messages_t messages;
    board_tools::window_t fixture("api-log-clear");
    Orvane& window = *fixture.window;
    window.show();
    // Twelve bytes with the line break, the size checked below while the stop is still
    // outstanding.
    std::ofstream(temp / "QVXApi.log") << "an old line\n";
    // Taken on this thread: the manager emits it on the acquisition thread.
    queued_spy stopped(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    QSignalSpy started(&window, &Orvane::acquisitionStart);

    // The starts made before the first stop after the command.
    bool pressed = false;
    // Stays -1 until a stop arrives after the command; only that first one is recorded.
    qsizetype starts_at_stop = -1;
    // With the window as context the function runs on the window's thread, although the signal
    // comes from the acquisition thread, so the two variables need no lock.
    QObject::connect(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped, &window, [&] {
        if (pressed && starts_at_stop < 0)
            starts_at_stop = started.count();
    });

    window.main_menu()->loop_button()->click();
    // The play icon comes with a ready buffer, so the loop is really acquiring when the command is
    // given.
    ASSERT_TRUE(wait_until([&] { return window.acquire_state_icon() == "play"; }));
    // Stops from earlier rounds of the loop must not be taken for the one that the command causes.
    pressed = true;
    // Between two acquisitions of the loop (the restart waits for the last picture) the manager
    // has nothing to stop and reports no stop: the stop is then the command's.
    const qsizetype starts_at_command = started.count();
    window.form()->actionClearQVXApiLog->trigger();
    EXPECT_TRUE(window.acquisition_running()) << "it waits for the stop";
    // The file must be untouched when the command returns, because it is emptied only after the
    // stop.
    EXPECT_EQ(std::filesystem::file_size(temp / "QVXApi.log"), 12u);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::file_size(temp / "QVXApi.log") == 0; }));
    EXPECT_GE(stopped.count(), 1);
    // Emptied, then started again at once: one start after the stop.
    EXPECT_EQ(started.count(), (starts_at_stop >= 0 ? starts_at_stop : starts_at_command) + 1) << "started again";
    EXPECT_EQ(emulated_boards::board_setting(1, 1, "parameter", 0x10000102), 1) << "the library let go of the file";
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text.toStdString();

    // Refused by the library: the warning, the file as it was, and the acquisition stays stopped.
    std::ofstream(temp / "QVXApi.log") << "kept\n";
    // The emulator's switch is looked up by name at run time. A code other than 0 makes the
    // library refuse to let go of the log, and 0 lifts this again.
    const auto refuse = reinterpret_cast<qvxemu_refuse_api_log_release_t>(
        emulated_boards::emulator_export("qvxemu_refuse_api_log_release"));
    ASSERT_NE(refuse, nullptr);
    refuse(513);
    window.form()->actionClearQVXApiLog->trigger();
    // The acquisition is running again, so the command has to wait for its stop first and the
    // warning arrives later.
    ASSERT_TRUE(wait_until([&] { return !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown[0].title, "Error clearing log");
    EXPECT_EQ(messages.shown[0].text, "Failed to clear QVXApi log file.\n Make sure to close other applications "
                                      "linking to QVXApi library.");
    EXPECT_EQ(messages.shown[0].kind, ui::message_kind::warning);
    EXPECT_EQ(log_text_of(temp / "QVXApi.log"), "kept\n");
    ASSERT_TRUE(wait_until([&] { return !window.acquisition_running(); }));
    // Counted once the acquisition has stopped, so a start during the wait below would show as a
    // higher number.
    const auto starts = started.count();
    QTest::qWait(150); // a fixed wait on purpose: no start may come within it
    EXPECT_FALSE(window.acquisition_running());
    EXPECT_EQ(started.count(), starts) << "not started again";

    // Idle and accepted: emptied, nothing started.
    refuse(0);
    window.form()->actionClearQVXApiLog->trigger();
    // Checked straight after the command without waiting: when idle there is no stop to wait for,
    // so the file is emptied within the call.
    EXPECT_EQ(std::filesystem::file_size(temp / "QVXApi.log"), 0u);
    EXPECT_EQ(started.count(), starts);
    // A missing file stays missing.
    std::filesystem::remove(temp / "QVXApi.log");
    window.form()->actionClearQVXApiLog->trigger();
    EXPECT_FALSE(std::filesystem::exists(temp / "QVXApi.log"));
    // Still the one warning from the refusal: neither the accepted clearing nor the missing file
    // reports anything.
    EXPECT_EQ(messages.shown.size(), 1u) << messages.shown.back().text.toStdString();
}
