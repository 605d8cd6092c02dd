// The board systems of a live window: selection, switching, the sync-device systems and fitting a
// loaded configuration to the systems present.
#include "shell/systems_controller.h"

#include "board/qvxapi_wrappers.h"
#include "board/qvxsync_binding.h"
#include "config/configuration_pages.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "model/explained_error.h"
#include "model/notifier.h"
#include "model/typed_hub.h"
#include "platform/api/return_codes.h"
#include "platform/ui/dialogs.h"
#include "shell/default_display_layout.h"
#include "shell/settings_dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

QString systems_tr(const char* text) {
    return QCoreApplication::translate("Orvane", text);
}

// A configuration that does not fit this computer's systems: an empty text, as callers know it,
// with the reason for the log and the start-up box.
[[noreturn]] void systems_unfit(const std::string& reason) {
    throw explained_error("", reason);
}

// The window's own table of opened sync devices, by sync-box index. A device that does not open
// is asked again the next time, so that one plugged in or freed later is found.
sb_device_handle systems_sync_box_handle(uint64_t index) {
    static std::map<uint64_t, sb_device_handle> handles;
    auto& handle = handles[index];
    if (!handle) {
        sb_device_handle opened = nullptr;
        if (sb_device_open(index, &opened) == 0)
            handle = opened;
    }
    return handle;
}

// The single-board system of this computer whose board has the serial number (the lowest id
// first); none when no such system is among `systems`.
std::optional<uint32_t> systems_single_board_of(const systems_map_t& systems, const std::string& serial) {
    for (const auto& [id, boards] : systems)
        if (boards.size() == 1 && boards.begin()->second.serial_number == serial)
            return id;
    return std::nullopt;
}

// The board API's answer to a creation from the serial numbers, the marker first when given.
uint32_t systems_create_by_serials(sb_device_handle device, const std::vector<std::string>& serials,
                                   const char* marker) {
    std::vector<const char*> entries;
    if (marker)
        entries.push_back(marker);
    for (const auto& serial : serials)
        entries.push_back(serial.c_str());
    uint32_t status = 0;
    return KorvelCreateQVXsyncSystemBySerialNumber(device, entries.data(), static_cast<uint32_t>(entries.size()),
                                                   &status);
}

std::string systems_version_text(int32_t (*read)(sb_device_handle, sb_version*), sb_device_handle device) {
    sb_version version{};
    return read(device, &version) == 0 ? std::string(version.text) : std::string();
}

} // namespace

SystemsController::SystemsController(QWidget* window, const uint64_t& window_id, calls_t calls)
    : m_window(window), m_window_id(window_id), m_calls(std::move(calls)) {}

void SystemsController::set_systems(systems_map_t systems) {
    m_board_map = std::move(systems);
    m_system_titles.clear();
    for (const auto& [id, boards] : m_board_map)
        m_system_titles[id] = make_system_title(id);
}

ConfigurationPages* SystemsController::pages() const {
    ConfigurationPages* pages = m_calls.pages ? m_calls.pages() : nullptr;
    if (!pages)
        throw std::logic_error("the window has no configuration pages");
    return pages;
}

QString SystemsController::make_system_title(uint32_t system_id) const {
    const auto system = m_board_map.find(system_id);
    if (system == m_board_map.end() || system->second.empty())
        return {};
    const Board& board = system->second.begin()->second;
    const auto boards = system->second.size();
    std::string api;
    try {
        api = qvx::get_api_version().text;
    } catch (const std::exception& error) {
        spdlog::warn("The board API's version could not be read for the title: {}", error.what());
    }
    const std::string kind = fmt::format("{}", board.kind);
    std::string title;
    if (boards == 1)
        title = fmt::format("{} - {} - [ {} {} {:d}.{:02d} ] ", kind, board.serial_number, api, board.driver_version,
                            board.fpga_version.major, board.fpga_version.minor);
    else
        title = fmt::format("{}x {} [ {} {}] ", boards, kind, board.driver_version, api);
    return QString::fromStdString(title) + "- " + QCoreApplication::applicationName() + QString::fromUtf8("®") + " " +
           QCoreApplication::applicationVersion();
}

void SystemsController::select_system() {
    hub::publish<notification_t::system_selection_changed>(m_current_system_id, 0, m_window_id);
    if (ConfigurationPages* held = m_calls.pages ? m_calls.pages() : nullptr)
        held->select_system(m_current_system_id);
    if (m_calls.selected)
        m_calls.selected(m_current_system_id, m_system_titles[m_current_system_id]);
}

bool SystemsController::release_sync_system_for_load() {
    if (!m_sync_system_present)
        return true;
    if (!release_sync_system())
        return false;
    if (auto* page = pages()->pages().system)
        page->release_first_sync_system();
    return true;
}

void SystemsController::drop_sync_system() {
    if (!release_sync_system_for_load() && m_sync_system_present) {
        // The window lets go of its part of it anyway.
        onQVXsyncSystemReleased(m_sync_system_id);
        if (auto* page = pages()->pages().system)
            page->release_first_sync_system();
    }
}

void SystemsController::release_sync_system_for_restart() const {
    ::release_sync_system_for_restart(m_sync_system_present, m_sync_system_id);
}

QString SystemsController::make_sync_system_title(uint32_t system_id) const {
    const auto system = m_board_map.find(system_id);
    if (system == m_board_map.end() || system->second.empty())
        return {};
    sb_device_handle device = systems_sync_box_handle(0);
    char serial[32] = {};
    if (sb_device_get_serial(device, serial, sizeof serial - 1) != 0)
        serial[0] = '\0';
    const std::string serial_text(serial);
    sb_version library{};
    const std::string library_text = sb_get_library_version(&library) == 0 ? std::string(library.text) : std::string();
    std::string api;
    try {
        api = qvx::get_api_version().text;
    } catch (const std::exception& error) {
        spdlog::warn("The board API's version could not be read for the title: {}", error.what());
    }
    const std::string title = fmt::format("QVXsync {}R3W - {} [{} {} {}] - {}x {} [{}] ",
                                          serial_text.size() > 2 ? serial_text.substr(2, 1) : "", serial_text,
                                          library_text, systems_version_text(sb_device_get_driver_version, device),
                                          systems_version_text(sb_device_get_firmware_version, device),
                                          system->second.size(), system->second.begin()->second.kind, api);
    return QString::fromStdString(title) + "- " + QCoreApplication::applicationName() + QString::fromUtf8("®") + " " +
           QCoreApplication::applicationVersion();
}

void SystemsController::onQVXsyncSystemCreated(uint32_t system_id) {
    uint32_t boards = qvx::boards_in_system_by_system_id(system_id);
    if (boards == 0)
        boards = 1;
    std::map<uint32_t, Board> system;
    for (uint32_t b = 1; b <= boards; ++b)
        system.emplace(b, Board(system_id, b));
    pages()->add_system(system_id, system, true);
    if (m_calls.pages_added)
        m_calls.pages_added();
    m_board_map[system_id] = system;
    m_sync_system_present = true;
    m_sync_system_id = system_id;
    m_system_titles[system_id] = make_sync_system_title(system_id);
    if (m_calls.system_added)
        m_calls.system_added(system_id);
    if (m_calls.add_system_tabs)
        m_calls.add_system_tabs({{system_id, system}});
}

void SystemsController::onQVXsyncSystemReleased(uint32_t system_id) {
    notifier::instance().erase_system(system_id);
    m_system_titles.erase(system_id);
    pages()->remove_system(system_id);
    if (m_calls.system_going)
        m_calls.system_going(system_id);
    m_board_map.erase(system_id);
    if (m_calls.remove_system_tabs)
        m_calls.remove_system_tabs(system_id);
    if (system_id == m_sync_system_id) {
        m_sync_system_present = false;
        m_sync_system_id = 0;
    }
}

bool SystemsController::create_sync_system(const System_identity& identity) {
    const uint32_t id = systems_create_by_serials(nullptr, identity.serial_numbers, "JeGpfv");
    if (id == 0 || id != identity.system_id) {
        // A system the board API made under another id is not the one asked for: it goes again.
        if (id != 0)
            KorvelReleaseQVXsyncSystem(id);
        spdlog::warn("The sync-device system {} could not be created (the board API answered {})", identity.system_id,
                     id);
        return false;
    }
    try {
        onQVXsyncSystemCreated(id);
    } catch (const std::exception& e) {
        spdlog::warn("The pages of the sync-device system {} could not be built: {}", id, e.what());
        onQVXsyncSystemReleased(id);
        KorvelReleaseQVXsyncSystem(id);
        return false;
    }
    return true;
}

bool SystemsController::release_sync_system() {
    if (!m_sync_system_present)
        return true;
    const uint32_t id = m_sync_system_id;
    const RETURN_CODE code = KorvelReleaseQVXsyncSystem(id);
    if (code != qvxapi::code::success) {
        // The board API still holds the system: so does the window.
        spdlog::warn("{} (system {}, the board API answered {})",
                     systems_tr("Failed to release QVX Sync system.").toStdString(), id, code);
        return false;
    }
    onQVXsyncSystemReleased(id);
    return true;
}

bool SystemsController::apply_system_switch(HostNode<Config_types>& shown) {
    const System_identity target = shown.system_config;
    if (target.system_id == 0 || target.system_id == m_current_system_id)
        return true;
    // The acquisition of the previous system ends without a restart; the switch does not wait
    // for it (the stop is asked again on the second turn).
    if (m_calls.acquisition_running && m_calls.acquisition_running() && m_calls.stop_acquisition)
        m_calls.stop_acquisition();
    if (!m_system_change_pending) {
        m_system_change_pending = true;
        if (m_calls.show_progress)
            m_calls.show_progress(QObject::tr("Changing acquisition system..."));
        QTimer::singleShot(0, this, [this] {
            if (m_calls.apply)
                m_calls.apply();
            // The pages no longer ask for another system (shown again in between): nothing to switch.
            if (m_system_change_pending) {
                m_system_change_pending = false;
                if (m_calls.hide_progress)
                    m_calls.hide_progress();
            }
        });
        return false;
    }
    m_system_change_pending = false;

    // The sync-device system the window holds may be the one asked for (a loaded configuration
    // made it before it was applied): it is kept then.
    const uint32_t held = m_sync_system_present ? m_sync_system_id : 0;
    const bool to_create = target.syncbox_index && target.system_id != held;
    uint32_t next = target.system_id;
    bool created = true;
    if (to_create && held == 0) {
        // Made before anything else changes: when it fails, the previous system is still current.
        if (!create_sync_system(target)) {
            if (m_calls.hide_progress)
                m_calls.hide_progress();
            report_sync_creation_failure();
            try {
                pages()->pages().set_config(m_calls.applied());
            } catch (const std::exception& e) {
                spdlog::warn("Showing the applied configuration again failed: {}", e.what());
            }
            return false;
        }
    } else {
        if (held != 0 && held != target.system_id)
            release_sync_system();
        if (to_create)
            created = create_sync_system(target);
    }
    if (!created) {
        // The previous sync-device system is gone and the new one did not come: the window goes
        // on with the first system of this computer.
        report_sync_creation_failure();
        next = m_board_map.empty() ? 1 : m_board_map.begin()->first;
        System_identity fallback;
        fallback.system_id = next;
        if (auto* page = pages()->pages().system)
            page->set_config(fallback);
    }

    m_current_system_id = next;
    select_system();
    shown = pages()->pages().get_config();
    shown.system_config.system_id = next;
    apply_default_display_layout(shown, m_board_map, next);
    try {
        // The pages show what is applied, the default layout of the new system included.
        pages()->pages().set_config(shown);
    } catch (const std::exception& e) {
        spdlog::warn("Showing the new system's configuration failed: {}", e.what());
    }
    const uint64_t window_id = m_window_id;
    QTimer::singleShot(0, this, [window_id] {
        hub::publish<notification_t::autoscale_requested>(autoscale_channel_t{1, -1}, 0, window_id);
    });
    if (m_calls.hide_progress)
        m_calls.hide_progress();
    // What the displays hold belongs to the previous system.
    if (m_calls.invalidate_displays)
        m_calls.invalidate_displays();
    return true;
}

void SystemsController::report_sync_creation_failure() {
    ui::message(m_window, ui::message_kind::warning, systems_tr("Acquisition system"),
                systems_tr("Failed to Create QVX Sync system."), QMessageBox::Ok);
}

void SystemsController::show_configuration(HostNode<Config_types>& tree) {
    // The systems of this computer; a sync-device system of this window is not one of them.
    std::optional<uint32_t> own_sync;
    if (m_sync_system_present)
        own_sync = m_sync_system_id;
    systems_map_t present = m_board_map;
    if (own_sync)
        present.erase(*own_sync);

    std::map<uint32_t, SystemNode> loaded = std::move(tree.systems);
    tree.systems.clear();
    const System_identity& identity = tree.system_config;
    const size_t expected = loaded.size() - (identity.syncbox_index && !loaded.empty() ? 1 : 0);
    if (expected != present.size())
        systems_unfit(
            fmt::format("the file describes {} board system(s), this computer has {}", expected, present.size()));
    std::map<uint32_t, SystemNode> fitted;
    std::map<uint32_t, uint32_t> moved; // loaded system id to the id it is shown under
    for (const auto& [id, boards] : present) {
        const auto kind = static_cast<int32_t>(boards.begin()->second.kind);
        for (const auto& [v, kv] : identity.board_types) {
            const auto candidate = loaded.find(v);
            if (candidate == loaded.end() || candidate->second.boards.size() != boards.size() || kv != kind)
                continue;
            fitted[id] = std::move(candidate->second);
            moved[v] = id;
            loaded.erase(candidate);
            break;
        }
    }
    if (!loaded.empty()) {
        if (loaded.size() != 1 || !identity.syncbox_index) {
            std::string ids;
            for (const auto& [id, node] : loaded)
                ids += (ids.empty() ? "" : ", ") + std::to_string(id);
            systems_unfit(fmt::format("system(s) {} of the file match no system of this computer by board kind and "
                                      "board count (\"board_types\" of \"system_config\")",
                                      ids));
        }
        std::vector<uint32_t> singles;
        for (const auto& serial : identity.serial_numbers) {
            const auto single = systems_single_board_of(present, serial);
            if (!single)
                systems_unfit(fmt::format("the sync-device system of the file names the board {}, which is not a "
                                          "board of this computer (\"serial_numbers\")",
                                          serial));
            singles.push_back(*single);
        }
        uint32_t id = 0;
        std::vector<std::string> own_serials;
        if (own_sync)
            for (const auto& [b, board] : m_board_map.at(*own_sync))
                own_serials.push_back(board.serial_number);
        if (own_sync && own_serials == identity.serial_numbers) {
            id = *own_sync; // the window holds that system already
        } else {
            id = systems_create_by_serials(systems_sync_box_handle(*identity.syncbox_index), identity.serial_numbers,
                                           nullptr);
            if (id == 0)
                systems_unfit("the sync-device system of the file could not be made again from its boards' serial "
                              "numbers");
            try {
                if (auto* page = pages()->pages().system)
                    page->restore_sync_system(singles, id);
                onQVXsyncSystemCreated(id);
            } catch (const std::exception& e) {
                spdlog::warn("The sync-device system {} of the configuration could not be restored: {}", id, e.what());
                if (m_board_map.count(id))
                    onQVXsyncSystemReleased(id);
                KorvelReleaseQVXsyncSystem(id);
                systems_unfit(
                    fmt::format("the sync-device system {} of the file could not be restored: {}", id, e.what()));
            }
        }
        moved[loaded.begin()->first] = id;
        fitted[id] = std::move(loaded.begin()->second);
    }
    // The tree is for the system its own one was fitted to.
    if (const auto to = moved.find(tree.system_config.system_id); to != moved.end())
        tree.system_config.system_id = to->second;
    tree.systems = std::move(fitted);
}
