#pragma once
// The configuration of a live window: the tree in force (the applied tree) and the defaults, the
// one answer to every page's Ok, Apply and Cancel, the configuration files (Save, Load, Load
// default, the stored file read at start-up and written at the exit) and the adaptation of the
// menus and display pages to the acquisition mode.
//
// The applied tree changes only in an apply (apply_shown). A page's Ok and Apply apply the tree
// the pages showed at the click, on the next turn of the event loop or before a start, whichever
// comes first. A file is read into a tree of its own and checked against the pages before
// anything is stopped, released or shown, so that a file that does not read or fit leaves the
// window as it was. What an apply sets off in the window's other
// roles (a system switch, a restart of the acquisition, cleared displays) it asks for through the
// calls it is given; a call left empty is a role the window does not have.

#include "config/configuration_pages.h"
#include "config/host_conf_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

class ConfigurationController : public QObject {
    Q_OBJECT

  public:
    // What the configuration asks of the window's other roles.
    struct calls_t {
        // Systems: the switch an apply makes first when the pages name another system (false: the
        // apply waits for the switch's second turn, or the switch failed); a tree read from a file
        // fitted to this computer's systems (raises when it does not fit); the window's
        // sync-device system released before a file without one is shown (true when none is held
        // or it went); and before the defaults are, let go of even when the board API refuses.
        std::function<bool(HostNode<Config_types>& shown)> switch_system;
        std::function<void(HostNode<Config_types>& tree)> fit_to_systems;
        std::function<bool()> release_sync_for_load;
        std::function<void()> drop_sync_system;
        // Acquisition: whether one runs, and its stop to start again with the applied tree.
        std::function<bool()> acquisition_running;
        std::function<void()> restart_acquisition;
        // Displays: what they hold belongs to another set-up (a new system or other units); the
        // cursor read-out lists other channels; the display side of a new applied tree.
        std::function<void()> invalidate_displays;
        std::function<void()> refresh_cursor_window;
        std::function<void(const HostNode<Config_types>& tree)> applied;
        // The menus of the acquisition mode: the sidebar's name of the FFT traces, and which of
        // the on-board FFT, GPU and CPU FFT actions show.
        std::function<void(const std::string& kind)> fft_kind;
        std::function<void(bool fft, bool gpu, bool cpufft)> show_mode_actions;
    };

    // `window` is the pages' parent and the dialogs'; the window id, the systems and the current
    // system are read when they are needed (they belong to the window and its systems).
    ConfigurationController(QWidget* window, const uint64_t& window_id, const systems_map_t& board_map,
                            const uint32_t& current_system_id, calls_t calls);
    ~ConfigurationController() override;

    // Builds the pages of every system of the board map (see ConfigurationPages); a page's
    // exception passes through. Then the defaults: the fresh pages' tree with the default display
    // layout of its system, shown.
    void build_pages(host_info_t host);
    // Every page of the window is heard by this controller at its click (the answer queued), and
    // each once however often this runs (again after pages were added).
    void connect_pages();
    // The pages' Ok, Apply and Cancel whose queued answer has not run yet are answered now, in the
    // order they came (their queued answers then find nothing left to do): an acquisition about
    // to start sends the tree the user last applied, every setting of it, even when the click on
    // Apply and the one on the start were handled in one turn of the event loop (and edits made
    // after the Apply stay out of it, for a Cancel to take back). False when an
    // answer waits for a system switch's second turn (the switch stops any acquisition anyway).
    // Never call it from within a page's slot: the answers must run after the page's slot.
    bool answer_pages_now();
    bool answers_due() const { return !m_due_answers.empty(); }
    void release_pages();

    // The stored "configuration.json" of the settings folder at start-up, fitted to the systems;
    // then the horizontal units are those of the tree the pages show for the current system.
    enum class stored_t { absent, shown, rejected };
    stored_t load_stored_configuration(const std::string& settings_folder);
    void take_units_of_shown();
    // The start-up box of a rejected stored configuration: why, and where the file was kept.
    void tell_stored_rejection() const;
    // What the window writes when it goes: the applied tree, unless the stored one was rejected;
    // an Ok or Apply clicked just before, whose answer never ran, is in it. Failures are only
    // logged; false then.
    bool save_on_exit();

    ConfigurationPages* pages() const { return m_pages.get(); }
    const std::unique_ptr<ConfigurationPages>& pages_holder() const { return m_pages; }
    const HostNode<Config_types>& applied() const { return m_config; }
    // The window's display reactions keep the graphs' views in the applied tree.
    HostNode<Config_types>& applied_tree() { return m_config; }
    const HostNode<Config_types>& default_configuration() const { return m_default_config; }
    const std::string& configuration_file() const { return m_configuration_file; }
    bool horizontal_units_samples() const { return m_horizontal_units_samples; }
    bool configuration_rejected() const { return m_configuration_rejected; }
    // The state under the window's member names.
    const bool& horizontal_units_samples_ref() const { return m_horizontal_units_samples; }
    const bool& configuration_rejected_ref() const { return m_configuration_rejected; }

    // Shows the tree in the pages, then applies it; a tree the pages refuse is logged and applies
    // nothing.
    void set_and_apply_config(HostNode<Config_types> config);
    // Writes the applied tree; a failure is told to the user and leaves the file as it was.
    bool save_configuration(const std::string& path);
    // Reads, fits, shows and applies a configuration file; a failure is told to the user and
    // changes nothing.
    bool load_configuration(const std::string& path);
    // File > Save, Load and Load default: the file dialogs and the question first.
    void save();
    void load();
    void load_default();

    // A new acquisition configuration: the display pages' two FFT-output boxes, the sidebar's FFT
    // name and the mode's actions and pages follow it; the display node the pages then show.
    DisplayNode<Config_types> onAcquireConfigChanged(const Acquisition_configuration& acq_config);
    // The actions and pages of the applied mode of the current system (time domain without one).
    void update_actions_for_mode();
    void update_actions_for_mode(Acquisition_mode mode);

  public slots:
    // Apply and Ok collect the tree from the pages and apply it when it differs from the applied
    // one; Cancel shows the applied tree again.
    void onConfigApply();
    void onConfigOk();
    void onConfigCancel();
    // A regrouping (Release on the systems page) applies only the systems page's part of the
    // pages, the grouping and the ticked system, with the applied rest (regrouped_configuration):
    // the other pages' unapplied edits stay shown there, neither applied nor stored.
    void onRegroupApply();

  signals:
    // The end of every apply that completed (also of one that found nothing new), not of the
    // first turn of a system switch.
    void configApplied();

  private slots:
    // A page's Ok or Apply: the tree the pages show as it is clicked, applied on the next turn
    // of the event loop (or by answer_pages_now); Cancel: the applied tree shown again then.
    void page_apply();
    void page_cancel();

  private:
    // A page's answer still to run: the tree to apply (none when it could not be collected), or
    // a Cancel.
    struct due_answer_t {
        bool cancel = false;
        std::optional<HostNode<Config_types>> shown;
    };
    void answer_due(due_answer_t answer);
    void answer_next_due();
    void answer(due_answer_t answer);
    // The turn of a regrouping's apply: its first, the second turn of its system switch, or none
    // (an apply takes every page).
    enum class regroup_turn_t { none, first, second };
    // Applies a tree the pages showed (onConfigApply collects it first).
    void apply_shown(HostNode<Config_types> fresh, regroup_turn_t regroup = regroup_turn_t::none);
    // The tree in force once the answers still due have run (a Cancel leaves it as it is).
    const HostNode<Config_types>& applied_after_due_answers() const;

    QWidget* m_window = nullptr;
    const uint64_t& m_window_id;
    const systems_map_t& m_board_map;
    const uint32_t& m_current_system_id;
    calls_t m_calls;

    std::unique_ptr<ConfigurationPages> m_pages;
    HostNode<Config_types> m_config;
    HostNode<Config_types> m_default_config; // what the fresh pages showed, with the default layout
    std::string m_configuration_file;
    bool m_horizontal_units_samples = true; // horizontal axes in samples and bins, not seconds and hertz
    bool m_configuration_rejected = false;
    std::deque<due_answer_t> m_due_answers;
    bool m_apply_waits_for_switch = false; // the last apply waits for the system switch's second turn
    regroup_turn_t m_regroup = regroup_turn_t::none;
};

// What the display pages' two FFT-output boxes ("Show FFT", "Show 2D FFT") offer in an
// acquisition mode, by whether the board has an on-board FFT module, whether the GPU processing
// is usable and whether the board delivers several outputs per channel (kind 49, which has no
// 2-D data). fft_kind is what the sidebar's FFT tab names the traces (empty in the time domain).
struct fft_output_boxes_t {
    QString text_1d, text_2d;
    QString tip_1d, tip_2d;
    bool enabled_1d = true, enabled_2d = true;
    bool uncheck_1d = false, uncheck_2d = false;
    std::string fft_kind;
};
fft_output_boxes_t fft_output_boxes(bool dsp_module, bool gpu_usable, Acquisition_mode mode, bool multiple_outputs);
