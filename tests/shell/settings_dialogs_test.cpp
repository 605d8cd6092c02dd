// The language and display-engine dialogs: what they offer, what accepting them writes, and the
// exit code with which the window then asks to be built again.
#include "shell/settings_dialogs.h"

#include "display/display_log.h"
#include "shell/main_window_form.h"
#include "shell/startup.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace shell_dialogs;

// Checks the language and display-engine dialogs at two levels. Some tests build a dialog directly
// and read its widgets; others build a whole window on a scratch settings folder, register an
// answer with when_dialog_shows, run the window's slot or action and compare the code from
// exit_code_of: a restart code when the window asks to be rebuilt, slot_returned when it does not.
// The written files are then read back with jq_text or compared as raw text. The default locale,
// the translations folder, the logging level and the environment belong to the whole process, so a
// test that changes them affects the tests after it unless they are put back. The last test covers
// the release of the sync system before a restart.
std::string dialogs_read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps a settings file the test wrote under a name of the test's own.
void dialogs_keep(const std::filesystem::path& file, const std::string& name) {
    // Without a keep folder nothing is copied.
    if (const auto folder = keep_files::folder()) {
        // Passing an error code keeps a failed copy from throwing, so keeping the file does not
        // decide the test's result.
        std::error_code ec;
        std::filesystem::copy_file(file, *folder / name, std::filesystem::copy_options::overwrite_existing, ec);
    }
}

// Shows the dialog and keeps its picture.
void dialogs_keep_picture(QDialog& dialog, const std::string& name) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, hang_bound::ms));
    // The fallback folder is made in any case, before path_for settles where the picture goes,
    // because saving a picture does not create folders.
    const auto fallback =
        std::filesystem::temp_directory_path() / ("pelorin-dialog-pictures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(fallback);
    dialog.grab().save(QString::fromStdString(keep_files::path_for(name, fallback).string()), "PNG");
    dialog.hide();
}

// Clicks the real button instead of calling accept(), so the dialog's own wiring is tested too. A
// click on a disabled button does nothing in Qt.
void dialogs_press_ok(QDialog& dialog) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
}

// `files` comes before `window`, so the window is destroyed first, while its settings files are
// still held.
struct dialogs_window_t {
    scratch_t files;
    std::unique_ptr<Orvane> window;
};

// By default the window starts with the CPU as its back end. With std::nullopt there is no
// DisplayEngine.json and the window asks for CUDA, which makes choosing the CPU a change. The
// shared notifier is emptied first, so that nothing from an earlier window is left in it.
dialogs_window_t dialogs_window(const std::string& name,
                                std::optional<rendererBackend> backend = rendererBackend::CPU) {
    identity();
    notifier::instance().clear();
    dialogs_window_t w{scratch(name, backend), nullptr};
    w.window = std::make_unique<Orvane>(nullptr, w.files.settings);
    return w;
}

// A window whose language dialog lists the tests' translations, English the default language.
struct language_window_t {
    dialogs_window_t w;
    explicit language_window_t(const std::string& name, const QString& translations = test_languages())
        : w(dialogs_window(name)) {
        // Set after the window is built but before its dialog opens, which is when the list and
        // the preselected row are needed.
        set_translations_folder(translations);
        QLocale::setDefault(QLocale(QLocale::English));
    }
    // Accepting a language changes the locale of the whole process, so both settings are put back
    // even when an assertion ends the test early.
    ~language_window_t() {
        QLocale::setDefault(QLocale(QLocale::English));
        set_translations_folder({});
    }
    std::filesystem::path file() const { return w.files.language_file(); }
    // Runs the window's language slot, answering its dialog with `answer`; the loop's code.
    int run(std::function<void(QDialog&)> answer) {
        when_dialog_shows(std::move(answer));
        // The answer has to be registered before this line, since the slot comes back only after
        // its dialog has closed.
        return exit_code_of([this] { w.window->on_actionChangeLanguage_triggered(); });
    }
};

// Item 1 is German just in the tests' list of two translations; in the full table of languages it
// is row 2.
void dialogs_choose_german(QDialog& dialog) {
    auto* combo = dialog.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    dialogs_press_ok(dialog);
}

} // namespace

TEST(LanguageDialog, OnlyEnglishAndGermanGiveTwoItemsInTableOrder) {
    QLocale::setDefault(QLocale(QLocale::English));
    Language_dialog dialog(test_languages());
    auto* combo = dialog.languages();
    // Languages without a translation are left out and the rest keep the table's order, so German
    // moves from row 2 of the table to item 1 here.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), "English  (English)");
    EXPECT_EQ(combo->itemText(1).toStdString(), "Deutsch  (German)");
    // Each item carries its whole language entry as data, so the choice does not have to be looked
    // up again by its position.
    EXPECT_EQ(combo->itemData(1).value<Language_t>().native_name.toStdString(), "Deutsch");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    dialogs_keep_picture(dialog, "language-dialog.png");
}

TEST(LanguageDialog, ItemTextsNameTheLanguageAndForChineseTheScript) {
    struct row_t {
        size_t row;
        const char* text; // whole text, or its start when `script` is set
        const char* script;
    };
    // The Chinese rows are compared in parts: the start of the text, a word for the script and the
    // closing bracket. The exact wording of the script's name is left open.
    const row_t rows[] = {
        {0, "English  (English)", nullptr},        {1, "Français  (French)", nullptr},
        {2, "Deutsch  (German)", nullptr},         {3, "Español  (Spanish)", nullptr},
        {4, "Italiano  (Italian)", nullptr},       {5, "日本人  (Japanese)", nullptr},
        {6, "한국어  (Korean)", nullptr},          {7, "简体中文  (Chinese ", "Simplified"},
        {8, "繁體中文  (Chinese ", "Traditional"},
    };
    // Asserted before the loop, because the loop indexes the table with the row numbers listed
    // above.
    ASSERT_EQ(supported_languages().size(), std::size(rows));
    for (const auto& r : rows) {
        const std::string text = language_item_text(supported_languages()[r.row]).toStdString();
        if (!r.script) {
            EXPECT_EQ(text, r.text);
            continue;
        }
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(text.rfind(r.text, 0), 0u) << text;
        EXPECT_NE(text.find(r.script), std::string::npos) << text;
        EXPECT_EQ(text.back(), ')') << text;
    }
}

TEST(LanguageDialog, StartsOnTheLastRowOfTheDefaultLanguage) {
    struct case_t {
        const char* name;
        QLocale locale;
        int index;
    };
    // Both Chinese locales have the same language and differ in script and country, yet they must
    // land on rows 7 and 8. A language that is not offered falls back to row 0.
    const case_t cases[] = {
        {"German", QLocale(QLocale::German, QLocale::Germany), 2},
        {"Korean", QLocale(QLocale::Korean), 6},
        {"Simplified Chinese", QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China), 7},
        {"Traditional Chinese", QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan), 8},
        {"Dutch, not offered", QLocale(QLocale::Dutch), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(initial_language_index(supported_languages(), c.locale), c.index) << c.name;
    // An empty table also gives 0, although it has no row 0, so the result is no proof that a row
    // exists.
    EXPECT_EQ(initial_language_index({}, QLocale(QLocale::German)), 0);

    QLocale::setDefault(QLocale(QLocale::German));
    Language_dialog dialog(test_languages());
    // The index counts the items on offer: German is 1 in this dialog of two, against 2 in the
    // full table above.
    EXPECT_EQ(dialog.languages()->currentIndex(), 1);
    // Puts the process-wide locale back for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English));
}

TEST(LanguageDialog, OkWritesTheChoiceSetsTheLocaleAndRestarts) {
    EMULATE_BOARDS("56");
    language_window_t l("language-ok");
    messages_t messages;
    // Through the action, as the menu and its shortcut reach the slot.
    EXPECT_EQ(l.w.window->form()->actionChangeLanguage->shortcut().toString().toStdString(), "Ctrl+F10");
    when_dialog_shows(dialogs_choose_german);
    EXPECT_EQ(exit_code_of([&] { l.w.window->form()->actionChangeLanguage->trigger(); }), restart_for_language);
    EXPECT_EQ(jq_text(l.file(), ".language"), "Deutsch");
    // The new locale is in force before the window is built again; language_window_t puts English
    // back at the end.
    EXPECT_EQ(QLocale().language(), QLocale::German);
    EXPECT_TRUE(messages.shown.empty());
    dialogs_keep(l.file(), "language-dialog-language.json");
}

TEST(LanguageDialog, UnchangedOkStillWritesAndRestarts) {
    EMULATE_BOARDS("56");
    language_window_t l("language-unchanged");
    // Shows that the file read below was written by this dialog and not by building the window.
    ASSERT_FALSE(std::filesystem::exists(l.file()));
    // Unlike the display-engine dialog, this one does not compare the choice with the current
    // language: Ok stores it and restarts either way.
    EXPECT_EQ(l.run(dialogs_press_ok), restart_for_language);
    EXPECT_EQ(jq_text(l.file(), ".language"), "English");
}

// On the first run the settings folder may not exist yet: the dialog makes it.
TEST(LanguageDialog, WritesAlsoWhenTheSettingsFolderIsMissing) {
    EMULATE_BOARDS("56");
    language_window_t l("language-first-run");
    messages_t messages;
    // Removed after the window is built, so that accepting the dialog is what has to create the
    // folder again.
    std::filesystem::remove_all(l.w.files.settings.folder);
    EXPECT_EQ(l.run(dialogs_press_ok), restart_for_language);
    EXPECT_EQ(jq_text(l.file(), ".language"), "English");
    EXPECT_TRUE(messages.shown.empty());
}

TEST(LanguageDialog, CancelChangesNothing) {
    EMULATE_BOARDS("56");
    language_window_t l("language-cancel");
    EXPECT_EQ(l.run([](QDialog& dialog) {
        // German is selected before the dialog is rejected, so the missing file and the English
        // locale below show that a selection counts only once it is accepted.
        dialog.findChild<QComboBox*>()->setCurrentIndex(1);
        dialog.reject();
    }),
              slot_returned);
    EXPECT_FALSE(std::filesystem::exists(l.file()));
    EXPECT_EQ(QLocale().language(), QLocale::English);
}

// Without any translation the list is empty: Ok is off, and an accept all the same stores
// nothing (no empty name, no locale made of language 0) and does not restart.
TEST(LanguageDialog, AnEmptyListWritesNothingAndDoesNotRestart) {
    EMULATE_BOARDS("56");
    const auto empty =
        std::filesystem::temp_directory_path() / ("pelorin-no-translations-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    language_window_t l("language-empty", QString::fromStdString(empty.string()));
    // Both values start as the opposite of what is expected, so the test also fails if the dialog
    // never appears.
    bool ok_enabled = true;
    int items = -1;
    EXPECT_EQ(l.run([&](QDialog& dialog) {
        items = dialog.findChild<QComboBox*>()->count();
        ok_enabled = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
        // Goes past the disabled Ok button, so the slot itself has to notice that no language is
        // selected.
        dialog.accept();
    }),
              slot_returned);
    EXPECT_EQ(items, 0);
    EXPECT_FALSE(ok_enabled);
    EXPECT_FALSE(std::filesystem::exists(l.file()));
    EXPECT_EQ(QLocale().language(), QLocale::English);
    std::filesystem::remove_all(empty);
}

TEST(LanguageDialog, AFileThatCannotBeWrittenIsReportedAndNothingRestarts) {
    EMULATE_BOARDS("56");
    language_window_t l("language-unwritable");
    messages_t messages;
    // A folder where the file should be: it cannot be replaced.
    std::filesystem::create_directories(l.file());
    // German is chosen here, so a locale changed before the file was written would show up in the
    // check at the end of this test.
    EXPECT_EQ(l.run(dialogs_choose_german), slot_returned);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title.toStdString(), "Error opening file");
    EXPECT_EQ(messages.shown[0].text.toStdString(), "File cannot be opened.");
    EXPECT_EQ(messages.shown[0].parent, l.w.window.get());
    EXPECT_EQ(QLocale().language(), QLocale::English);
}

TEST(DisplayEngineDialog, ShowsTheEngineInformationTheBackEndsAndTheLevels) {
    // The engine's text separates its parts with semicolons, which the dialog turns into line
    // breaks: "CPU renderer;threads: 4" becomes two lines below the heading. The second argument
    // is the back end in use and its device index.
    Display_engine_dialog dialog("CPU renderer;threads: 4", {rendererBackend::CPU, 0});
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Display engine");
    EXPECT_EQ(dialog.information()->text().toStdString(), "Information:\n\nCPU renderer\nthreads: 4\n");
    auto* backends = dialog.backends();
    ASSERT_EQ(backends->count(), 3);
    EXPECT_EQ(backends->itemText(0).toStdString(), "CUDA");
    EXPECT_EQ(backends->itemText(1).toStdString(), "OPENCL");
    EXPECT_EQ(backends->itemText(2).toStdString(), "CPU");
    EXPECT_EQ(backends->currentIndex(), 2);
    // A CPU window opens with the index off and an empty black device text.
    EXPECT_FALSE(dialog.device()->isEnabled());
    EXPECT_TRUE(dialog.device_label()->text().isEmpty());
    EXPECT_EQ(dialog.device_label()->styleSheet().toStdString(), "color: black");
    auto* levels = dialog.logging_levels();
    ASSERT_EQ(levels->count(), 3);
    EXPECT_EQ(levels->itemText(0).toStdString(), "Error");
    EXPECT_EQ(levels->itemText(1).toStdString(), "Warning");
    EXPECT_EQ(levels->itemText(2).toStdString(), "Info");
    dialogs_keep_picture(dialog, "display-engine-dialog.png");
}

// There is no CUDA device on this computer.
TEST(DisplayEngineDialog, CudaWithoutADeviceReadsNoDeviceFoundInRedItalics) {
    // The text is empty both for a CUDA device that is missing and for the CPU, which has no
    // device to name. The dialog tells them apart by the back end: "No device found" for CUDA, an
    // empty label for the CPU.
    EXPECT_EQ(display_device_text(rendererBackend::CUDA, 0), "");
    EXPECT_EQ(display_device_text(rendererBackend::CPU, 0), "");
    Display_engine_dialog dialog("", {rendererBackend::CPU, 0});
    dialog.backends()->setCurrentIndex(0);
    EXPECT_TRUE(dialog.device()->isEnabled());
    EXPECT_EQ(dialog.device_label()->text().toStdString(), "No device found");
    EXPECT_EQ(dialog.device_label()->styleSheet().toStdString(), "font: italic; color: red");
    // Going back to the CPU has to undo the red italics as well as the text, since the same label
    // is reused.
    dialog.backends()->setCurrentIndex(2);
    EXPECT_FALSE(dialog.device()->isEnabled());
    EXPECT_TRUE(dialog.device_label()->text().isEmpty());
    EXPECT_EQ(dialog.device_label()->styleSheet().toStdString(), "color: black");
}

// PoCL's CPU device stands in for a GPU here: the dialog names it as the platform's vendor and
// the device's name.
TEST(DisplayEngineDialog, OpenclOnThePoclCpuDeviceNamesTheDevice) {
    // Undone by the guard below, whose deleter calls unsetenv with the name instead of freeing it.
    // That also happens when the assertion on the device's name ends the test early.
    setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 1);
    // The later tests of the suite build windows, whose display engine would find the device.
    const std::unique_ptr<const char, void (*)(const char*)> device_type("PELORIN_OPENCL_DEVICE_TYPE",
                                                                         [](const char* name) { unsetenv(name); });
    const std::string name = display_device_text(rendererBackend::OPENCL, 0);
    ASSERT_FALSE(name.empty()) << "no OpenCL CPU device (pocl-opencl-icd)";
    // Vendor and device are joined by a space, so a text without one would lack a part.
    EXPECT_NE(name.find(' '), std::string::npos) << name;
    // An index beyond the devices present gives an empty text, which the dialog below shows as "No
    // device found" once its spin box is set to 50.
    EXPECT_EQ(display_device_text(rendererBackend::OPENCL, 50), "");
    Display_engine_dialog dialog("", {rendererBackend::OPENCL, 0});
    EXPECT_TRUE(dialog.device()->isEnabled());
    EXPECT_EQ(dialog.device_label()->text().toStdString(), name);
    EXPECT_EQ(dialog.device_label()->styleSheet().toStdString(), "color: black");
    dialog.device()->setValue(50);
    EXPECT_EQ(dialog.device_label()->text().toStdString(), "No device found");
}

// The window asks for CUDA without a DisplayEngine.json; choosing the CPU is a change.
TEST(DisplayEngineDialog, AChangedBackEndWritesTheFileAndRestarts) {
    EMULATE_BOARDS("56");
    auto w = dialogs_window("engine-changed", std::nullopt);
    ASSERT_EQ(w.window->display_backend(), rendererBackend::CUDA);
    messages_t messages;
    std::string info;
    when_dialog_shows([&](QDialog& dialog) {
        // Read while the dialog is open, as its label is not available once the slot has finished.
        info = dialog.findChild<QLabel*>("displayEngineInformation")->text().toStdString();
        dialog.findChild<QComboBox*>("backendComboBox")->setCurrentIndex(2);
        dialogs_press_ok(dialog);
    });
    const int code = exit_code_of([&] { w.window->form()->actionConfigureDisplayEngine->trigger(); });
    EXPECT_EQ(code, restart_for_display_engine);
    EXPECT_EQ(info.rfind("Information:\n\n", 0), 0u) << info;
    // An engine that says nothing would leave just the heading and the line breaks, 15 characters
    // in all, so a longer text means that it described itself.
    EXPECT_GT(info.size(), std::string("Information:\n\n\n").size()) << "the time-domain graph's engine says nothing";
    EXPECT_EQ(jq_text(w.files.engine_file(), ".preferred_backend"), "CPU");
    EXPECT_EQ(jq_text(w.files.engine_file(), ".device_index"), "0");
    // keys_unsorted lists the keys in the order of the file, so this fixes the order in which they
    // are written; jq's plain keys would put device_index first.
    EXPECT_EQ(jq_text(w.files.engine_file(), "keys_unsorted | join(\",\")"), "preferred_backend,device_index");
    EXPECT_TRUE(messages.shown.empty());
    dialogs_keep(w.files.engine_file(), "display-engine-dialog-DisplayEngine.json");
}

TEST(DisplayEngineDialog, TheSameBackEndAndDeviceNeitherWriteNorRestart) {
    EMULATE_BOARDS("56");
    auto w = dialogs_window("engine-same");
    const std::string before = dialogs_read(w.files.engine_file());
    // Rewriting the same bytes would pass the comparison of contents, so the time of the last
    // write is compared too.
    const auto stamp = std::filesystem::last_write_time(w.files.engine_file());
    when_dialog_shows([](QDialog& dialog) { dialogs_press_ok(dialog); });
    EXPECT_EQ(exit_code_of([&] { w.window->on_actionConfigureDisplayEngine_triggered(); }), slot_returned);
    EXPECT_EQ(dialogs_read(w.files.engine_file()), before);
    EXPECT_EQ(std::filesystem::last_write_time(w.files.engine_file()), stamp);
}

TEST(DisplayEngineDialog, ADeviceThatCannotBeNamedIsRefused) {
    EMULATE_BOARDS("56");
    struct case_t {
        int index;
        const char* text;
    };
    const case_t cases[] = {{0, "No CUDA device with index 0 found."}, {1, "No CUDA device with index 1 found."}};
    // One window serves both cases, since a refusal neither restarts it nor changes its settings.
    auto w = dialogs_window("engine-unnamed");
    const std::string before = dialogs_read(w.files.engine_file());
    for (const auto& c : cases) {
        // Made anew for each case, so that the count of one box does not include the box of the
        // case before.
        messages_t messages;
        when_dialog_shows([&](QDialog& dialog) {
            dialog.findChild<QComboBox*>("backendComboBox")->setCurrentIndex(0);
            dialog.findChild<QSpinBox*>("deviceSpinBox")->setValue(c.index);
            dialogs_press_ok(dialog);
        });
        EXPECT_EQ(exit_code_of([&] { w.window->on_actionConfigureDisplayEngine_triggered(); }), slot_returned);
        ASSERT_EQ(messages.shown.size(), 1u) << c.index;
        EXPECT_EQ(messages.shown[0].title.toStdString(), "Invalid renderer");
        EXPECT_EQ(messages.shown[0].text.toStdString(), c.text);
        EXPECT_EQ(messages.shown[0].kind, ui::message_kind::warning);
    }
    // Compared after both refusals: a device that cannot be named must not reach the file, or the
    // next start would ask for it.
    EXPECT_EQ(dialogs_read(w.files.engine_file()), before);
}

TEST(DisplayEngineDialog, TheLoggingLevelAppliesAtOnceWithoutARestart) {
    EMULATE_BOARDS("56");
    auto w = dialogs_window("engine-logging");
    // The steps below prove a change only if the level starts at Error, the first item of the
    // list.
    ASSERT_EQ(get_logging_level(), loggingLevel::ERROR);
    when_dialog_shows([](QDialog& dialog) {
        dialog.findChild<QComboBox*>("loggingComboBox")->setCurrentIndex(2);
        dialogs_press_ok(dialog);
    });
    // The back end and device are left as they were, so the new level alone does not ask for a
    // restart.
    EXPECT_EQ(exit_code_of([&] { w.window->on_actionConfigureDisplayEngine_triggered(); }), slot_returned);
    EXPECT_EQ(get_logging_level(), loggingLevel::INFORMATION);
    const std::string registry = dialogs_read(w.files.root / ".config/DedezuZuvo/registry.ini");
    // The stored number is the same as the item's index: item 2, Info, is written as 2.
    EXPECT_NE(registry.find("KorvelDisplayLogLevel=2"), std::string::npos) << registry;
    // The next dialog starts on it.
    Display_engine_dialog again("", {rendererBackend::CPU, 0});
    EXPECT_EQ(again.logging_levels()->currentIndex(), 2);
    // A cancelled dialog leaves it.
    when_dialog_shows([](QDialog& dialog) {
        // Item 0 would be Error; the level checked below is still Information, so a selection is
        // applied on accepting and not while the dialog is open.
        dialog.findChild<QComboBox*>("loggingComboBox")->setCurrentIndex(0);
        dialog.reject();
    });
    EXPECT_EQ(exit_code_of([&] { w.window->on_actionConfigureDisplayEngine_triggered(); }), slot_returned);
    EXPECT_EQ(get_logging_level(), loggingLevel::INFORMATION);
}

// The registry's folder lies under a plain file: the level cannot be stored. That is reported,
// and the back end's change goes on.
TEST(DisplayEngineDialog, ALoggingLevelThatCannotBeStoredIsReportedAndTheProgramGoesOn) {
    EMULATE_BOARDS("56");
    auto w = dialogs_window("engine-registry", std::nullopt);
    // No folder can be created below a plain file, so a configuration path that runs through it
    // cannot be written.
    const auto blocker = w.files.root / "not-a-folder";
    std::ofstream(blocker) << "x";
    // Changed after the window is built, so the failure falls on the dialog's write and not on the
    // start of the window.
    setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1);
    messages_t messages;
    when_dialog_shows([](QDialog& dialog) {
        // One Ok carries both changes: a level that cannot be stored and a back end that can.
        // Exactly one box and the restart code show that the first failure does not hold up the
        // second change.
        dialog.findChild<QComboBox*>("loggingComboBox")->setCurrentIndex(1);
        dialog.findChild<QComboBox*>("backendComboBox")->setCurrentIndex(2);
        dialogs_press_ok(dialog);
    });
    EXPECT_EQ(exit_code_of([&] { w.window->on_actionConfigureDisplayEngine_triggered(); }), restart_for_display_engine);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title.toStdString(), "Error");
    EXPECT_NE(messages.shown[0].text.toStdString().find("unable to write registry key"), std::string::npos)
        << messages.shown[0].text.toStdString();
    EXPECT_EQ(jq_text(w.files.engine_file(), ".preferred_backend"), "CPU");
}

TEST(DisplayEngineDialog, WritesAlsoWhenTheSettingsFolderIsMissing) {
    EMULATE_BOARDS("56");
    auto w = dialogs_window("engine-first-run", std::nullopt);
    messages_t messages;
    // The window has already been built, so accepting the dialog has to make the folder again
    // before it can write the engine's file.
    std::filesystem::remove_all(w.files.settings.folder);
    when_dialog_shows([](QDialog& dialog) {
        dialog.findChild<QComboBox*>("backendComboBox")->setCurrentIndex(2);
        dialogs_press_ok(dialog);
    });
    EXPECT_EQ(exit_code_of([&] { w.window->on_actionConfigureDisplayEngine_triggered(); }), restart_for_display_engine);
    EXPECT_EQ(jq_text(w.files.engine_file(), ".preferred_backend"), "CPU");
    EXPECT_TRUE(messages.shown.empty());
}

TEST(SyncRelease, OnlyAWindowThatCreatedASyncSystemReleasesIt) {
    EMULATE_BOARDS("56");
    // The counts below are totals, so they mean something only if no release has been recorded
    // before.
    ASSERT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem"), 0u);
    // The first argument says whether the window created a sync system; with false the library is
    // not called, whatever the second argument is.
    release_sync_system_for_restart(false, 1);
    EXPECT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem"), 0u);
    release_sync_system_for_restart(true, 3);
    EXPECT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem"), 1u);
    const auto args = emulated_boards::last_call_args("KorvelReleaseQVXsyncSystem");
    ASSERT_EQ(args.size(), 1u);
    // The second argument reaches the library unchanged as its single argument. The calls use 1
    // and 3, so a value left from the first call would be noticed.
    EXPECT_EQ(args[0].bits, 3u);
}
