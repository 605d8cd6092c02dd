#pragma once
// The colours and short labels the user gave to the channels and to the reference traces of a
// window's graphs, kept across runs in channel_configs.json in the settings folder. Only what
// the user changed is stored: a channel or reference without an entry is drawn in its default
// colour and shown under its default text.
//
// Each main window owns one channel_configs_t for its whole life, loaded when it is built and
// saved when it goes, and hands it by reference to the widgets that draw or edit colours and
// labels. The maps are changed and read on the GUI thread only. A task on another thread (the
// high-resolution replot) works on a copy of the maps taken on the GUI thread when it starts
// (maps()), never on the live ones, so that a colour changed meanwhile cannot race with it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace cereal {
class JSONOutputArchive;
class JSONInputArchive;
} // namespace cereal

// A colour as fractions of full intensity, 0 to 1.
struct rgb_color_t {
    float r = 0;
    float g = 0;
    float b = 0;

    friend bool operator==(const rgb_color_t&, const rgb_color_t&) = default;
};

// The six maps. In the two channel maps the key is the channel's number in its system, from 1;
// in the four reference maps it is the reference slot, 1 to 4, "td" for the time-domain graph
// and "dsp" for the frequency-domain graph.
struct channel_maps_t {
    std::map<uint8_t, std::string> channels_label;
    std::map<uint8_t, std::string> refs_td_label;
    std::map<uint8_t, std::string> refs_dsp_label;
    std::map<uint8_t, rgb_color_t> channels_color;
    std::map<uint8_t, rgb_color_t> refs_td_color;
    std::map<uint8_t, rgb_color_t> refs_dsp_color;

    friend bool operator==(const channel_maps_t&, const channel_maps_t&) = default;
};

// The text of channel_configs.json for the maps: one object with the members channels_color,
// refs_td_color, refs_dsp_color, channels_label, refs_td_label, refs_dsp_label, each an array of
// {"key", "value"} in key order, colours as {"r", "g", "b"} widened to double, four blanks of
// indentation.
std::string channel_configs_text(const channel_maps_t& maps);

// Reads the text into `maps`. The members are found by name in any order, others ignored; each
// map is emptied, then filled in the array's order, the first of two entries with one key
// staying; a key is a non-negative integer of which the low 8 bits count (257 is 1). The first
// fault ends the reading with an exception derived from std::runtime_error: the maps read before
// it keep what they got, the map being read keeps the entries before the fault, the others stay
// empty.
void read_channel_configs(const std::string& text, channel_maps_t& maps);

class channel_configs_t : public channel_maps_t {
  public:
    using color_t = rgb_color_t;

    // Empty maps and no file: never saved.
    channel_configs_t() = default;
    // Keeps the path and loads the file. A missing file leaves the maps empty. A file that does
    // not read whole is copied beside itself as "<name>.rejected" before anything can overwrite
    // it, and the maps keep what was read before the fault. Never throws.
    explicit channel_configs_t(std::filesystem::path path);
    // Saves to the path when there is one; never throws.
    ~channel_configs_t();

    // The window's one copy is the file's owner: copies would save it twice.
    channel_configs_t(const channel_configs_t&) = delete;
    channel_configs_t& operator=(const channel_configs_t&) = delete;

    // A copy of the maps, for a task on another thread.
    channel_maps_t maps() const { return *this; }

    const std::filesystem::path& file_path() const { return m_path; }
    // Whether the file was there and read whole.
    bool loaded_whole() const { return m_loaded_whole; }

    // Writes the maps to the path through a temporary file renamed into place, so that the old
    // file stays whole when anything fails (a full disk, a missing folder); false then, with the
    // reason in `error` when given. Nothing is written without a path.
    bool save(std::string* error = nullptr) const;

    // The name beside the file under which a file that did not read whole is kept.
    static std::filesystem::path rejected_path(const std::filesystem::path& path);

  private:
    std::filesystem::path m_path;
    bool m_loaded_whole = false;
};
