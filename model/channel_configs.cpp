// channel_configs.json: reading, writing through a temporary file, and keeping a file that did
// not read whole.

#include "model/json_archive.h"

#include "model/channel_configs.h"

#include "platform/os/atomic_file.h"

#include <QString>
#include <QtGlobal>

#include <fstream>
#include <sstream>
#include <system_error>

#include <spdlog/spdlog.h>

template <class Archive> void serialize(Archive& ar, rgb_color_t& c) {
    ar(cereal::make_nvp("r", c.r), cereal::make_nvp("g", c.g), cereal::make_nvp("b", c.b));
}

namespace {

// The members in file order; reading takes them in the same order, each found by name.
template <class Archive> void io(Archive& ar, channel_maps_t& m) {
    ar(cereal::make_nvp("channels_color", m.channels_color), cereal::make_nvp("refs_td_color", m.refs_td_color),
       cereal::make_nvp("refs_dsp_color", m.refs_dsp_color), cereal::make_nvp("channels_label", m.channels_label),
       cereal::make_nvp("refs_td_label", m.refs_td_label), cereal::make_nvp("refs_dsp_label", m.refs_dsp_label));
}

std::string read_file(const std::filesystem::path& path, bool& opened) {
    auto text = json_archive::settings_file_text(path);
    opened = text.has_value();
    return text ? std::move(*text) : std::string();
}

} // namespace

std::string channel_configs_text(const channel_maps_t& maps) {
    std::ostringstream os;
    {
        // The archive's defaults: shortest exact doubles, four blanks per level.
        cereal::JSONOutputArchive ar(os);
        io(ar, const_cast<channel_maps_t&>(maps));
    }
    return std::move(os).str();
}

void read_channel_configs(const std::string& text, channel_maps_t& maps) {
    std::istringstream is(json_archive::checked_text(text));
    cereal::JSONInputArchive ar(is);
    io(ar, maps);
}

channel_configs_t::channel_configs_t(std::filesystem::path path) : m_path(std::move(path)) {
    bool opened = false;
    const std::string text = read_file(m_path, opened);
    if (!opened)
        return;
    try {
        read_channel_configs(text, *this);
        m_loaded_whole = true;
    } catch (const std::exception& e) {
        // The partial maps are what the window goes on with and later saves; the user's file is
        // kept whole beside it.
        const os::file_write_t kept = os::replace_file(rejected_path(m_path), text);
        spdlog::warn("{} does not read whole ({}); kept as {}{}", m_path.string(), e.what(),
                     rejected_path(m_path).string(), kept.written ? std::string() : ": " + kept.why);
    }
}

channel_configs_t::~channel_configs_t() {
    try {
        std::string error;
        if (!m_path.empty() && !save(&error))
            spdlog::warn("{}", error);
    } catch (...) {
        // @ignored: nothing leaves a destructor (save's own failures are logged above).
    }
}

bool channel_configs_t::save(std::string* error) const {
    if (m_path.empty())
        return true;
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = "Cannot save " + m_path.string() + ": " + reason.toStdString();
        return false;
    };
    const std::string text = channel_configs_text(*this);
    // Onto the name itself: a link to a device is refused, never replaced through.
    if (const os::file_write_t written = os::replace_file(m_path, text); !written.written)
        return fail(QString::fromStdString(written.why));
    return true;
}

std::filesystem::path channel_configs_t::rejected_path(const std::filesystem::path& path) {
    std::filesystem::path rejected = path;
    rejected += ".rejected";
    return rejected;
}
