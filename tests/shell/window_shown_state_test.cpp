// What the assembled window shows is what is in force, reached as a user reaches it: the
// spectral-metrics dialog names the record it measures and shows its whole table without scroll
// bars; the heads-up display drops the last acquisition's mode once another mode is applied; a
// graph's value tool tip goes with the pointer; the display-engine dialog opens on the engine that
// draws; the CPU FFT length follows the record length applied from another page; Save Data
// refuses an empty name; a configuration file with a clock edge that has no name is refused with
// the file, the member and the reason.
#include "tests/shell/assembled_window.h"

#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "config/configuration_pages.h"
#include "display_manager/display_manager_hud_section.h"
#include "display_manager/fft_metrics_dialog.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "model/config_tree.h"
#include "records/save_records_widget.h"
#include "shell/settings_dialogs.h"
#include "shell/startup.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/json_checks.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>

#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace assembled_window;

// Configure > Acquire...: the records of a buffer typed in, and, when asked, a mode picked by
// its radio button; Ok, and the window applies it.
void shown_state_acquire_page(window_t& w, int records, std::optional<Acquisition_mode> mode = std::nullopt) {
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    if (mode)
        click(acquire->findChild<QRadioButton*>(*mode == Acquisition_mode::fpga_fft ? "fpgaFftRadioButton"
                                                                                    : "timeDomainRadioButton"));
    auto* field = acquire->findChild<QSpinBox*>("recordPerBufferSpinBox");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(records));
    ASSERT_EQ(field->value(), records);
    click(find_shown<QAbstractButton>(acquire, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        const auto& applied = w->applied_configuration().systems.at(1).acquire;
        return !acquire->isVisible() && applied.records_per_buffer == uint32_t(records) &&
               (!mode || applied.mode == *mode);
    }));
}

SpectrumInformation* shown_state_spectrum_dialog(window_t& w) {
    assembled_window::choose(*w, "Tools", "Spectrum information");
    auto* dialog = w->display_manager()->spectrum_information;
    EXPECT_TRUE(dialog && dialog->isVisible());
    return dialog;
}

// The metric table is shown whole: no scroll bar, the text box's viewport holds the document,
// and the box stands within its group, above the options.
void shown_state_expect_whole_table(SpectrumInformation& dialog) {
    dialog.wait_computed();
    QTextEdit* text = dialog.text_box();
    QWidget* data = text->parentWidget();
    QGroupBox* options = nullptr;
    for (auto* box : dialog.findChildren<QGroupBox*>())
        if (box->title() == "Options")
            options = box;
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(data->rect().contains(text->geometry()))
        << "the box " << text->geometry().height() << " high in a group " << data->height() << " high";
    EXPECT_TRUE(dialog.rect().contains(data->geometry()));
    EXPECT_LE(data->geometry().bottom(), options->geometry().top()) << "the table stands over the options";
    EXPECT_FALSE(text->verticalScrollBar()->isVisible());
    EXPECT_FALSE(text->horizontalScrollBar()->isVisible());
    const QSizeF document = text->document()->size();
    EXPECT_GE(text->viewport()->width(), std::ceil(text->document()->idealWidth()));
    EXPECT_GE(text->viewport()->height(), std::ceil(document.height()));
}

} // namespace

// Record 3 of 4 picked in the heads-up display before the dialog is opened: the dialog's Record
// box names record 3, the record it measures.
TEST(WindowShownState, TheSpectrumDialogNamesTheRecordPickedInTheHud) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-record");
    ASSERT_NO_FATAL_FAILURE(shown_state_acquire_page(w, 4));
    const auto frame = w.acquire_once();
    ASSERT_FALSE(frame.empty());
    QSpinBox* hud = w->display_manager()->hud_section()->recordIndexSpinBox();
    ASSERT_GE(hud->maximum(), 4);
    hud->setFocus();
    QTest::keyClick(hud, Qt::Key_Up);
    QTest::keyClick(hud, Qt::Key_Up);
    ASSERT_EQ(hud->value(), 3);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->display_manager()->selected_record_index() == 2; }));

    SpectrumInformation* dialog = shown_state_spectrum_dialog(w);
    ASSERT_NE(dialog, nullptr);
    dialog->wait_computed();
    EXPECT_EQ(dialog->record, 3);
    EXPECT_EQ(dialog->record_box()->value(), 3) << "the box names the record measured";
    EXPECT_TRUE(dialog->record_box()->isEnabled());
    keep_picture(dialog, "spectrum-information-record-3.png");

    // Another record picked in the open dialog goes to the heads-up display, and back.
    dialog->record_box()->setFocus();
    QTest::keyClick(dialog->record_box(), Qt::Key_Up);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return hud->value() == 4; }));
    EXPECT_EQ(dialog->record_box()->value(), 4);
    EXPECT_EQ(dialog->record, 4);
}

// The Data box holds the whole table, without scroll bars, in the time domain and with the
// on-board FFT.
TEST(WindowShownState, TheSpectrumTableShowsWholeWithoutScrollBars) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-table");
    for (const auto& [mode, name] : {std::pair{Acquisition_mode::time_domain, "time-domain"},
                                     std::pair{Acquisition_mode::fpga_fft, "on-board-fft"}}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(shown_state_acquire_page(w, 2, mode));
        ASSERT_FALSE(w.acquire_once().empty());
        SpectrumInformation* dialog = shown_state_spectrum_dialog(w);
        ASSERT_NE(dialog, nullptr);
        shown_state_expect_whole_table(*dialog);
        keep_picture(dialog, std::string("spectrum-information-") + name + ".png");
        dialog->close();
    }
}

// After an on-board FFT acquisition, the time domain applied while stopped: the heads-up
// display no longer names the on-board FFT nor its rate. An Apply that changes nothing the
// boards are programmed with leaves what the last acquisition reported.
TEST(WindowShownState, TheHudWhileStoppedBelongsToTheModeInForce) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-hud");
    Acquisition_manager_hud_section* hud = w->acquisition_manager()->hud_section();
    ASSERT_NE(hud, nullptr);
    ASSERT_NO_FATAL_FAILURE(shown_state_acquire_page(w, 2, Acquisition_mode::fpga_fft));
    ASSERT_FALSE(w.acquire_once().empty());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return hud->modeLineEdit()->text() == "FPGA"; }));
    ASSERT_FALSE(hud->recordLengthLineEdit()->text().isEmpty());

    // Records per buffer are no part of what the heads-up display tells.
    ASSERT_NO_FATAL_FAILURE(shown_state_acquire_page(w, 3));
    EXPECT_EQ(hud->modeLineEdit()->text(), "FPGA");
    EXPECT_FALSE(hud->recordLengthLineEdit()->text().isEmpty());

    ASSERT_NO_FATAL_FAILURE(shown_state_acquire_page(w, 3, Acquisition_mode::time_domain));
    ASSERT_EQ(w->applied_configuration().systems.at(1).acquire.mode, Acquisition_mode::time_domain);
    EXPECT_NE(hud->modeLineEdit()->text(), "FPGA");
    EXPECT_FALSE(hud->fftPerSecondLineEdit()->text().contains("FFT/s"))
        << hud->fftPerSecondLineEdit()->text().toStdString();
    EXPECT_TRUE(hud->recordLengthLineEdit()->text().isEmpty()) << "the on-board FFT's record length";
    EXPECT_FALSE(hud->temperatureLineEdit()->text().isEmpty()) << "the temperature stays";

    // The next acquisition tells the time domain's own.
    ASSERT_FALSE(w.acquire_once().empty());
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return hud->modeLineEdit()->text() == "TD"; }));
}

namespace {

// The label of a graph's value tool tip, when one is shown.
QLabel* shown_state_value_tip() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* label = qobject_cast<QLabel*>(top); label && label->isVisible() &&
                                                       label->windowFlags().testFlag(Qt::ToolTip))
            return label;
    return nullptr;
}

} // namespace

// The FFT graph's value tool tip shows when the pointer rests on the graph and goes when the
// pointer leaves it (here over the sidebar), also when the leave comes before the rest is over.
TEST(WindowShownState, TheFftGraphsValueTipGoesWhenThePointerLeaves) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-tip");
    // Configure > Display...: on the "FFT" tab "Show CPU FFT" ticked, Ok; an acquisition draws
    // its spectra.
    ASSERT_TRUE(show_cpu_fft(*w));
    ASSERT_FALSE(w.acquire_once().empty());
    Buffer_1d_graph_widget* graph = w->display_manager()->graph_1d(1);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return graph->isExposed() && graph->is_init(); }))
        << "the FFT graph is not on screen";
    QWidget* elsewhere = w->main_menu();
    ASSERT_TRUE(elsewhere && elsewhere->isVisible());
    const QPoint at(graph->width() / 2, graph->height() / 2);
    const auto pointer_onto_graph = [&] {
        QWindowSystemInterface::handleEnterEvent<QWindowSystemInterface::SynchronousDelivery>(graph, at, graph->mapToGlobal(at));
        QTest::mouseMove(graph, at + QPoint(3, 3));
        QTest::mouseMove(graph, at);
    };
    // The pointer crosses from the graph onto the sidebar, as the window system reports it.
    const auto pointer_onto_sidebar = [&] {
        const QPoint there(elsewhere->width() / 2, elsewhere->height() / 2);
        using sync = QWindowSystemInterface::SynchronousDelivery;
        QWindowSystemInterface::handleLeaveEvent<sync>(graph);
        QWindowSystemInterface::handleEnterEvent<sync>(elsewhere->window()->windowHandle(),
                                                       elsewhere->mapTo(elsewhere->window(), there),
                                                       elsewhere->mapToGlobal(there));
        QTest::mouseMove(elsewhere, there);
    };

    pointer_onto_graph();
    ASSERT_TRUE(shell_dialogs::wait_until([] { return shown_state_value_tip() != nullptr; }, 60000))
        << "no value tool tip on the FFT graph";
    const QString text = shown_state_value_tip()->text();
    EXPECT_TRUE(text.contains("Hz")) << text.toStdString();
    pointer_onto_sidebar();
    ASSERT_TRUE(shell_dialogs::wait_until([] { return shown_state_value_tip() == nullptr; }, 5000))
        << "the tool tip stays after the pointer left: " << text.toStdString();

    // Left before the rest was over: no tip comes after.
    pointer_onto_graph();
    pointer_onto_sidebar();
    QTest::qWait(1500); // a fixed wait on purpose: longer than the graph's rest, a tip would show in it
    EXPECT_EQ(shown_state_value_tip(), nullptr);
}

// With the default DisplayEngine.json (CUDA, device 0) on a computer without a CUDA device the
// CPU draws: Configure > Display Engine opens on "CPU" without "No device found", and Ok without a
// change warns of nothing. What Ok changes is measured against the file, as before: the file then
// names the CPU that draws, and the window is rebuilt on it.
TEST(WindowShownState, TheDisplayEngineDialogOpensOnTheEngineThatDraws) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-engine");
    const auto engine_file = w.scratch.engine_file();
    ASSERT_TRUE(write_display_engine_file(engine_file, {}));
    w.window.reset();
    w.window = std::make_unique<Orvane>(nullptr, w.scratch.settings);
    w->resize(1100, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get(), hang_bound::ms));
    ASSERT_EQ(w->display_backend(), rendererBackend::CUDA) << "the file asks for CUDA";
    Buffer_1d_graph_widget* graph = w->display_manager()->graph_1d(0);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return graph->is_init(); }));
    ASSERT_EQ(graph->getRendererBackend(), rendererBackend::CPU) << "this computer has a CUDA device";

    QString backend, device, information;
    bool device_index_enabled = true;
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        auto* d = static_cast<Display_engine_dialog*>(&dialog);
        backend = d->backends()->currentText();
        device = d->device_label()->text();
        information = d->information()->text();
        device_index_enabled = d->device()->isEnabled();
        keep_picture(&dialog, "display-engine-dialog.png");
        click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    const int code = shell_dialogs::exit_code_of([&] { assembled_window::choose(*w, "Configure", "Display Engine"); });
    EXPECT_EQ(backend, "CPU") << information.toStdString();
    EXPECT_NE(device, "No device found");
    EXPECT_FALSE(device_index_enabled);
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    EXPECT_EQ(code, restart_for_display_engine);
    EXPECT_EQ(shell_dialogs::jq_text(engine_file, ".preferred_backend"), "CPU");
    EXPECT_EQ(read_display_engine_file(std::filesystem::path(w.scratch.root) / "no-such-file.json",
                                       [](rendererBackend, uint32_t) { return true; })
                  .backend,
              rendererBackend::CUDA)
        << "without a file the window still asks for CUDA";
}

// The display engine in force: the one asked for, unless the display drew on another back end.
TEST(WindowShownState, TheDisplayEngineInForce) {
    const struct {
        const char* name;
        display_engine_choice_t asked;
        std::optional<rendererBackend> drawing;
        display_engine_choice_t expected;
    } rows[] = {
        {"no display to ask", {rendererBackend::CUDA, 2}, std::nullopt, {rendererBackend::CUDA, 2}},
        {"drawn as asked", {rendererBackend::OPENCL, 1}, rendererBackend::OPENCL, {rendererBackend::OPENCL, 1}},
        {"CUDA fell back to the CPU", {rendererBackend::CUDA, 0}, rendererBackend::CPU, {rendererBackend::CPU, 0}},
        {"OpenCL device 3 fell back", {rendererBackend::OPENCL, 3}, rendererBackend::CPU, {rendererBackend::CPU, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const display_engine_choice_t in_force = display_engine_in_force(row.asked, row.drawing);
        EXPECT_EQ(in_force.backend, row.expected.backend);
        EXPECT_EQ(in_force.device_index, row.expected.device_index);
    }
}

// A record length typed on the Acquire page (the field still being edited) and applied through
// the CPU FFT page's Apply: the CPU FFT's length follows it, in the tree in force and in the
// configuration.json the window writes when it goes.
TEST(WindowShownState, TheCpuFftLengthFollowsARecordLengthAppliedFromAnotherPage) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-cpufft");
    const auto before = w->applied_configuration().systems.at(1);
    ASSERT_EQ(before.acquire.record_length, 16384u);
    ASSERT_EQ(before.cpufft.length_samples, 16384u);
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    auto* cpufft = open_from_menu<QDialog>(*w, "Configure", "CPU FFT...", "Configure CPU FFT");
    ASSERT_NE(cpufft, nullptr);
    ASSERT_TRUE(acquire->isVisible());
    auto* length = acquire->findChild<QSpinBox*>("recordLengthSpinBox");
    ASSERT_NE(length, nullptr);
    length->setFocus();
    length->selectAll();
    QTest::keyClicks(length, "8192");
    ASSERT_EQ(length->value(), 8192);
    click(find_shown<QAbstractButton>(cpufft, "Apply"));
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return w->applied_configuration().systems.at(1).acquire.record_length == 8192u; }));
    const auto applied = w->applied_configuration().systems.at(1).cpufft;
    EXPECT_EQ(applied.length_samples, 8192u);
    EXPECT_EQ(applied.window_length_samples, 8192u);
    EXPECT_EQ(applied.padding_length_samples, 0u);
    EXPECT_EQ(w->applied_configuration(), w->configuration_pages()->pages().get_config()) << "the pages show it";

    const auto file = std::filesystem::path(w.scratch.settings.folder) / "configuration.json";
    acquire->close();
    cpufft->close();
    w.window.reset();
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto kept = [&](const std::string& filter) {
        return shell_dialogs::jq_text(file, "[.. | objects | select(has(\"cpufft\")) | " + filter + "] | tostring");
    };
    EXPECT_EQ(kept(".acquire.element.record_length"), "[8192]");
    EXPECT_EQ(kept(".cpufft.element.length_samples"), "[8192]");
    EXPECT_EQ(kept(".cpufft.element.window_length_samples"), "[8192]");
}

// File > Save Data with the name field emptied: the save window refuses it and stays open, and no
// file is written.
TEST(WindowShownState, SaveDataRefusesAnEmptyName) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-save");
    ASSERT_FALSE(w.acquire_once().empty());
    const auto folder = w.scratch.root / "saved";
    std::filesystem::create_directories(folder);
    assembled_window::choose(*w, "File", "Save Data");
    Save_records_widget* dialog = nullptr;
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        dialog = shown_window<Save_records_widget>();
        return dialog != nullptr;
    })) << "the save window did not open";
    type_into(dialog->form().nameLineEdit, "");
    type_into(dialog->form().pathLineEdit, QString::fromStdString(folder.string()));
    ASSERT_TRUE(dialog->form().nameLineEdit->text().isEmpty());
    click(dialog->form().savePushButton);
    EXPECT_EQ(w.boxes(), (std::vector<std::string>{"Save Records: The record name must not be empty."}));
    EXPECT_TRUE(dialog->isVisible());
    QTest::qWait(100); // a fixed wait on purpose: a save sent would have written its files within it
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    dialog->close();
}

// Configure > LoadConfig of a file whose clock edge has no name: refused, nothing changes, and the
// box names the file, the member and what is wrong, before the exception's own text.
TEST(WindowShownState, AClockEdgeWithoutANameIsRefusedWithTheFileAndTheMember) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-edge");
    const HostNode<Config_types> before = w->applied_configuration();
    HostNode<Config_types> tree = before;
    tree.systems.at(1).clock.edge = 7;
    const auto file = w.scratch.root / "edge-without-a-name.json";
    std::ofstream(file, std::ios::binary) << configuration_text(tree);
    ui::set_open_file_chooser([&](const ui::save_file_request_t&) { return QString::fromStdString(file.string()); });
    assembled_window::choose(*w, "Configure", "LoadConfig");
    ASSERT_EQ(w.messages.shown.size(), 1u);
    const QString text = w.messages.shown[0].text;
    EXPECT_EQ(w.messages.shown[0].title, "Load configuration");
    const QString words =
        QString::fromStdString(file.string()) + ": \"edge\" 7 names no clock edge (0 rising, 1 falling): ";
    EXPECT_TRUE(text.contains(words)) << text.toStdString();
    EXPECT_FALSE(text.endsWith(words)) << "the exception's own text follows";
    EXPECT_EQ(w->applied_configuration(), before);
    EXPECT_EQ(w->configuration_pages()->pages().get_config(), before);
}
