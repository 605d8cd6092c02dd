/*
 * Wraps the emulator's test exports so that a test can place peripherals behind the registers, run
 * device code and check the exact accesses it made. board() comes first, because it loads the
 * library in which fn then looks up the exports. The usual path is attach, clear_log, the code
 * under test, then register_log compared with a list built from W and R. value, set_value and text
 * reach the state of a peripheral by name.
 */
#pragma once
// The emulated board of the chip-device tests: board 1 of system 1, with peripherals attached
// behind its registers, and its register log.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/typed_calls.h"
#include "platform/qvxapi/peripherals_test_api.h"
#include "tests/support/emulated_boards.h"

namespace emulated_registers {

struct reg_access {
    uint32_t reg;
    uint32_t value;
    bool write;
    friend bool operator==(const reg_access&, const reg_access&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const reg_access& a) {
    return os << (a.write ? "W " : "R ") << a.reg << " = 0x" << std::hex << a.value << std::dec;
}

inline reg_access W(uint32_t reg, uint32_t value) {
    return {reg, value, true};
}
inline reg_access R(uint32_t reg, uint32_t value) {
    return {reg, value, false};
}

// The cast is unchecked, so F has to be the function type that belongs to the name.
template <class F> F fn(const char* name) {
    return reinterpret_cast<F>(emulated_boards::emulator_export(name));
}

// Loads the emulated library with one board and gives its handle.
inline qvx::board_handle_t board() {
    emulated_boards::emulate("56");
    return qvx::get_board_by_system_id(1, 1);
}

inline void attach(const char* name, const char* config) {
    EXPECT_EQ(fn<qvxemu_attach_peripheral_t>("qvxemu_attach_peripheral")(1, 1, name, config), 0)
        << name << " " << config;
}

inline std::vector<reg_access> register_log() {
    const auto read = fn<qvxemu_register_log_t>("qvxemu_register_log");
    // Without a buffer the export returns the count; a negative result becomes 0 and gives an
    // empty log.
    std::vector<qvxemu_register_access_t> raw(size_t(std::max(read(1, 1, nullptr, 0), 0)));
    read(1, 1, raw.data(), uint32_t(raw.size()));
    std::vector<reg_access> out;
    for (const auto& a : raw)
        out.push_back({a.reg, a.value, a.write == 1});
    return out;
}

inline void clear_log() {
    fn<qvxemu_clear_register_log_t>("qvxemu_clear_register_log")(1, 1);
}

inline uint64_t value(const char* name, const std::string& key) {
    uint64_t v = 0;
    EXPECT_EQ(fn<qvxemu_peripheral_value_t>("qvxemu_peripheral_value")(1, 1, name, key.c_str(), &v), 1) << key;
    return v;
}

inline void set_value(const char* name, const std::string& key, uint64_t v) {
    EXPECT_EQ(fn<qvxemu_set_peripheral_value_t>("qvxemu_set_peripheral_value")(1, 1, name, key.c_str(), v), 0) << key;
}

inline std::string text(const char* name, const char* key) {
    const auto get = fn<qvxemu_peripheral_text_t>("qvxemu_peripheral_text");
    // The extra byte takes the terminator, which pop_back drops again: a text of 3 characters is
    // read into 4 bytes.
    std::string s(size_t(std::max(get(1, 1, name, key, nullptr, 0), 0)) + 1, '\0');
    get(1, 1, name, key, s.data(), uint32_t(s.size()));
    s.pop_back();
    return s;
}

} // namespace emulated_registers
