#pragma once
// The configuration pages of a live window: building every page of every board system in a fixed
// order, the page tree over them, the tree collected from freshly built pages (the defaults), the
// pages of sync-device systems added and removed later, and the stored configuration shown at
// start-up.
//
// The pages are only held here. Who answers their Ok, Apply and Cancel, and loads, saves and
// applies trees, is the window's configuration controller (shell/configuration_controller.h):
// that is the one place where a tree the pages show becomes the applied one.

#include "config/host_conf_widget.h"
#include "config/page_tree.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BoardPropertiesMultiBoard;
class ChannelsConfWidget;
class InputChannelConfWidget;
class QWidget;

class ConfigurationPages {
  public:
    // Builds, with `window` as the parent of every page: for each system (ascending id) the clock,
    // CPU FFT, GPU, acquire, trigger and AUX I/O pages, the on-board FFT page when the system's
    // first board has a usable FFT datapath (stored under the key 0), and for each board its
    // information page and one page per input channel (the channel pages are shown in the
    // channels page's tabs); a multi-board properties dialog for a system of two boards or more;
    // then once the host, systems, channels and display pages. The first system is selected.
    // The defaults are what the fresh pages show. A page's exception (a failing board API call)
    // passes through; a board kind without a generation raises std::runtime_error "This
    // application does not support single port boards. Please use Pelorin version < 3.".
    ConfigurationPages(systems_map_t systems, QWidget* window, uint64_t window_id, host_info_t host);
    ~ConfigurationPages();
    ConfigurationPages(const ConfigurationPages&) = delete;
    ConfigurationPages& operator=(const ConfigurationPages&) = delete;

    const HostPages& pages() const { return m_pages; }
    ChannelsConfWidget* channels_page() const;
    BoardPropertiesMultiBoard* multi_board_properties(uint32_t system_id) const;
    const HostNode<Config_types>& defaults() const { return m_defaults; }
    uint32_t selected_system() const { return m_selected; }

    // Hands the channels page the input-channel pages of the system, board by board in ascending
    // id and within a board in ascending channel id, and tells the display pages (event 18), which
    // fit their channel lists to it. An id without pages changes nothing.
    void select_system(uint32_t system_id);

    // The stored configuration at start-up: a file that does not open leaves the defaults (false
    // is returned only for a refused file). A file that does not read, or whose tree the pages
    // refuse, is moved aside to "<name>.rejected", or, when a file of that name was kept at an
    // earlier start, to "<name>.rejected.2", ".3" and so on (kept for the user, never read again,
    // never replaced); the pages keep what they showed and stored_configuration_rejected() turns
    // true.
    // `fit`, when given, fits the read tree to the present systems first (it may raise, which
    // refuses the file).
    bool load_stored(const std::filesystem::path& file,
                     const std::function<void(HostNode<Config_types>&)>& fit = {});
    bool stored_configuration_rejected() const { return m_rejected; }
    // Why the stored file was refused and where it was kept.
    struct stored_rejection_t {
        enum class kind_t { not_json, unreadable, unfit };
        kind_t kind = kind_t::unfit;
        // The file and what is wrong with it: "<file>: \"trig_mode\" must be ...: <the reader's
        // text>", or for a tree that does not fit, the fit's reason.
        std::string reason;
        std::filesystem::path kept; // empty when it could not be kept (it was removed)
    };
    const std::optional<stored_rejection_t>& stored_rejection() const { return m_rejection; }

    // A sync-device system's pages (the system's own pages and its boards', built as the
    // constructor builds them, with the trigger domain of a sync system); and their removal, with
    // the system's multi-board properties dialog. The defaults are left as they are. Whoever
    // answers the pages connects the new ones.
    void add_system(uint32_t system_id, const std::map<uint32_t, Board>& boards, bool sync);
    void remove_system(uint32_t system_id);

  private:
    void build_system(uint32_t system_id, const std::map<uint32_t, Board>& boards, QWidget* window, uint64_t window_id,
                      bool sync = false);
    // The channel pages, shown or not, and the multi-board dialogs.
    void free_own_pages();

    HostPages m_pages;
    QPointer<ChannelsConfWidget> m_channels; // a child of the window, which may go first
    std::map<uint32_t, BoardPropertiesMultiBoard*> m_multi_board;
    // The input-channel pages belong to these pages, not to the window: they have no parent until
    // the channels page shows them, which lets go of them again when it goes. They are all freed
    // here, whether the channels page shows them now, let go of them already, or never took them.
    std::vector<QPointer<InputChannelConfWidget>> m_channel_pages;
    HostNode<Config_types> m_defaults;
    uint64_t m_window_id = 0;
    uint32_t m_selected = 0;
    QWidget* m_window = nullptr;
    bool m_rejected = false;
    std::optional<stored_rejection_t> m_rejection;
};
