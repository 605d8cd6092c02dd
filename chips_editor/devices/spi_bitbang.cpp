// The bit-banged SPI master.
#include "chips_editor/devices/spi_bitbang.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "chips_editor/devices/board_lock.h"
#include "chips_editor/devices/spi_framing.h"

namespace {

// The register bit of a signal driven to a level: a forced signal is held at its forced level
// while active and at 0 while inactive; active_low inverts the bit.
bool bitbang_bit_for(const spi_signal& signal, uint32_t level) {
    uint32_t g = level;
    if (signal.force)
        g = level == 1 ? uint32_t(*signal.force) : 0;
    // Worked cases: an active_low signal without force gives bit 0 at level 1 and bit 1 at level
    // 0; the same signal forced to 0 gives bit 1 at both levels.
    return (g == 1) != signal.active_low;
}

uint32_t bitbang_apply(uint32_t value, const spi_signal& signal, uint32_t level) {
    // The shift is defined only for offsets 0 to 31. The constructor checks the bus's own signals;
    // a direct caller of set_signal or set_signals must keep to the range itself.
    const uint32_t bit = 1u << signal.offset;
    return bitbang_bit_for(signal, level) ? (value | bit) : (value & ~bit);
}

void bitbang_check_signal(const spi_signal& signal, const char* name) {
    if (signal.offset < 0 || signal.offset > 31)
        throw std::runtime_error(fmt::format("Invalid SPI signal: {} at bit {}", name, signal.offset));
}

template <class bus> void bitbang_check_bus(const bus& b) {
    for (const spi_signal& s : b.chip_select)
        bitbang_check_signal(s, "chip_select");
    bitbang_check_signal(b.clock, "clock");
    bitbang_check_signal(b.mosi, "mosi");
    // Only some layouts have these members, so the tests are made at compile time: a plain if
    // would not compile for a layout without miso or direction.
    if constexpr (!std::is_same_v<bus, spi_bitbang_bus_mosi_only>)
        bitbang_check_signal(b.miso, "miso");
    if constexpr (std::is_same_v<bus, spi_bitbang_bus_half_duplex>)
        bitbang_check_signal(b.direction, "direction");
}

} // namespace

spi_device_bitbang::spi_device_bitbang(write_fn reg_write, read_fn reg_read, bitbang_bus_t bus, spi_settings spi,
                                       std::recursive_mutex* lock)
    : reg_write_(std::move(reg_write)), reg_read_(std::move(reg_read)), bus_(std::move(bus)), spi_(spi),
      lock_(lock ? lock : &chips_editor::board_lock(nullptr)) {
    // The frequency is not checked: the clock runs as fast as the register accesses allow, so a
    // document's "0 Hz" (or any other figure) has no effect.
    std::visit([](const auto& b) { bitbang_check_bus(b); }, bus_);
}

// Read, change one bit, write back: the register's other bits go back as they were read, so a
// change made by someone else in between would be lost. transfer holds the lock across this; a
// direct call takes none.
void spi_device_bitbang::set_signal(const spi_signal& signal, uint32_t level) {
    const uint32_t old = reg_read_(signal.reg);
    const uint32_t value = bitbang_apply(old, signal, level);
    if (value != old)
        reg_write_(signal.reg, value);
}

// Works run by run and keeps the list order: signals in registers 5, 5, 7, 5 take three reads and
// at most three writes, and the first two change in the same write.
void spi_device_bitbang::set_signals(const std::vector<spi_signal>& list, uint32_t level) {
    for (size_t i = 0; i < list.size();) {
        const int32_t reg = list[i].reg;
        const uint32_t old = reg_read_(reg);
        uint32_t value = old;
        for (; i < list.size() && list[i].reg == reg; ++i)
            value = bitbang_apply(value, list[i], level);
        if (value != old)
            reg_write_(reg, value);
    }
}

uint32_t spi_device_bitbang::get_signal(const spi_signal& signal) {
    // The exclusive-or undoes the inversion of an active_low signal, so the result is a level, not
    // the raw bit. A forced level plays no part here.
    return ((reg_read_(signal.reg) >> signal.offset) & 1) ^ (signal.active_low ? 1 : 0);
}

void spi_device_bitbang::set_chip_select(uint32_t level) {
    const auto& list = std::visit([](const auto& b) -> const std::vector<spi_signal>& { return b.chip_select; }, bus_);
    std::vector<spi_signal> forced, others;
    for (const spi_signal& s : list)
        (s.force ? forced : others).push_back(s);
    // Signals with a forced level go first on selection and last on release, so they already hold
    // that level when the others become active and keep it until the others are inactive.
    if (level == 1) {
        set_signals(forced, 1);
        set_signals(others, 1);
    } else {
        set_signals(others, 0);
        set_signals(forced, 0);
    }
}

void spi_device_bitbang::set_direction(uint32_t level) {
    const auto* half = std::get_if<spi_bitbang_bus_half_duplex>(&bus_);
    if (!half)
        throw std::runtime_error("Invalid SPI bus");
    set_signal(half->direction, level);
}

uint32_t spi_device_bitbang::clock_bit(uint32_t bit) {
    const spi_signal& clock = std::visit([](const auto& b) -> const spi_signal& { return b.clock; }, bus_);
    const spi_signal& mosi = std::visit([](const auto& b) -> const spi_signal& { return b.mosi; }, bus_);
    // The order makes the bit: the data line is settled before the clock goes active, and the
    // input is sampled while the clock is still active, before it returns to idle.
    set_signal(mosi, bit);
    set_signal(clock, 1);
    // A layout without an input line leaves this at 0, so its received bits are all 0 but still
    // count.
    uint32_t s = 0;
    if (const auto* full = std::get_if<spi_bitbang_bus_full_duplex>(&bus_))
        s = get_signal(full->miso);
    else if (const auto* half = std::get_if<spi_bitbang_bus_half_duplex>(&bus_))
        s = get_signal(half->miso);
    set_signal(clock, 0);
    return s;
}

bit_vector spi_device_bitbang::transfer(const bit_vector& out_bits, size_t read_count) {
    bit_vector out = out_bits;
    if (spi_.lsb_first)
        std::reverse(out.begin(), out.end());
    const bool half_duplex = std::holds_alternative<spi_bitbang_bus_half_duplex>(bus_);
    const spi_signal& clock = std::visit([](const auto& b) -> const spi_signal& { return b.clock; }, bus_);
    // Held until the frame has ended, so no other user of this lock can touch the shared registers
    // mid-frame. The mutex is recursive: a thread that already holds it may call transfer.
    std::lock_guard guard(*lock_);
    bit_vector in;
    in.reserve(out.size() + read_count);
    try {
        // Deselecting first ends a selection left over from before, and the clock is brought to
        // idle while the chip is deselected, so the chip sees no stray clock edge inside the
        // frame.
        set_chip_select(0);
        set_signal(clock, 0);
        set_chip_select(1);
        if (half_duplex)
            set_direction(1);
        for (uint32_t bit : out)
            in.push_back(clock_bit(bit == 1 ? 1 : 0));
        // A half-duplex line is turned round only after the last sent bit and only if something is
        // to be read; otherwise the direction stays at 1 after the frame.
        if (read_count > 0) {
            if (half_duplex)
                set_direction(0);
            for (size_t i = 0; i < read_count; ++i)
                in.push_back(clock_bit(0));
        }
        set_chip_select(0);
    } catch (...) {
        // A chip left selected would take the next frame of another device as its own.
        try {
            set_chip_select(0);
        } catch (...) {
            // @ignored: the frame's own failure, raised again below, is the one to report.
        }
        throw;
    }
    if (spi_.lsb_first)
        std::reverse(in.begin(), in.end());
    return in;
}
