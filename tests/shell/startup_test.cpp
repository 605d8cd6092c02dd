#include "shell/startup.h"

#include "model/board.h"
#include "platform/ui/dialogs.h"
#include "shell/settings_files.h"
#include "tests/support/emulated_boards.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLocale>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

// A home folder of the test's own, set before anything reads the settings paths.
std::filesystem::path startup_home(const std::string& name) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("pelorin-startup-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "Documents/DedezuZuvo/Pelorin");
    setenv("HOME", home.c_str(), 1);
    return home;
}

struct startup_messages_t {
    std::vector<std::string> titles;
    std::vector<std::string> texts;
};

std::shared_ptr<startup_messages_t> startup_answer_messages() {
    auto messages = std::make_shared<startup_messages_t>();
    ui::set_answerer([messages](const ui::message_t& m) {
        messages->titles.push_back(m.title.toStdString());
        messages->texts.push_back(m.text.toStdString());
        return QMessageBox::Ok;
    });
    return messages;
}

// A window that records when it was shown and deleted, and whether a translator was installed
// while it lived.
class startup_probe_window : public QMainWindow {
  public:
    explicit startup_probe_window(std::vector<std::string>* log, int number) : m_log(log), m_number(number) {}
    ~startup_probe_window() override { m_log->push_back("deleted " + std::to_string(m_number)); }

  protected:
    void showEvent(QShowEvent*) override { m_log->push_back("shown " + std::to_string(m_number)); }

  private:
    std::vector<std::string>* m_log;
    int m_number;
};

} // namespace

TEST(Startup, RestartCodesBuildNewWindowsInTheSameProcess) {
    EMULATE_BOARDS("56");
    startup_home("restart");
    QLocale::setDefault(QLocale(QLocale::English));
    auto messages = startup_answer_messages();
    std::vector<std::string> log;
    std::vector<int> codes = {65536, 65537, 7};
    int built = 0;
    const int result = run_startup(
        nullptr,
        [&] {
            ++built;
            return startup_window_t{std::make_unique<startup_probe_window>(&log, built), [] { return false; }};
        },
        [&](QMainWindow&) {
            const int code = codes.front();
            codes.erase(codes.begin());
            return code;
        });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(built, 3);
    const std::vector<std::string> expected = {"shown 1", "deleted 1", "shown 2", "deleted 2", "shown 3", "deleted 3"};
    EXPECT_EQ(log, expected);
    // The English translation ships beside the program: a newcomer sees no message.
    EXPECT_TRUE(messages->texts.empty()) << messages->texts.front();
    ui::set_answerer({});
}

// A window's icons leave their pixmaps in the pixmap cache under keys of their own that no later
// icon asks for: what a window left there goes with it when the next one is built (a thrown-away
// window's too), and the last window's pixmaps are there while it is up.
TEST(Startup, WhatAGoneWindowLeftInThePixmapCacheGoesWithIt) {
    EMULATE_BOARDS("56");
    startup_home("pixmaps");
    QLocale::setDefault(QLocale(QLocale::English));
    auto messages = startup_answer_messages();
    std::vector<std::string> log;
    std::vector<int> codes = {65537, 65536, 0};
    int built = 0;
    const auto left_by = [](int window) { return "left by window " + std::to_string(window); };
    const int result = run_startup(
        nullptr,
        [&] {
            ++built;
            // The second window is thrown away unshown (a refused stored configuration); it cached
            // a pixmap of its own as it was built.
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::red);
            QPixmapCache::insert(QString::fromStdString(left_by(built)), pixmap);
            const bool rejected = built == 2;
            return startup_window_t{std::make_unique<startup_probe_window>(&log, built),
                                    [rejected] { return rejected; }};
        },
        [&](QMainWindow&) {
            QPixmap found;
            std::string held;
            for (int window = 1; window <= built; ++window)
                if (QPixmapCache::find(QString::fromStdString(left_by(window)), &found))
                    held += (held.empty() ? "" : ", ") + left_by(window);
            log.push_back("window " + std::to_string(built) + " up, the cache holds: " + held);
            const int code = codes.front();
            codes.erase(codes.begin());
            return code;
        });
    EXPECT_EQ(result, 0);
    const std::vector<std::string> expected = {"shown 1",
                                               "window 1 up, the cache holds: left by window 1",
                                               "deleted 1",
                                               "deleted 2",
                                               "shown 3",
                                               "window 3 up, the cache holds: left by window 3",
                                               "deleted 3",
                                               "shown 4",
                                               "window 4 up, the cache holds: left by window 4",
                                               "deleted 4"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(messages->texts.empty()) << messages->texts.front();
    ui::set_answerer({});
}

TEST(Startup, ARejectedWindowIsNeverShown) {
    EMULATE_BOARDS("56");
    startup_home("rejected");
    QLocale::setDefault(QLocale(QLocale::English));
    auto messages = startup_answer_messages();
    std::vector<std::string> log;
    int built = 0;
    const int result = run_startup(
        nullptr,
        [&] {
            ++built;
            const bool rejected = built == 1;
            return startup_window_t{std::make_unique<startup_probe_window>(&log, built),
                                    [rejected] { return rejected; }};
        },
        [](QMainWindow&) { return 0; });
    EXPECT_EQ(result, 0);
    const std::vector<std::string> expected = {"deleted 1", "shown 2", "deleted 2"};
    EXPECT_EQ(log, expected);
    ui::set_answerer({});
}

// What a window hands over reaches the next window of a restart before it is shown, also past a
// rejected window in between; a window that ends the loop with another code hands nothing over.
TEST(Startup, WhatAWindowHandsOverReachesTheNextWindowOfARestartBeforeItShows) {
    EMULATE_BOARDS("56");
    startup_home("hand-over");
    QLocale::setDefault(QLocale(QLocale::English));
    auto messages = startup_answer_messages();
    std::vector<std::string> log;
    // Window 1 restarts, window 2 is rejected, window 3 ends the loop.
    const std::vector<int> codes = {65536, 0};
    int built = 0, turns = 0, asked = 0;
    const int result = run_startup(
        nullptr,
        [&] {
            const int number = ++built;
            startup_window_t made{std::make_unique<startup_probe_window>(&log, number),
                                  [number] { return number == 2; }};
            made.hand_over = [&log, &asked, number]() -> std::function<void(QMainWindow&)> {
                ++asked;
                return [&log, number](QMainWindow& next) {
                    log.push_back("took over from " + std::to_string(number) + (next.isVisible() ? " shown" : ""));
                };
            };
            return made;
        },
        [&](QMainWindow&) { return codes[size_t(turns++)]; });
    EXPECT_EQ(result, 0);
    const std::vector<std::string> expected = {"shown 1",          "deleted 1", "deleted 2",
                                               "took over from 1", "shown 3",   "deleted 3"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(asked, 1);
    ui::set_answerer({});
}

TEST(Startup, AnErrorEscapingTheWindowIsReportedAndNeverEndsWithZero) {
    EMULATE_BOARDS("56");
    startup_home("error");
    QLocale::setDefault(QLocale(QLocale::English));
    auto messages = startup_answer_messages();
    const int result = run_startup(
        nullptr, []() -> startup_window_t { throw std::runtime_error("This application does not support single port boards. Please use Pelorin version < 3."); },
        [](QMainWindow&) { return 3; });
    EXPECT_EQ(result, startup_failure_code);
    EXPECT_NE(result, 0);
    ASSERT_FALSE(messages->titles.empty());
    EXPECT_EQ(messages->titles.back(), "Run-Time error");
    EXPECT_EQ(messages->texts.back(),
              "This application does not support single port boards. Please use Pelorin version < 3.");
    ui::set_answerer({});
}

TEST(Startup, StoredLanguageBecomesTheDefaultLocale) {
    EMULATE_BOARDS("56");
    const auto home = startup_home("language");
    QLocale::setDefault(QLocale(QLocale::English));
    std::ofstream(home / "Documents/DedezuZuvo/Pelorin/language.json") << R"({"language": "Deutsch"})";
    auto messages = startup_answer_messages();
    QLocale::Language seen = QLocale::AnyLanguage;
    run_startup(
        nullptr,
        [&] {
            seen = QLocale().language();
            return startup_window_t{std::make_unique<QMainWindow>(), [] { return false; }};
        },
        [](QMainWindow&) { return 0; });
    EXPECT_EQ(seen, QLocale::German);
    // No German translation ships: the error box says so.
    ASSERT_FALSE(messages->texts.empty());
    EXPECT_EQ(messages->texts.front(), "Error while loading application translation file");
    EXPECT_EQ(messages->titles.front(), "Error");
    ui::set_answerer({});
}

// A system without any language set up (LANG=C) reads English, without an error box.
TEST(Startup, TheCLocaleLoadsTheEnglishTranslation) {
    EMULATE_BOARDS("56");
    startup_home("c-locale");
    QLocale::setDefault(QLocale::c());
    auto messages = startup_answer_messages();
    QString translated;
    run_startup(
        nullptr,
        [&] {
            translated = QCoreApplication::translate("QObject", "Run-Time error");
            return startup_window_t{std::make_unique<QMainWindow>(), [] { return false; }};
        },
        [](QMainWindow&) { return 0; });
    EXPECT_TRUE(messages->texts.empty()) << messages->texts.front();
    EXPECT_EQ(translated, "Run-Time error");
    QLocale::setDefault(QLocale(QLocale::English));
    ui::set_answerer({});
}

TEST(Startup, NoBoardsAsksForAKindToSimulate) {
    EMULATE_BOARDS("none");
    startup_home("simulate");
    QLocale::setDefault(QLocale(QLocale::English));
    auto messages = startup_answer_messages();
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "No boards found!");
        auto* kinds = dialog->findChild<QComboBox*>();
        ASSERT_NE(kinds, nullptr);
        for (int i = 0; i < kinds->count(); ++i)
            offered << kinds->itemText(i);
        dialog->accept();
    });
    uint32_t simulated = 0;
    const int result = run_startup(
        nullptr,
        [&] {
            simulated = static_cast<uint32_t>(simulated_board_type());
            return startup_window_t{std::make_unique<QMainWindow>(), [] { return false; }};
        },
        [](QMainWindow&) { return 5; });
    EXPECT_EQ(result, 5);
    EXPECT_EQ(simulated, 56u);
    ASSERT_EQ(offered.size(), 18);
    EXPECT_EQ(offered.front(), "QX56");
    EXPECT_EQ(offered.back(), "QX32");
    ui::set_answerer({});
}

TEST(Startup, LeavingTheSimulationDialogEndsWithMinusOne) {
    EMULATE_BOARDS("none");
    startup_home("simulate-exit");
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    bool built = false;
    const int result = run_startup(nullptr, [&] {
        built = true;
        return startup_window_t{std::make_unique<QMainWindow>(), [] { return false; }};
    });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(built);
}

// A session's end (SIGTERM) or Ctrl+C (SIGINT) while the board-choice dialog is up leaves it as
// its Exit does: the dialog closes, no window is built and the start-up ends with -1.
TEST(Startup, ASignalWhileNoBoardIsFoundEndsAsExitDoes) {
    EMULATE_BOARDS("none");
    startup_home("simulate-signal");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QPointer<QDialog> asked;
        QTimer::singleShot(0, [&] {
            asked = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(asked, nullptr);
            EXPECT_EQ(asked->windowTitle(), "No boards found!");
            ::raise(signal);
        });
        // Should the signal not reach the dialog, it is left by hand after a while.
        bool left_by_hand = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (asked) {
                left_by_hand = true;
                asked->reject();
            }
        });
        guard.start(10000);
        bool built = false;
        const int result = run_startup(nullptr, [&] {
            built = true;
            return startup_window_t{std::make_unique<QMainWindow>(), [] { return false; }};
        });
        EXPECT_FALSE(left_by_hand) << "the signal did not end the dialog";
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(built);
        EXPECT_TRUE(asked.isNull());
    }
}

TEST(GuardedDelivery, AnExceptionFromAnEventHandlerIsReportedAndCountsAsHandled) {
    auto messages = startup_answer_messages();
    bool handled = false;
    EXPECT_NO_THROW(handled = deliver_guarded([]() -> bool { throw std::runtime_error("the handler failed"); }));
    EXPECT_TRUE(handled);
    ASSERT_EQ(messages->texts.size(), 1u);
    EXPECT_EQ(messages->titles[0], "Run-Time error");
    EXPECT_EQ(messages->texts[0], "the handler failed");
    // A handler that returns is passed through untouched.
    EXPECT_FALSE(deliver_guarded([] { return false; }));
    EXPECT_EQ(messages->texts.size(), 1u);
    ui::set_answerer({});
}

// A session's end that arrives while the window is still being built is read by an event loop of
// the construction's own; the program still ends: the window is closed (its teardown runs) and the
// main loop never starts.
TEST(Startup, ASignalWhileTheWindowIsBuiltEndsTheProgram) {
    EMULATE_BOARDS("56");
    startup_home("signal-while-built");
    QLocale::setDefault(QLocale(QLocale::English));
    auto messages = startup_answer_messages();
    std::vector<std::string> log;
    bool looped = false;
    const int result = run_startup(
        nullptr,
        [&] {
            ::raise(SIGTERM);
            // An event loop of the construction's own, as a progress dialog or a wait for the
            // window to be exposed runs: the signal's byte is read here.
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return startup_window_t{std::make_unique<startup_probe_window>(&log, 1), [] { return false; }};
        },
        [&](QMainWindow&) {
            looped = true;
            return 0;
        });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(looped) << "the main loop would wait for a signal that was already read";
    ui::set_answerer({});
}
