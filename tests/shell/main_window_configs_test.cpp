// Configurations in the main window on the emulated board: what an Apply sets off while
// acquiring and while idle, the horizontal units, the adaptation to the acquisition mode, Cancel,
// and the configuration files (Save, Load, Load default) with their failures.
//
// The saved configuration is kept as "main-window-configuration.json" in the folder named by
// PELORIN_TEST_KEEP_FILES when it is set, so that it can be read with other tools.
#include "shell/main_window.h"

#include "board/gpu_bindings.h"
#include "config/clock_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/configuration_section_widget.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/gpu_conf_widget.h"
#include "config/page_tree.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/display_manager_widget.h"
#include "display_manager/dsp2d_display_conf_widget.h"
#include "model/buffer.h"
#include "model/notifier.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/save_file_dialog.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/hub_recorder.h"
#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"
#include "tests/support/queued_spy.h"
#include "tests/support/widget_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

// The shared window, with the pages and what they show at hand.
struct configs_window_t : assembled_window::live_window_t {
    using live_window_t::live_window_t;
    Orvane& operator*() const { return *window; }
    const HostPages& pages() const { return window->configuration_pages()->pages(); }
    HostNode<Config_types> shown() const { return pages().get_config(); }
};

using configs_answers_t = shell_dialogs::messages_t;

std::string configs_read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void configs_write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool configs_gpu_usable_here() {
    return RTQVX_CUDA() == 0 && RTQVX_GPU() == 0 && RTQVX_CUDA_OCT() == 0;
}

// A held frame, so that a test sees whether the displays were cleared.
void configs_hold_a_frame(Orvane& window) {
    window.display_manager()->held_frame.buffers = {std::make_shared<Buffer>(
        64, window.applied_configuration(), window.board_map().at(1).at(1), data_layout_t{})};
}

} // namespace

// The two FFT boxes by board, GPU and mode: every combination.
TEST(FftOutputBoxes, ByModuleGpuModeAndOutputs) {
    using M = Acquisition_mode;
    const QString both = "Select acquisition mode 'On-FPGA FFT' or 'QVX-GPU' to enable this option.";
    const QString fpga_only = "Select acquisition mode 'On-FPGA FFT' to enable this option.";
    const QString gpu_only = "Select acquisition mode 'QVX-GPU' to enable this option.";
    const QString none =
        "This option cannot be enabled because acquisition modes 'QVX-GPU' and 'On-FPGA FFT' are unavailable.";
    const QString to_gpu = "To show GPU FFT instead, select acquisition mode 'QVX-GPU'.";
    const QString to_fpga = "To show FPGA FFT instead, select acquisition mode 'On-FPGA FFT'.";
    const QString no_2d = "2D DSP data not supported for boards with multiple outputs per channel.";
    struct row_t {
        bool dsp, gpu;
        M mode;
        bool kind_49;
        QString kind; // L
        QString tip_1d, tip_2d;
        bool enabled_1d, enabled_2d;
        std::string fft_kind;
    };
    const std::vector<row_t> rows = {
        // time domain: both off, the table's text and tip
        {true, true, M::time_domain, false, "FPGA or GPU FFT", both, both, false, false, ""},
        {true, false, M::time_domain, false, "FPGA FFT", fpga_only, fpga_only, false, false, ""},
        {false, true, M::time_domain, false, "GPU FFT", gpu_only, gpu_only, false, false, ""},
        {false, false, M::time_domain, false, "FFT", none, none, false, false, ""},
        {true, true, M::time_domain, true, "FPGA or GPU FFT", both, no_2d, false, false, ""},
        {true, false, M::time_domain, true, "FPGA FFT", fpga_only, no_2d, false, false, ""},
        {false, true, M::time_domain, true, "GPU FFT", gpu_only, no_2d, false, false, ""},
        {false, false, M::time_domain, true, "FFT", none, no_2d, false, false, ""},
        // on-board FFT: on; the GPU's tip when it is usable, and it replaces the 2-D refusal
        {true, true, M::fpga_fft, false, "FPGA FFT", to_gpu, to_gpu, true, true, "FPGA FFT"},
        {true, false, M::fpga_fft, false, "FPGA FFT", "", "", true, true, "FPGA FFT"},
        {false, true, M::fpga_fft, false, "FPGA FFT", to_gpu, to_gpu, true, true, "FPGA FFT"},
        {false, false, M::fpga_fft, false, "FPGA FFT", "", "", true, true, "FPGA FFT"},
        {true, true, M::fpga_fft, true, "FPGA FFT", to_gpu, to_gpu, true, false, "FPGA FFT"},
        {true, false, M::fpga_fft, true, "FPGA FFT", "", no_2d, true, false, "FPGA FFT"},
        {false, true, M::fpga_fft, true, "FPGA FFT", to_gpu, to_gpu, true, false, "FPGA FFT"},
        {false, false, M::fpga_fft, true, "FPGA FFT", "", no_2d, true, false, "FPGA FFT"},
        // GPU: on; the on-board FFT's tip when the board has the module
        {true, true, M::gpu, false, "GPU FFT", to_fpga, to_fpga, true, true, "GPU FFT"},
        {true, false, M::gpu, false, "GPU FFT", to_fpga, to_fpga, true, true, "GPU FFT"},
        {false, true, M::gpu, false, "GPU FFT", "", "", true, true, "GPU FFT"},
        {false, false, M::gpu, false, "GPU FFT", "", "", true, true, "GPU FFT"},
        {true, true, M::gpu, true, "GPU FFT", to_fpga, to_fpga, true, false, "GPU FFT"},
        {true, false, M::gpu, true, "GPU FFT", to_fpga, to_fpga, true, false, "GPU FFT"},
        {false, true, M::gpu, true, "GPU FFT", "", no_2d, true, false, "GPU FFT"},
        {false, false, M::gpu, true, "GPU FFT", "", no_2d, true, false, "GPU FFT"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const row_t& r = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        const fft_output_boxes_t boxes = fft_output_boxes(r.dsp, r.gpu, r.mode, r.kind_49);
        EXPECT_EQ(boxes.text_1d, "Show " + r.kind);
        EXPECT_EQ(boxes.text_2d, "Show 2D " + r.kind);
        EXPECT_EQ(boxes.tip_1d, r.tip_1d);
        EXPECT_EQ(boxes.tip_2d, r.tip_2d);
        EXPECT_EQ(boxes.enabled_1d, r.enabled_1d);
        EXPECT_EQ(boxes.enabled_2d, r.enabled_2d);
        EXPECT_EQ(boxes.uncheck_1d, r.mode == M::time_domain);
        EXPECT_EQ(boxes.uncheck_2d, r.mode == M::time_domain || r.kind_49);
        EXPECT_EQ(boxes.fft_kind, r.fft_kind);
    }
}

// On a board with an on-board FFT: the boxes, actions and pages follow the applied mode, and the
// applied display node is what the pages show after the boxes were adjusted.
TEST(Configurations, AcquisitionModeAdaptsBoxesActionsAndPages) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-mode", true);
    Orvane& window = *w;
    Ui_Orvane& form = *window.form();
    QCheckBox* box_1d = w.pages().display.dsp1d->show_dsp_output_checkbox();
    QCheckBox* box_2d = w.pages().display.dsp2d->show_2d_fft_checkbox();
    const bool gpu = configs_gpu_usable_here();
    ASSERT_TRUE(window.board_map().at(1).at(1).fft_module_version) << "kind 56 has an on-board FFT module";
    ASSERT_TRUE(w.pages().systems.at(1).ffts.count(0));

    // The first apply of the constructor set the window up for the time domain.
    EXPECT_FALSE(box_1d->isEnabled());
    EXPECT_FALSE(box_2d->isEnabled());
    EXPECT_EQ(box_1d->text(), gpu ? "Show FPGA or GPU FFT" : "Show FPGA FFT");
    EXPECT_EQ(box_2d->text(), gpu ? "Show 2D FPGA or GPU FFT" : "Show 2D FPGA FFT");
    EXPECT_EQ(box_1d->toolTip(), box_2d->toolTip());
    EXPECT_FALSE(form.actionFFT->isVisible());
    EXPECT_FALSE(form.actionQVX_GPU->isVisible());
    EXPECT_TRUE(form.actionCPUFFT->isVisible());

    // Time domain to on-board FFT: the boxes are offered, nothing is checked by it.
    auto* cpufft = w.pages().systems.at(1).cpufft;
    cpufft->show();
    HostNode<Config_types> tree = window.applied_configuration();
    tree.systems.at(1).acquire.mode = Acquisition_mode::fpga_fft;
    window.set_and_apply_config(tree);
    ASSERT_EQ(window.applied_configuration().systems.at(1).acquire.mode, Acquisition_mode::fpga_fft);
    EXPECT_TRUE(box_1d->isEnabled());
    EXPECT_TRUE(box_2d->isEnabled());
    EXPECT_FALSE(box_1d->isChecked());
    EXPECT_EQ(box_1d->text(), "Show FPGA FFT");
    EXPECT_EQ(box_1d->toolTip(), gpu ? "To show GPU FFT instead, select acquisition mode 'QVX-GPU'." : "");
    EXPECT_TRUE(form.actionFFT->isVisible());
    EXPECT_FALSE(form.actionCPUFFT->isVisible());
    EXPECT_FALSE(cpufft->isVisible()) << "the CPU FFT page goes with its mode";

    // Back to the time domain with the FFT output asked for: the box is unchecked, and the applied
    // display node says so, as the pages do.
    box_1d->setChecked(true);
    tree = window.applied_configuration();
    tree.systems.at(1).acquire.mode = Acquisition_mode::time_domain;
    tree.display.dsp1d.show_dsp_output = true;
    window.set_and_apply_config(tree);
    EXPECT_FALSE(box_1d->isChecked());
    EXPECT_FALSE(box_1d->isEnabled());
    EXPECT_FALSE(window.applied_configuration().display.dsp1d.show_dsp_output);
    EXPECT_EQ(window.applied_configuration(), w.shown()) << "the pages and the applied tree agree";
    EXPECT_FALSE(form.actionFFT->isVisible());
    EXPECT_TRUE(form.actionCPUFFT->isVisible());
}

// While acquiring: an unchanged Apply leaves the acquisition alone; a changed one (the
// acquisition's settings or only the display's) stops it and restarts it with the new tree,
// though the loop button is not checked.
TEST(Configurations, ApplyWhileAcquiringRestartsOnlyOnAChange) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-apply", true);
    Orvane& window = *w;
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    QSignalSpy stops(&window, &Orvane::acquisitionStop);
    QSignalSpy applied(&window, &Orvane::configApplied);

    struct row_t {
        const char* name;
        std::function<void(HostNode<Config_types>&)> change;
        bool restarts;
    };
    const std::vector<row_t> rows = {
        {"unchanged", [](HostNode<Config_types>&) {}, false},
        {"record length",
         [](HostNode<Config_types>& t) { t.systems.at(1).acquire.record_length *= 2; }, true},
        {"display only",
         [](HostNode<Config_types>& t) { t.display.data.display_all_records = !t.display.data.display_all_records; },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        starts.clear();
        stops.clear();
        applied.clear();
        window.main_menu()->single_button()->click();
        ASSERT_EQ(starts.count(), 1);
        ASSERT_FALSE(window.main_menu()->loop_button()->isChecked());
        HostNode<Config_types> tree = window.applied_configuration();
        row.change(tree);
        window.set_and_apply_config(tree);
        EXPECT_EQ(applied.count(), 1) << "every apply ends with configApplied";
        EXPECT_EQ(stops.count(), row.restarts ? 1 : 0);
        EXPECT_EQ(window.restart_after_apply(), row.restarts);
        EXPECT_EQ(window.applied_configuration(), w.shown());
        if (row.restarts) {
            EXPECT_NE(starts.at(0).at(1).value<HostNode<Config_types>>(), window.applied_configuration())
                << "the running acquisition still has the old tree";
        }
        window.onAcquisitionStopped("stopped", RETURN_CODE(512));
        EXPECT_EQ(starts.count(), row.restarts ? 2 : 1);
        EXPECT_EQ(window.acquisition_running(), row.restarts);
        if (row.restarts) {
            EXPECT_EQ(starts.at(1).at(1).value<HostNode<Config_types>>(), window.applied_configuration())
                << "the restart carries the new tree";
            window.main_menu()->stop_button()->click();
            window.onAcquisitionStopped("stopped", RETURN_CODE(512));
        } else {
            // The unchanged apply left the acquisition running: it ends by the user's stop.
            EXPECT_FALSE(window.acquisition_running());
        }
        EXPECT_FALSE(window.restart_after_apply());
        ASSERT_FALSE(window.acquisition_running());
    }
}

// Internal and external clock: the horizontal units change, event 8 tells it, and the displays
// are cleared at once when idle, at the stop when acquiring.
TEST(Configurations, ClockSourceChangesTheUnitsAndClearsTheDisplays) {
    EMULATE_BOARDS("29"); // with an external clock (kind 56 has only the reference ones)
    configs_window_t w("configs-clock", true);
    Orvane& window = *w;
    DisplayManagerWidget* display = window.display_manager();
    hub_recorder units(notification_t::horizontal_units_changed, 0);
    ASSERT_EQ(window.applied_configuration().systems.at(1).clock.clock_type, qvx::clock_source_t::internal);
    ASSERT_FALSE(window.horizontal_units_samples());

    const auto apply_clock = [&](qvx::clock_source_t source) {
        HostNode<Config_types> tree = window.applied_configuration();
        tree.systems.at(1).clock.clock_type = source;
        window.set_and_apply_config(tree);
        ASSERT_EQ(window.applied_configuration().systems.at(1).clock.clock_type, source) << "the page took it";
    };

    // A source the board offers whose rate the configuration does not know.
    auto* types = control<QComboBox>(*w.pages().systems.at(1).clock, "clockTypeComboBox");
    std::optional<qvx::clock_source_t> external;
    for (int i = 0; i < types->count() && !external; ++i)
        if (types->itemData(i).isValid()) {
            const auto source = static_cast<qvx::clock_source_t>(types->itemData(i).toUInt());
            if (sidebar_sample_units(source))
                external = source;
        }
    ASSERT_TRUE(external) << "kind 29 offers an external clock";

    // Idle: cleared at once.
    configs_hold_a_frame(window);
    apply_clock(*external);
    EXPECT_TRUE(window.horizontal_units_samples());
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units.at<bool>(0));
    EXPECT_FALSE(display->has_frame());

    // An apply that keeps the units clears nothing (and still tells the units).
    configs_hold_a_frame(window);
    HostNode<Config_types> tree = window.applied_configuration();
    tree.display.data.display_all_records = !tree.display.data.display_all_records;
    window.set_and_apply_config(tree);
    EXPECT_TRUE(display->has_frame());
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units.at<bool>(1));

    // Acquiring: the displays are suspended and the frame goes at the stop.
    window.main_menu()->single_button()->click();
    configs_hold_a_frame(window);
    apply_clock(qvx::clock_source_t::internal);
    EXPECT_FALSE(window.horizontal_units_samples());
    ASSERT_EQ(units.size(), 3u);
    EXPECT_FALSE(units.at<bool>(2));
    EXPECT_TRUE(display->display_suspended);
    EXPECT_TRUE(window.clear_display_at_stop());
    EXPECT_TRUE(display->has_frame()) << "kept while the acquisition runs";
    window.main_menu()->stop_button()->click();
    window.onAcquisitionStopped("stopped", RETURN_CODE(512));
    EXPECT_FALSE(display->has_frame());
    EXPECT_FALSE(display->display_suspended);
    EXPECT_FALSE(window.clear_display_at_stop());
}

// Cancel shows the applied tree again in every page.
TEST(Configurations, CancelShowsTheAppliedTreeAgain) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-cancel", true);
    Orvane& window = *w;
    const HostNode<Config_types> applied = window.applied_configuration();
    HostNode<Config_types> edited = applied;
    edited.systems.at(1).acquire.record_length *= 2;
    edited.display.data.display_all_records = !edited.display.data.display_all_records;
    w.pages().set_config(edited);
    ASSERT_NE(w.shown(), applied);
    // Through a page's own Cancel (queued to the window).
    emit w.pages().systems.at(1).acquire->configCancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.shown() == applied; }, hang_bound::ms));
    EXPECT_EQ(w.shown(), applied);
    EXPECT_EQ(window.applied_configuration(), applied);
}

// Save, then Load: the loaded tree is the saved one; the file reads in jq and Python's json.
// Load default asks first; "No" changes nothing, "Yes" applies the defaults.
TEST(Configurations, SaveLoadAndLoadDefault) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-files", true);
    Orvane& window = *w;
    QSignalSpy applied(&window, &Orvane::configApplied);

    HostNode<Config_types> tree = window.applied_configuration();
    tree.systems.at(1).acquire.record_length *= 2;
    tree.display.data.display_all_records = !tree.display.data.display_all_records;
    window.set_and_apply_config(tree);
    const HostNode<Config_types> saved = window.applied_configuration();
    ASSERT_NE(saved, window.default_configuration());

    const auto file = keep_files::path_for("main-window-configuration.json", w.scratch.root);
    std::filesystem::remove(file);
    ui::set_save_file_chooser([&](const ui::save_file_request_t& r) {
        EXPECT_EQ(r.caption, "Save configuration");
        return QString::fromStdString(file.string());
    });
    window.form()->actionSave->trigger();
    ui::set_save_file_chooser({});
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(json_checks::python_view(file, json_checks::script()).status, 0);
    EXPECT_TRUE(json_checks::jq_finds(file, ".value0.systems"));
    EXPECT_EQ(shell_dialogs::jq_text(file, ".value0.system_config.element.system_id"), "1");

    {
        configs_answers_t no(QMessageBox::No);
        applied.clear();
        window.form()->actionLoadDefault->trigger();
        ASSERT_EQ(no.shown.size(), 1u);
        EXPECT_EQ(no.shown[0].title, "Load default configuration");
        EXPECT_EQ(no.shown[0].text,
                  "You are about to reset all configuration to the default values.\nDo you want to continue?");
        EXPECT_EQ(no.shown[0].default_button, QMessageBox::No);
        EXPECT_EQ(applied.count(), 0);
        EXPECT_EQ(window.applied_configuration(), saved);
        EXPECT_EQ(w.shown(), saved);
    }
    {
        configs_answers_t yes(QMessageBox::Yes);
        window.form()->actionLoadDefault->trigger();
        EXPECT_EQ(window.applied_configuration(), window.default_configuration());
        EXPECT_EQ(w.shown(), window.default_configuration());
    }

    ui::set_open_file_chooser([&](const ui::save_file_request_t& r) {
        EXPECT_EQ(r.caption, "Load configuration");
        return QString::fromStdString(file.string());
    });
    configs_answers_t none;
    window.form()->actionLoad->trigger();
    ui::set_open_file_chooser({});
    EXPECT_TRUE(none.shown.empty());
    EXPECT_EQ(window.applied_configuration(), saved);
    EXPECT_EQ(w.shown(), saved);

    // A cancelled choice does nothing.
    ui::set_save_file_chooser([](const ui::save_file_request_t&) { return QString(); });
    const auto before = configs_read_file(file);
    window.form()->actionSave->trigger();
    ui::set_save_file_chooser({});
    EXPECT_TRUE(none.shown.empty());
    EXPECT_EQ(configs_read_file(file), before);
}

// A Load that fails (the file does not open, does not read, or does not fit these boards) is
// told and changes nothing: not the applied tree, not the pages, not the running acquisition,
// not the file.
TEST(Configurations, AFailedLoadChangesNothing) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-bad-load", true);
    Orvane& window = *w;
    QSignalSpy stops(&window, &Orvane::acquisitionStop);
    QSignalSpy applied(&window, &Orvane::configApplied);
    window.main_menu()->single_button()->click();
    const HostNode<Config_types> before = window.applied_configuration();

    // A tree of two systems where this computer has one.
    HostNode<Config_types> two_systems = before;
    two_systems.systems[2] = two_systems.systems.at(1);
    const std::string good = configuration_text(before);
    struct row_t {
        const char* name;
        std::optional<std::string> text; // none: no file at all
        const char* title;
    };
    const std::vector<row_t> rows = {
        {"missing", std::nullopt, "Error opening file"},
        {"not JSON", std::string("{\"value0\": {"), "Load configuration"},
        {"cut short", good.substr(0, good.size() / 2), "Load configuration"},
        {"empty object", std::string("{}"), "Load configuration"},
        {"other boards", configuration_text(two_systems), "Load configuration"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = w.scratch.root / (std::string(row.name) + ".json");
        if (row.text)
            configs_write_file(file, *row.text);
        configs_answers_t told;
        stops.clear();
        applied.clear();
        EXPECT_FALSE(window.load_configuration(file.string()));
        ASSERT_EQ(told.shown.size(), 1u);
        EXPECT_EQ(told.shown[0].title, row.title);
        if (row.text) {
            // The box's text, then the file and what is wrong with it.
            EXPECT_TRUE(told.shown[0].text.startsWith(
                "Error while opening configuration file. Please make sure that configuration file is valid.\n\n" +
                QString::fromStdString(file.string()) + ": "))
                << told.shown[0].text.toStdString();
        } else {
            EXPECT_EQ(told.shown[0].text,
                      "Configuration file cannot be opened. Please make sure that no other process is using it.");
        }
        EXPECT_EQ(window.applied_configuration(), before);
        EXPECT_EQ(w.shown(), before);
        EXPECT_EQ(stops.count(), 0) << "the acquisition goes on";
        EXPECT_EQ(applied.count(), 0);
        EXPECT_TRUE(window.acquisition_running());
        if (row.text) {
            EXPECT_EQ(configs_read_file(file), *row.text);
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
    window.main_menu()->stop_button()->click();
    window.onAcquisitionStopped("stopped", RETURN_CODE(512));
    EXPECT_FALSE(window.acquisition_running());
}

// Save: a file that cannot be created and a write that fails are told apart, and neither
// leaves a broken file: an earlier file stays whole.
TEST(Configurations, SaveFailuresAreToldAndLeaveTheOldFile) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-bad-save", true);
    Orvane& window = *w;

    // The folder is a file.
    const auto not_a_folder = w.scratch.root / "plain-file";
    configs_write_file(not_a_folder, "x");
    {
        configs_answers_t told;
        EXPECT_FALSE(window.save_configuration((not_a_folder / "configuration.json").string()));
        ASSERT_EQ(told.shown.size(), 1u);
        EXPECT_EQ(told.shown[0].title, "Error opening file");
        EXPECT_EQ(told.shown[0].text, "File cannot be opened.");
    }

    // Writing fails part-way (a file-size limit far below the document's size).
    const auto file = w.scratch.root / "saved.json";
    const std::string old_text = "{\"old\": true}\n";
    configs_write_file(file, old_text);
    rlimit saved_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = true;
    {
        configs_answers_t told;
        saved = window.save_configuration(file.string());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved_limit), 0);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_EQ(told.shown.size(), 1u);
        EXPECT_EQ(told.shown[0].title, "Error saving file");
        EXPECT_EQ(told.shown[0].text,
                  "The configuration could not be written completely. The file was left as it was.");
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(configs_read_file(file), old_text);
    for (const auto& entry : std::filesystem::directory_iterator(w.scratch.root))
        EXPECT_EQ(entry.path().filename().string().find("saved.json."), std::string::npos)
            << "no temporary file is left: " << entry.path();

    // Without the limit the same save succeeds and the file reads back as the applied tree.
    configs_answers_t none;
    EXPECT_TRUE(window.save_configuration(file.string()));
    EXPECT_TRUE(none.shown.empty());
    EXPECT_EQ(configuration_from_text(configs_read_file(file)), window.applied_configuration());
}

// A benchmark waits for the running acquisition to end before its wizard opens.
TEST(Configurations, BenchmarksWaitForTheAcquisitionToStop) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-benchmark", false);
    Orvane& window = *w;
    window.show();
    window.main_menu()->loop_button()->click();
    (void)QTest::qWaitFor([&] { return window.acquire_state_icon() == "play"; }, hang_bound::ms);
    ASSERT_EQ(window.acquire_state_icon(), "play");
    bool shown = false;
    bool running_when_shown = true;
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        shown = true;
        running_when_shown = window.acquisition_running();
        dialog.reject();
    });
    window.form()->actionDiskBenchmark->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(running_when_shown) << "the acquisition had ended when the wizard opened";
    EXPECT_FALSE(window.acquisition_running());
}

// Through the real acquisition manager: a changed Apply while acquiring ends the running
// acquisition and the next one runs with the new tree; the window keeps acquiring.
TEST(Configurations, RealManagerRestartsWithTheAppliedTree) {
    EMULATE_BOARDS("56");
    configs_window_t w("configs-real", false);
    Orvane& window = *w;
    window.show();
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    // Taken on this thread: the manager emits it on the acquisition thread.
    queued_spy stopped(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    const auto wait_until = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, hang_bound::ms); };
    window.main_menu()->loop_button()->click();
    ASSERT_TRUE(wait_until([&] { return window.acquire_state_icon() == "play"; }));

    HostNode<Config_types> tree = window.applied_configuration();
    tree.systems.at(1).acquire.record_length *= 2;
    window.set_and_apply_config(tree);
    const HostNode<Config_types> applied = window.applied_configuration();
    ASSERT_EQ(applied.systems.at(1).acquire.record_length, tree.systems.at(1).acquire.record_length);
    ASSERT_TRUE(wait_until([&] {
        return !starts.isEmpty() && starts.back().at(1).value<HostNode<Config_types>>() == applied;
    })) << "a start with the applied tree";
    EXPECT_GE(stopped.count(), 1);
    EXPECT_TRUE(window.acquisition_running());
    EXPECT_TRUE(window.main_menu()->stop_button()->isEnabled());

    window.main_menu()->stop_button()->click();
    ASSERT_TRUE(wait_until([&] { return !window.acquisition_running(); }));
    EXPECT_EQ(window.acquire_state_icon(), "stop");
}
