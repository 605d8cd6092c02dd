#pragma once
// The emulated FTDI adapters of the chip-device tests: the SPI kit beside the tests (libMPSSE.so),
// its adapters chosen before its first call, and its test exports (platform/ftdi/ftdi_test_api.h).
// The kit and the program's channel table live for the process, so a test chooses its adapters
// once, first (ctest runs every TEST alone).

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chips_editor/model/config_model.h"
#include "platform/ftdi/ftdi_test_api.h"
#include "platform/os/library_loader.h"

namespace emulated_adapters {

// The SPI chips of these tests: a 16-bit command (read bit 15, address in bits 0-14) and 16 data
// bits, as a device's layout and as the emulated chip's config words.
inline std_commands sixteen_bit_layout() {
    std_commands c;
    c.read = 1;
    c.write = 0;
    c.operation = {15, 1};
    c.address = {0, 15};
    c.data = {0, 16};
    return c;
}
inline const char* const sixteen_bit_chip = "op=15:1 addr=0:15 data=0:16 read=1 write=0";

// Chooses the adapters ("2,1": channel counts; "none": the driver without adapters; null: no
// driver at all) and loads the kit.
inline void emulate(const char* adapters) {
    unsetenv("PELORIN_LIBRARY_DIR");
    if (adapters)
        setenv("FTDI_EMULATED_ADAPTERS", adapters, 1);
    else
        unsetenv("FTDI_EMULATED_ADAPTERS");
    ASSERT_NE(os::load_module("libMPSSE.dll"), nullptr) << "no emulated SPI kit beside the tests";
}

template <class F> F kit_export(const char* name) {
    auto* address = reinterpret_cast<F>(os::find_entry(os::loaded_module("libMPSSE.dll"), name));
    EXPECT_NE(address, nullptr) << "the emulated SPI kit is not loaded or has no " << name;
    return address;
}

inline std::vector<std::string> kit_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

template <class F, class... A> std::string kit_text(const char* name, A... args) {
    const auto get = kit_export<F>(name);
    std::string s(size_t(std::max(get(args..., nullptr, 0), 0)) + 1, '\0');
    get(args..., s.data(), uint32_t(s.size()));
    s.pop_back();
    return s;
}

// Every call of the kit since the last clear_calls, one line each.
inline std::vector<std::string> calls() {
    return kit_lines(kit_text<ftdiemu_call_log_t>("ftdiemu_call_log"));
}
inline void clear_calls() {
    kit_export<ftdiemu_clear_call_log_t>("ftdiemu_clear_call_log")();
}
// The calls of one entry among them.
inline size_t calls_of(const std::string& entry) {
    size_t n = 0;
    for (const auto& line : calls())
        n += line == entry || line.rfind(entry + " ", 0) == 0;
    return n;
}

inline void set_fault(const char* entry, uint32_t status, uint32_t after_calls = 0) {
    EXPECT_EQ(kit_export<ftdiemu_set_fault_t>("ftdiemu_set_fault")(entry, status, after_calls), 0) << entry;
}

struct channel_state {
    int32_t state = -1; // -1 no such channel, 0 closed, 1 open, 2 set up
    ftdi_channel_config config{};
    uint32_t init_count = 0;
};
inline channel_state channel(uint32_t index) {
    channel_state s;
    s.state = kit_export<ftdiemu_channel_state_t>("ftdiemu_channel_state")(index, &s.config, &s.init_count);
    return s;
}

// The frames the channel served: "size options out-bytes" each.
inline std::vector<std::string> frames(uint32_t index) {
    return kit_lines(kit_text<ftdiemu_frames_t>("ftdiemu_frames", index));
}

inline void attach_chip(uint32_t index, uint32_t line, const char* config) {
    EXPECT_EQ(kit_export<ftdiemu_attach_chip_t>("ftdiemu_attach_chip")(index, line, config), 0) << config;
}
inline uint32_t chip_value(uint32_t index, uint32_t line, uint32_t address) {
    uint64_t v = 0;
    EXPECT_EQ(kit_export<ftdiemu_chip_value_t>("ftdiemu_chip_value")(index, line,
                                                                     ("reg:" + std::to_string(address)).c_str(), &v),
              1);
    return uint32_t(v);
}
inline void set_chip_value(uint32_t index, uint32_t line, uint32_t address, uint32_t value) {
    EXPECT_EQ(kit_export<ftdiemu_set_chip_value_t>("ftdiemu_set_chip_value")(
                  index, line, ("reg:" + std::to_string(address)).c_str(), value),
              0);
}
// The frames the chip saw, as 0/1 texts.
inline std::vector<std::string> chip_frames(uint32_t index, uint32_t line) {
    std::string text = kit_text<ftdiemu_chip_frames_t>("ftdiemu_chip_frames", index, line);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string f; std::getline(in, f, ';');)
        out.push_back(f);
    return out;
}

} // namespace emulated_adapters
