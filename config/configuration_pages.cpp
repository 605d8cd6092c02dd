// Building a live window's configuration pages, and showing the stored configuration in them at
// start-up.

#include "config/configuration_pages.h"

#include "board/capabilities.h"
#include "config/acquire_conf_widget.h"
#include "config/auxio_conf_widget.h"
#include "config/board_conf_widget.h"
#include "config/clock_conf_widget.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/fft_domain.h"
#include "config/gpu_conf_widget.h"
#include "config/host_conf_widget.h"
#include "config/input_channel_conf_widget.h"
#include "config/system_conf_widget.h"
#include "config/trigger_conf_widget.h"
#include "model/explained_error.h"
#include "model/json_archive.h"
#include "model/typed_hub.h"

#include <QCoreApplication>
#include <QWidget>

#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

QString pages_tr(const char* text) {
    return QCoreApplication::translate("ConfigurationPages", text);
}

// Boards of the first generations had one DMA port per board, which this program does not drive.
void require_generation(const Board& board) {
    int32_t generation = 0;
    try {
        generation = qvu::get_generation(board.kind, board.fpga_version);
    } catch (const std::runtime_error&) {
        generation = 0;
    }
    if (generation == 0)
        throw std::runtime_error(
            pages_tr("This application does not support single port boards. Please use Pelorin version < 3.")
                .toStdString());
}

// The on-board FFT page's input, when the board can have the page.
std::optional<FFTDomain> fft_domain_of(const Board& board) {
    try {
        return FFTDomain(board);
    } catch (const std::runtime_error&) {
        return std::nullopt; // no usable FFT datapath: the system has no on-board FFT page
    }
}

// Moves a refused file to the first free name of "<name>.rejected", "<name>.rejected.2", ...,
// never over a file kept before. The name kept, or empty when the file could not be kept (it is
// then removed, so that it is not refused again at every start).
std::filesystem::path pages_keep_aside(const std::filesystem::path& file) {
    std::error_code ec;
    for (int n = 1; n <= 1000; ++n) {
        std::filesystem::path aside = file;
        aside += n == 1 ? std::string(".rejected") : ".rejected." + std::to_string(n);
        // A hard link is made only where the name is free, so nothing kept is ever replaced.
        std::filesystem::create_hard_link(file, aside, ec);
        if (!ec) {
            std::filesystem::remove(file, ec);
            return aside;
        }
        if (ec == std::errc::file_exists || std::filesystem::exists(std::filesystem::symlink_status(aside, ec)))
            continue;
        // A file system without hard links: the free name is taken by a rename.
        std::filesystem::rename(file, aside, ec);
        if (!ec)
            return aside;
        break;
    }
    std::filesystem::remove(file, ec);
    return {};
}

} // namespace

ConfigurationPages::ConfigurationPages(systems_map_t systems, QWidget* window, uint64_t window_id, host_info_t host)
    : m_window_id(window_id), m_window(window) {
    try {
        for (const auto& [system_id, boards] : systems)
            build_system(system_id, boards, window, window_id);
        m_selected = systems.empty() ? 0 : systems.begin()->first;

        m_pages.host = new HostConfWidget(std::move(host), window);
        m_pages.system = new SystemConfWidget(systems, window);
        m_channels = new ChannelsConfWidget(window);
        auto* display = new DisplayConfWidget(system_channels_t::from_system_id(m_selected), window_id, window);
        m_pages.display = {display, display->td_widget, display->dsp1d_widget, display->dsp2d_widget};
    } catch (...) {
        // The pages built so far belong to the window, except the channel pages and the dialogs,
        // which are freed here.
        free_own_pages();
        throw;
    }

    select_system(m_selected);
    m_defaults = m_pages.get_config();
}

void ConfigurationPages::add_system(uint32_t system_id, const std::map<uint32_t, Board>& boards, bool sync) {
    remove_system(system_id);
    build_system(system_id, boards, m_window, m_window_id, sync);
}

void ConfigurationPages::remove_system(uint32_t system_id) {
    const auto found = m_pages.systems.find(system_id);
    if (found == m_pages.systems.end())
        return;
    // The channels page lets go of the pages it shows before they go.
    if (m_selected == system_id && m_channels)
        m_channels->set_channel_pages({});
    const SystemPages& group = found->second;
    delete group.clock;
    delete group.acquire;
    delete group.trigger;
    if (const auto fft = group.ffts.find(0); fft != group.ffts.end())
        delete fft->second;
    delete group.cpufft;
    delete group.gpu;
    delete group.auxio;
    for (const auto& [board_id, board] : group.boards) {
        for (const auto& [channel, page] : board.channels)
            delete page;
        delete board.board;
    }
    m_pages.systems.erase(found);
    if (const auto multi = m_multi_board.find(system_id); multi != m_multi_board.end()) {
        delete multi->second;
        m_multi_board.erase(multi);
    }
}

ConfigurationPages::~ConfigurationPages() {
    free_own_pages();
}

void ConfigurationPages::free_own_pages() {
    // Every channel page goes here, shown or not: the channels page lets go of the ones it shows
    // first. It lets go of them as well when it goes with the window, after these pages, so that a
    // shown page left to it would be left to no one.
    if (m_channels)
        m_channels->set_channel_pages({});
    for (const auto& page : m_channel_pages)
        delete page.data();
    m_channel_pages.clear();
    for (const auto& [system_id, dialog] : m_multi_board)
        delete dialog;
    m_multi_board.clear();
}

void ConfigurationPages::build_system(uint32_t system_id, const std::map<uint32_t, Board>& boards, QWidget* window,
                                      uint64_t window_id, bool sync) {
    if (boards.empty())
        return;
    const Board& master = boards.begin()->second;
    for (const auto& [board_id, board] : boards)
        require_generation(board);

    SystemPages group;
    const TriggerDomain trigger_domain(master, sync);
    group.clock = new ClockConfWidget(trigger_domain, window);
    group.cpufft = new CpuFftConfWidget(master, window, window_id);
    group.gpu = new GpuConfWidget(master, window, window_id);
    group.acquire = new AcquireConfWidget(AcquireDomain(master), window);
    group.trigger = new TriggerConfWidget(trigger_domain, window);
    group.auxio = new AuxioConfWidget(AcquireDomain(master), window);
    if (auto domain = fft_domain_of(master))
        group.ffts[0] = new FftConfWidget(std::move(*domain), window, window_id);

    for (const auto& [board_id, board] : boards) {
        BoardPages board_pages;
        board_pages.board = new BoardConfWidget(board, window);
        for (uint32_t i = 0; i < board.channel_count; ++i) {
            const auto channel = static_cast<qvx::channel_t>(1u << i);
            auto* page = new InputChannelConfWidget(ChannelDomain{board, channel});
            m_channel_pages.emplace_back(page);
            board_pages.channels[static_cast<int>(channel)] = page;
        }
        group.boards[board_id] = std::move(board_pages);
    }
    if (boards.size() >= 2)
        m_multi_board[system_id] = new BoardPropertiesMultiBoard(static_cast<int>(system_id));
    m_pages.systems[system_id] = std::move(group);
}

ChannelsConfWidget* ConfigurationPages::channels_page() const {
    return m_channels;
}

BoardPropertiesMultiBoard* ConfigurationPages::multi_board_properties(uint32_t system_id) const {
    const auto found = m_multi_board.find(system_id);
    return found == m_multi_board.end() ? nullptr : found->second;
}

void ConfigurationPages::select_system(uint32_t system_id) {
    const auto found = m_pages.systems.find(system_id);
    if (found == m_pages.systems.end())
        return;
    m_selected = system_id;
    std::vector<InputChannelConfWidget*> channel_pages;
    for (const auto& [board_id, board] : found->second.boards)
        for (const auto& [channel, page] : board.channels)
            channel_pages.push_back(page);
    m_channels->set_channel_pages(std::move(channel_pages));
    // The display pages fit their channel lists to the system.
    hub::publish<notification_t::system_selection_changed>(system_id, 0, m_window_id);
}

bool ConfigurationPages::load_stored(const std::filesystem::path& file,
                                     const std::function<void(HostNode<Config_types>&)>& fit) {
    stored_rejection_t rejection;
    HostNode<Config_types> stored;
    json_archive::read_fault_t fault;
    bool read = false;
    try {
        // What is no configuration file (a FIFO, a device, a file larger than any configuration)
        // is refused before it is read; a file that cannot be opened leaves the defaults.
        const auto text = configuration_file_text(file);
        if (!text)
            return true;
        std::istringstream in(*text);
        read_configuration(in, stored, &fault);
        read = true;
    } catch (const configuration_file_refused& e) {
        rejection = {stored_rejection_t::kind_t::unreadable, e.what(), {}};
    } catch (const configuration_parse_error&) {
        rejection = {stored_rejection_t::kind_t::not_json, file.string() + ": " + fault.words(), {}};
    } catch (const std::exception& e) {
        rejection = {
            stored_rejection_t::kind_t::unreadable, json_archive::read_fault_text(file.string(), fault, e), {}};
    }
    if (read) {
        try {
            if (fit)
                fit(stored);
            m_pages.set_config(stored);
            return true;
        } catch (const std::exception& e) {
            std::string why = explained_text(e);
            if (why.empty())
                why = pages_tr("its systems differ from this computer's").toStdString();
            rejection = {stored_rejection_t::kind_t::unfit, file.string() + ": " + why, {}};
        }
    }
    // Kept aside, so that nothing the user set is lost, and out of the way of the next start.
    // A file kept at an earlier start stays: each one gets a name of its own.
    rejection.kept = pages_keep_aside(file);
    spdlog::warn("The stored configuration was rejected: {}; {}", rejection.reason,
                 rejection.kept.empty() ? std::string("it could not be kept and was removed")
                                        : "it was kept as " + rejection.kept.string());
    m_rejection = std::move(rejection);
    m_rejected = true;
    return false;
}
