// The SPI kit over FTDI USB adapters (the program's "libMPSSE.dll"), with emulated adapters in
// place of the adapter driver: each channel keeps the set-up it was given and the frames it
// served, and answers a frame through an emulated chip on its lines (ftdi_test_api.h).
#include "platform/api/mpsse_entries.h"
#include "platform/ftdi/ftdi_test_api.h"
#include "platform/spi_chip/spi_chip_model.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Emulates an SPI kit in memory behind C exports, so that tests can find the entries by name and
// script the hardware's answers. One process-wide emulator, made on first use, holds the channels,
// faults and call log, and each export locks its mutex for the whole call. The kit's own entries
// first pass through mpsse_enter, which logs them and may answer for them; the ftdiemu_ functions
// skip it, so they are neither logged nor subject to faults. A caller initialises the kit, opens a
// channel, sets it up and then transfers, and a transfer goes bit by bit through the chip on the
// selected line.
#define FTDIEMU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct mpsse_channel {
    uint32_t adapter = 0;
    bool open = false;
    // Empty until SPI_InitChannel succeeds; SPI_ReadWrite refuses the channel until then.
    std::optional<ftdi_channel_config> config;
    uint32_t init_count = 0;
    // The chip of the line being selected; null between frames.
    spi_chip::chip_model* selected = nullptr;
    // Kept apart from `selected` because a line without a chip can be selected too. It stays set
    // across calls until a transfer asks for the chip select to be released, so one chip frame may
    // span several SPI_ReadWrite calls.
    bool selecting = false;
    // The chips on the chip-select lines D-bus 3 to 7.
    std::array<std::unique_ptr<spi_chip::chip_model>, 5> chips;
    // One text line for each SPI_ReadWrite that passed its checks; refused calls leave nothing
    // here.
    std::string frames;
    // What SPI_ReadWrite reports transferred (it clocks no more than it was asked); none: as asked.
    std::optional<uint32_t> reported;
};

// The entries in the order of the list, for the faults by name.
#define MPSSE_NAME(ctx, name, params, args) #name,
// The array takes its size from the entry list, and an entry's position here is also its index in
// the emulator's `faults`.
constexpr std::array mpsse_entry_names{MPSSE_ENTRIES(MPSSE_NAME, _)};
#undef MPSSE_NAME

// The state shared by all entries. The channel list is filled in the constructor and not resized
// afterwards, so the channel pointers handed out by the helpers stay valid; its contents may be
// touched only with `mutex` held.
struct mpsse_emulator {
    std::mutex mutex;
    bool driver = false;
    bool initialised = false;
    std::vector<mpsse_channel> channels;
    struct fault_rule {
        ftdi_status status = ftdi_ok; // ftdi_ok: none
        uint32_t after = 0;           // calls still to pass before the fault answers
    };
    std::array<fault_rule, mpsse_entry_names.size()> faults{};
    std::string calls;

    // Reads the adapter list once, so a later change of the variable has no effect. For "2,1" the
    // first turn takes "2" and makes channels 0 and 1 on adapter 0, and the second takes "1" and
    // makes channel 2 on adapter 1.
    mpsse_emulator() {
        const char* adapters = std::getenv("FTDI_EMULATED_ADAPTERS");
        if (!adapters)
            return;
        driver = true;
        if (std::string_view(adapters) == "none")
            return;
        std::string_view rest(adapters);
        for (uint32_t adapter = 0; !rest.empty(); ++adapter) {
            // With no comma left, find gives npos and the min turns it into the end of the text;
            // the min on the removal below likewise keeps the last word from running past the end.
            const size_t comma = std::min(rest.find(','), rest.size());
            const std::string word(rest.substr(0, comma));
            rest.remove_prefix(std::min(comma + 1, rest.size()));
            const unsigned long count = std::strtoul(word.c_str(), nullptr, 10);
            // An adapter gets at most 16 channels, whatever count is given. A word that doesn't
            // start with a number counts as 0: the adapter then has no channels but still uses up
            // its number.
            for (unsigned long c = 0; c < count && c < 16; ++c)
                channels.emplace_back().adapter = adapter;
        }
    }
};

mpsse_emulator& mpsse() {
    static mpsse_emulator emulator;
    return emulator;
}

// Gives the index of the entry, or the size of the list for an unknown name. That value is one
// past the last fault, so it must be checked before indexing unless the name is known to be in the
// list.
size_t mpsse_entry_index(std::string_view name) {
    for (size_t i = 0; i < mpsse_entry_names.size(); ++i)
        if (name == mpsse_entry_names[i])
            return i;
    return mpsse_entry_names.size();
}

// A channel's handle: its number plus one, so that no handle is null.
ftdi_handle mpsse_handle_of(size_t channel) {
    return reinterpret_cast<ftdi_handle>(uintptr_t(channel + 1));
}

// Turns a handle back into its channel: handle 1 is channel 0. Null for a null handle, a number
// beyond the channels or a channel that isn't open; `index` is written only on success.
mpsse_channel* mpsse_open_channel(mpsse_emulator& e, ftdi_handle handle, size_t* index = nullptr) {
    const uintptr_t n = reinterpret_cast<uintptr_t>(handle);
    if (n == 0 || n > e.channels.size() || !e.channels[n - 1].open)
        return nullptr;
    if (index)
        *index = n - 1;
    return &e.channels[n - 1];
}

std::string mpsse_handle_text(mpsse_emulator& e, ftdi_handle handle) {
    size_t index = 0;
    return mpsse_open_channel(e, handle, &index) ? std::to_string(index) : "?";
}

// Logs the call; gives the status the call answers with before it does anything: a fault set on
// it, or the kit not being initialised.
std::optional<ftdi_status> mpsse_enter(mpsse_emulator& e, const char* entry, const std::string& args = {}) {
    // Logged before the fault is looked up, so calls that a fault answers appear in the log as
    // well.
    e.calls += entry;
    if (!args.empty())
        e.calls += " " + args;
    e.calls += '\n';
    auto& fault = e.faults[mpsse_entry_index(entry)];
    // With `after` at 2, two calls pass and count it down to 0, and the third and later ones get
    // the status. The count also falls for calls refused below because the kit isn't initialised.
    if (fault.status != ftdi_ok) {
        if (fault.after == 0)
            return fault.status;
        --fault.after;
    }
    if (!e.initialised && std::string_view(entry) != "Init_libMPSSE")
        return ftdi_other_error;
    return std::nullopt;
}

// Returns the full length without the NUL even when the text was cut, so a caller can pass a null
// buffer to measure and then come back with length + 1 bytes. With size 4, "abcdef" is written as
// "abc" and 6 is returned.
int32_t mpsse_copy_text(const std::string& text, char* buffer, uint32_t size) {
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return int32_t(text.size());
}

mpsse_channel* mpsse_channel_at(mpsse_emulator& e, uint32_t channel) {
    return channel < e.channels.size() ? &e.channels[channel] : nullptr;
}

// The chip on chip-select line D-bus `line` (3 to 7) of the channel, or null.
spi_chip::chip_model* mpsse_chip_at(mpsse_emulator& e, uint32_t channel, uint32_t line) {
    mpsse_channel* c = mpsse_channel_at(e, channel);
    return c && line >= 3 && line <= 7 ? c->chips[line - 3].get() : nullptr;
}

} // namespace

FTDIEMU_EXPORT ftdi_status Init_libMPSSE() {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    if (const auto status = mpsse_enter(e, "Init_libMPSSE"))
        return *status;
    // The adapter driver is what the kit loads here; without it no entry can work.
    if (!e.driver)
        return ftdi_other_error;
    // Set only after both the fault and the driver check have passed, so after a failed call that
    // was the first, the other entries keep failing in mpsse_enter.
    e.initialised = true;
    return ftdi_ok;
}

FTDIEMU_EXPORT ftdi_status SPI_GetNumChannels(uint32_t* count) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    if (const auto status = mpsse_enter(e, "SPI_GetNumChannels"))
        return *status;
    if (!count)
        return ftdi_invalid_parameter;
    *count = uint32_t(e.channels.size());
    return ftdi_ok;
}

FTDIEMU_EXPORT ftdi_status SPI_GetChannelInfo(uint32_t index, ftdi_channel_info* info) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    if (const auto status = mpsse_enter(e, "SPI_GetChannelInfo", std::to_string(index)))
        return *status;
    if (!info)
        return ftdi_invalid_parameter;
    mpsse_channel* c = mpsse_channel_at(e, index);
    if (!c)
        return ftdi_device_not_found;
    *info = ftdi_channel_info{};
    info->flags = c->open ? 1 : 0;
    info->type = 8; // a two-channel high-speed adapter
    info->id = 0x04036010;
    // Adapters count from 1 in the high digit, while the low part is the channel's number over all
    // adapters: channel 1 on adapter 0 gives 0x11, channel 2 on adapter 1 gives 0x22. The serial
    // number's letter follows the same overall number, so that last one is "EMU0001C".
    info->location = (c->adapter + 1) * 0x10 + index;
    std::snprintf(info->serial_number, sizeof info->serial_number, "EMU%04u%c", c->adapter, char('A' + index % 26));
    std::snprintf(info->description, sizeof info->description, "Emulated SPI adapter %u", c->adapter);
    info->handle = c->open ? mpsse_handle_of(index) : nullptr;
    return ftdi_ok;
}

FTDIEMU_EXPORT ftdi_status SPI_OpenChannel(uint32_t index, ftdi_handle* handle) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    if (const auto status = mpsse_enter(e, "SPI_OpenChannel", std::to_string(index)))
        return *status;
    if (!handle)
        return ftdi_invalid_parameter;
    mpsse_channel* c = mpsse_channel_at(e, index);
    if (!c)
        return ftdi_device_not_found;
    // A channel has one owner: opening it again fails as the driver's does.
    if (c->open)
        return ftdi_device_not_opened;
    c->open = true;
    *handle = mpsse_handle_of(index);
    return ftdi_ok;
}

FTDIEMU_EXPORT ftdi_status SPI_InitChannel(ftdi_handle handle, ftdi_channel_config* config) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    if (const auto status = mpsse_enter(e, "SPI_InitChannel", mpsse_handle_text(e, handle)))
        return *status;
    mpsse_channel* c = mpsse_open_channel(e, handle);
    if (!c)
        return ftdi_invalid_handle;
    if (!config || config->ClockRate == 0)
        return ftdi_invalid_parameter;
    // Copied, so the caller's record needn't outlive the call. A repeated set-up replaces the
    // former one and is counted again.
    c->config = *config;
    ++c->init_count;
    return ftdi_ok;
}

FTDIEMU_EXPORT ftdi_status SPI_ReadWrite(ftdi_handle handle, uint8_t* in, uint8_t* out, uint32_t size,
                                         uint32_t* transferred, uint32_t options) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    if (const auto status =
            mpsse_enter(e, "SPI_ReadWrite",
                        mpsse_handle_text(e, handle) + " " + std::to_string(size) + " " + std::to_string(options)))
        return *status;
    mpsse_channel* c = mpsse_open_channel(e, handle);
    if (!c)
        return ftdi_invalid_handle;
    if (!c->config)
        return ftdi_device_not_opened;
    // Lengths are worked out in bits whichever unit the call uses. The 64-bit arithmetic keeps a
    // large byte count from overflowing when multiplied by 8.
    const uint64_t asked = options & ftdi_transfer_size_in_bits ? uint64_t(size) : uint64_t(size) * 8;
    const uint64_t reported =
        c->reported ? (options & ftdi_transfer_size_in_bits ? *c->reported : *c->reported * 8ull) : asked;
    // Only the clocked length is capped. With 24 bits asked, a set count of 12 clocks 12 and
    // reports 12, while a set count of 30 clocks 24 and still reports 30.
    const uint64_t bits = std::min(asked, reported);
    const size_t bytes = size_t((asked + 7) / 8);
    if (!transferred || (bytes > 0 && (!in || !out)))
        return ftdi_invalid_parameter;

    char hex[3];
    // Written before any answer is stored, so the text holds the sent bytes even if `in` and `out`
    // are the same buffer. It lists all the bytes asked for, including those a lowered count
    // leaves unclocked.
    c->frames += std::to_string(size) + " " + std::to_string(options) + " ";
    for (size_t b = 0; b < bytes; ++b) {
        std::snprintf(hex, sizeof hex, "%02X", out[b]);
        c->frames += hex;
    }
    c->frames += '\n';

    // If the line is already held from an earlier call, this is skipped and the chip sees the new
    // bits as part of the same frame.
    if (options & ftdi_transfer_cs_enable && !c->selecting) {
        // The set-up's chip-select line selects the chip on it.
        c->selecting = true;
        c->selected = c->chips[(c->config->configOptions & ftdi_config_cs_mask) >> 2].get();
        if (c->selected)
            c->selected->begin_frame();
    }
    // Bit by bit, most significant first; a last byte of k < 8 bits sends and receives its k low
    // bits.
    for (size_t b = 0; b < size_t((bits + 7) / 8); ++b) {
        // For 12 bits, byte 0 has k = 8 and byte 1 has k = 4, so byte 1 sends its bits 3 down to
        // 0. With no chip selected the two bytes read FF and 0F.
        const unsigned k = unsigned(std::min<uint64_t>(8, bits - 8 * b));
        uint8_t received = 0;
        for (unsigned j = k; j-- > 0;) {
            const uint32_t sent = (out[b] >> j) & 1;
            const uint32_t answer = c->selected ? c->selected->bit(sent) : 1;
            received = uint8_t(received | (answer << j));
        }
        in[b] = received;
    }
    // Released only after the bits are clocked, so end_frame comes after the chip has seen the
    // whole frame.
    if (options & ftdi_transfer_cs_disable && c->selecting) {
        if (c->selected)
            c->selected->end_frame();
        c->selecting = false;
        c->selected = nullptr;
    }
    *transferred = uint32_t(options & ftdi_transfer_size_in_bits ? reported : reported / 8);
    return ftdi_ok;
}

FTDIEMU_EXPORT int32_t ftdiemu_set_transferred(uint32_t channel, uint32_t count) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    mpsse_channel* c = mpsse_channel_at(e, channel);
    if (!c)
        return -1;
    if (count == UINT32_MAX)
        c->reported.reset();
    else
        c->reported = count;
    return 0;
}

FTDIEMU_EXPORT int32_t ftdiemu_set_fault(const char* entry, uint32_t status, uint32_t after_calls) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    const size_t index = entry ? mpsse_entry_index(entry) : mpsse_entry_names.size();
    if (index == mpsse_entry_names.size())
        return -1;
    // Replaces any earlier rule for the entry along with its remaining count.
    e.faults[index] = {status, after_calls};
    return 0;
}

FTDIEMU_EXPORT int32_t ftdiemu_call_log(char* buffer, uint32_t size) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    return mpsse_copy_text(e.calls, buffer, size);
}

FTDIEMU_EXPORT void ftdiemu_clear_call_log() {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    e.calls.clear();
}

FTDIEMU_EXPORT int32_t ftdiemu_channel_state(uint32_t channel, ftdi_channel_config* config, uint32_t* init_count) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    mpsse_channel* c = mpsse_channel_at(e, channel);
    if (!c)
        return -1;
    if (init_count)
        *init_count = c->init_count;
    // Left untouched when the channel was never set up, so the caller should look at the returned
    // state before reading it.
    if (config && c->config)
        *config = *c->config;
    return !c->open ? 0 : c->config ? 2 : 1;
}

FTDIEMU_EXPORT int32_t ftdiemu_frames(uint32_t channel, char* buffer, uint32_t size) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    mpsse_channel* c = mpsse_channel_at(e, channel);
    return c ? mpsse_copy_text(c->frames, buffer, size) : -1;
}

FTDIEMU_EXPORT int32_t ftdiemu_attach_chip(uint32_t channel, uint32_t line, const char* config) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    mpsse_channel* c = mpsse_channel_at(e, channel);
    // Refused while a line is selected, because `selected` may point to the chip that would be
    // replaced and destroyed here.
    if (!c || line < 3 || line > 7 || c->selecting)
        return -1;
    try {
        // The new chip is complete before it takes the old one's place, so a config that throws
        // leaves the line as it was. The catch keeps the exception from leaving through the C
        // interface.
        c->chips[line - 3] = std::make_unique<spi_chip::chip_model>(spi_chip::parse_config(config ? config : ""));
    } catch (const std::exception&) {
        return -2;
    }
    return 0;
}

FTDIEMU_EXPORT int32_t ftdiemu_chip_value(uint32_t channel, uint32_t line, const char* key, uint64_t* value) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    spi_chip::chip_model* chip = mpsse_chip_at(e, channel, line);
    if (!chip)
        return -1;
    const uint32_t* v = key ? chip->value(key) : nullptr;
    if (!v)
        return 0;
    // `value` may be null, which just asks whether the chip knows the key.
    if (value)
        *value = *v;
    return 1;
}

FTDIEMU_EXPORT int32_t ftdiemu_set_chip_value(uint32_t channel, uint32_t line, const char* key, uint64_t value) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    spi_chip::chip_model* chip = mpsse_chip_at(e, channel, line);
    if (!chip)
        return -1;
    // Points into the chip's own state, so the write below takes effect directly; registers are 32
    // bits wide and the upper half of `value` is dropped.
    uint32_t* v = key ? chip->value(key) : nullptr;
    if (!v)
        return -2;
    *v = uint32_t(value);
    return 0;
}

FTDIEMU_EXPORT int32_t ftdiemu_chip_frames(uint32_t channel, uint32_t line, char* buffer, uint32_t size) {
    auto& e = mpsse();
    std::lock_guard lock(e.mutex);
    spi_chip::chip_model* chip = mpsse_chip_at(e, channel, line);
    return chip ? mpsse_copy_text(chip->frames(), buffer, size) : -1;
}
