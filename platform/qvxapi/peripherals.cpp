// Emulated peripherals behind a board's registers: the CPLD with its soft-SPI power monitors,
// the indirect register pairs, the I2C master, a hard SPI engine and a chip on SPI pins.
#include "platform/qvxapi/peripherals.h"
#include "platform/qvxapi/peripherals_test_api.h"
#include "platform/spi_chip/spi_chip_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvxemu {
namespace {

using register_file = std::map<uint32_t, uint32_t>;
using periph_config = spi_chip::chip_config;

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Width 8 gives
// 0xFF, width 0 gives 0.
uint32_t periph_mask(uint32_t width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// Empty parts are kept: "a:" gives "a" and "", and an empty text gives one empty part, so callers
// can check the exact count. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> periph_split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct periph_range {
    uint32_t offset = 0, length = 0;
};
// "16:8" is offset 16, length 8. Any other number of parts throws, which qvxemu_attach_peripheral
// turns into -2.
periph_range periph_range_of(std::string_view text) {
    const auto parts = periph_split(text, ':');
    if (parts.size() != 2)
        throw std::invalid_argument(std::string(text));
    return {uint32_t(spi_chip::parse_number(parts[0])), uint32_t(spi_chip::parse_number(parts[1]))};
}

struct periph_pin {
    uint32_t reg = 0, bit = 0;
    bool low = false;
};
// "5:3:low" is register 5, bit 3, active when the bit is 0. A third word other than "low" is
// refused.
periph_pin periph_pin_of(std::string_view text) {
    const auto parts = periph_split(text, ':');
    if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "low"))
        throw std::invalid_argument(std::string(text));
    periph_pin pin{uint32_t(spi_chip::parse_number(parts[0])), uint32_t(spi_chip::parse_number(parts[1])),
                   parts.size() == 3};
    // periph_level and periph_drive shift 32-bit values by this bit, so it has to stay below 32.
    if (pin.bit > 31)
        throw std::invalid_argument(std::string(text));
    return pin;
}
// Gives the logical level, 1 meaning active. A register never written counts as 0 and is not
// created, so an active-low pin in it reads as active.
uint32_t periph_level(const register_file& regs, const periph_pin& pin) {
    const auto found = regs.find(pin.reg);
    const uint32_t value = found == regs.end() ? 0 : found->second;
    return ((value >> pin.bit) & 1) ^ (pin.low ? 1 : 0);
}
// The inverse of periph_level: driving 1 on an active-low pin clears its bit, driving 0 sets it.
// The register is created if it is absent.
void periph_drive(register_file& regs, const periph_pin& pin, uint32_t level) {
    uint32_t& value = regs[pin.reg];
    if ((level != 0) != pin.low)
        value |= 1u << pin.bit;
    else
        value &= ~(1u << pin.bit);
}

// "prefix:A" or "prefix:I:A" keys of the values.
std::optional<std::vector<uint64_t>> periph_key(std::string_view key, std::string_view prefix, size_t numbers) {
    const auto parts = periph_split(key, ':');
    if (parts.size() != numbers + 1 || parts[0] != prefix)
        return std::nullopt;
    std::vector<uint64_t> values;
    // A number that does not parse makes the key unknown, so a lookup through periph_key ends in a
    // null slot and not in an exception.
    try {
        for (size_t i = 1; i < parts.size(); ++i)
            values.push_back(spi_chip::parse_number(parts[i]));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return values;
}

// One device behind the registers. written() is called for each register write of the board, after
// the value is stored, so a device has to pick out its own registers. reading() is called before
// the value is fetched, so what it puts into `regs` is what the reader gets. Both run with the
// board's mutex held.
class peripheral {
  public:
    virtual ~peripheral() = default;
    virtual void written(register_file& regs, uint32_t reg, uint32_t value) = 0;
    virtual void reading(register_file&, uint32_t) {}
    // The value of a key as a reference into the peripheral's memory; null for an unknown key.
    virtual uint32_t* value(std::string_view key) = 0;
    virtual std::string text(std::string_view) { return {}; }
};

// The CPLD behind register 32, with the soft SPI engines of the power monitors.
class cpld_peripheral final : public peripheral {
  public:
    explicit cpld_peripheral(const periph_config& config) {
        const auto echo = config.find("echo");
        echo_ = echo == config.end() || spi_chip::parse_number(echo->second) != 0;
    }
    void written(register_file& regs, uint32_t reg, uint32_t word) override {
        if (reg != 32)
            return;
        if (!echo_) {
            regs[32] = ~word & 0xFFFF0000u; // the upper half never matches the command
            return;
        }
        // The answer replaces the command in register 32 within the same write. Word 0x02123400
        // writes 0x1234 to CPLD register 2 and leaves 0x02121234: the upper half echoed, the
        // register's value below.
        const uint32_t command = word >> 24;
        const uint32_t creg = command & 0x0F;
        // Only a write command runs the soft SPI engine; reading a CPLD register has no side
        // effect. The value must be stored before soft_spi, which takes address and data from
        // cpld_.
        if ((command & 0x10) == 0) {
            cpld_[creg] = (word >> 8) & 0xFFFF;
            soft_spi(creg);
        }
        regs[32] = (word & 0xFFFF0000u) | (cpld_[creg] & 0xFFFF);
    }
    // An entry that does not exist yet is created as 0, so a valid key always has a slot. Map
    // nodes do not move, so the pointer survives later insertions.
    uint32_t* value(std::string_view key) override {
        if (auto k = periph_key(key, "reg", 1); k && (*k)[0] < 16)
            return &cpld_[uint32_t((*k)[0])];
        if (auto k = periph_key(key, "monitor", 2); k && (*k)[0] >= 1 && (*k)[0] <= 5)
            return &monitors_[(*k)[0]][uint32_t((*k)[1])];
        return nullptr;
    }

  private:
    struct row {
        uint32_t address, write_data, read_data, write_done, read_done;
    };
    // Indexed by monitor id, with an empty row 0 because ids start at 1. The first three columns
    // are CPLD register numbers, the last two are bit numbers in CPLD register 1. Monitor 1 thus
    // uses registers 2, 3 and 4 and reports done in bits 7 and 6.
    static constexpr row rows[6] = {
        {}, {2, 3, 4, 7, 6}, {5, 6, 7, 9, 8}, {12, 13, 14, 11, 10}, {8, 9, 10, 13, 12}, {8, 9, 10, 15, 14}};

    // The monitor whose engine register `creg` is: ids 4 and 5 share registers, told apart by
    // the bank bit (bit 13 of CPLD register 0).
    uint32_t monitor_of(uint32_t creg) const {
        const bool bank = (cpld_.count(0) ? cpld_.at(0) : 0) & (1u << 13);
        for (uint32_t id = 1; id <= 5; ++id) {
            const row& r = rows[id];
            if (creg != r.address && creg != r.write_data && creg != r.read_data)
                continue;
            // Registers 8, 9 and 10 match rows 4 and 5 alike. With the bank bit clear row 4 is
            // taken, with it set row 4 is skipped and row 5 is taken.
            if (id >= 4 && (id == 5) != bank)
                continue;
            return id;
        }
        // 0 means that the register belongs to no engine, as with registers 0 and 1.
        return 0;
    }
    // Runs a monitor access at once when one of its three registers is written; the address has to
    // come first. For monitor 1, writing 0x20 to register 2 clears both done bits, then 0x5A to
    // register 3 stores 0x5A at 0x20 and sets bit 7. Any write to register 4 then loads 0x5A into
    // it and sets bit 6.
    void soft_spi(uint32_t creg) {
        const uint32_t id = monitor_of(creg);
        if (id == 0)
            return;
        const row& r = rows[id];
        const uint32_t address = cpld_[r.address] & 0xFFFF;
        // Only a new address clears the done bits, so they stay set across repeated data accesses
        // to the same address.
        if (creg == r.address)
            cpld_[1] &= ~((1u << r.write_done) | (1u << r.read_done));
        else if (creg == r.write_data) {
            monitors_[id][address] = cpld_[r.write_data] & 0xFF;
            cpld_[1] |= 1u << r.write_done;
        } else if (creg == r.read_data) {
            // The value just written to this register serves only as a trigger and is replaced by
            // the monitor's byte.
            cpld_[r.read_data] = monitors_[id][address] & 0xFF;
            cpld_[1] |= 1u << r.read_done;
        }
    }

    bool echo_ = true;
    register_file cpld_;
    std::map<uint64_t, register_file> monitors_;
};

// The indirect pairs: an address register (bit 31 the write strobe) and a data register.
class indirect_peripheral final : public peripheral {
  public:
    // The write of the address register does the transfer, so for a store the data register must
    // be filled before it. With 0x55 in register 17, writing 0x80000010 to 18 stores 0x55 at 0x10;
    // writing 0x10 to 18 later loads it back into 17.
    void written(register_file& regs, uint32_t reg, uint32_t value) override {
        register_file* file = reg == 18 ? &mpt_ : reg == 54 ? &dsp_ : nullptr;
        if (!file)
            return;
        const uint32_t data_reg = reg == 18 ? 17 : 55;
        const uint32_t address = value & 0x7FFFFFFF;
        if (value & 0x80000000u)
            (*file)[address] = regs[data_reg];
        else
            regs[data_reg] = (*file)[address];
    }
    uint32_t* value(std::string_view key) override {
        if (auto k = periph_key(key, "mpt", 1))
            return &mpt_[uint32_t((*k)[0])];
        if (auto k = periph_key(key, "dsp", 1))
            return &dsp_[uint32_t((*k)[0])];
        return nullptr;
    }

  private:
    register_file mpt_, dsp_;
};

// The I2C master: enable in 31 bit 25 and 37 bit 11, device id - 1 in 37 bits 1-3, a start in
// 31 bit 30 with the direction in bit 31, address in bits 8-15 and data in bits 0-7; done in 32
// bit 31 (busy, bit 30, is never set), read data in 32 bits 0-7.
class i2c_peripheral final : public peripheral {
  public:
    // A transfer runs once, on the write that raises the start bit, and finishes within that
    // write. With 0x0802 in register 37 (enable, device 2), writing 0x42001055 to 31 stores 0x55
    // at address 0x10 of device 2.
    void written(register_file& regs, uint32_t reg, uint32_t value) override {
        if (reg != 31)
            return;
        const bool start = value & (1u << 30);
        // Both enables must be set at the start: one comes from the word being written, the other
        // from register 37, which therefore has to be set up beforehand.
        const bool enabled = (value & (1u << 25)) && (regs[37] & (1u << 11));
        if (start && !started_ && enabled) {
            const uint32_t id = ((regs[37] >> 1) & 7) + 1;
            const uint32_t address = (value >> 8) & 0xFF;
            if (value & (1u << 31))
                regs[32] = (regs[32] & ~0xFFu) | (devices_[id][address] & 0xFF);
            else
                devices_[id][address] = value & 0xFF;
            regs[32] = (regs[32] | (1u << 31)) & ~(1u << 30);
        } else if (!start && started_)
            regs[32] &= ~(1u << 31);
        // Recorded even if the master was disabled: such a start is used up, and the bit must be
        // written as 0 before another start counts.
        started_ = start;
    }
    uint32_t* value(std::string_view key) override {
        if (auto k = periph_key(key, "dev", 2); k && (*k)[0] >= 1 && (*k)[0] <= 8)
            return &devices_[(*k)[0]][uint32_t((*k)[1])];
        return nullptr;
    }

  private:
    bool started_ = false;
    std::map<uint64_t, register_file> devices_;
};

// A hard SPI engine: a write of spi_ctrl starts a transfer (bit 17 a write) of the word in
// spi_xfer; bit 31 of spi_ctrl reads busy for `busy` reads after a start, or always.
class hard_spi_peripheral final : public peripheral {
  public:
    explicit hard_spi_peripheral(const periph_config& config)
        : ctrl_(uint32_t(spi_chip::parse_number(spi_chip::required(config, "spi_ctrl")))),
          xfer_(uint32_t(spi_chip::parse_number(spi_chip::required(config, "spi_xfer")))),
          address_(periph_range_of(spi_chip::required(config, "addr"))),
          data_(periph_range_of(spi_chip::required(config, "data"))) {
        const auto busy = config.find("busy");
        // Without a busy key the count stays 0 and the engine reads ready at once.
        if (busy != config.end()) {
            if (busy->second == "forever")
                forever_ = true;
            else
                busy_polls_ = uint32_t(spi_chip::parse_number(busy->second));
        }
        // The offsets are used as shift counts on 32-bit words and must stay below 32. The lengths
        // need no such limit, as periph_mask caps them.
        if (address_.offset > 31 || data_.offset > 31)
            throw std::invalid_argument("offset");
    }
    // The word in spi_xfer must be in place before spi_ctrl is written. With addr=16:8 and
    // data=0:8, the word 0x00120034 and bit 17 set store 0x34 at 0x12. With bit 17 clear, the low
    // 8 bits of spi_xfer are replaced by the chip's register and the other bits are kept.
    void written(register_file& regs, uint32_t reg, uint32_t value) override {
        if (reg != ctrl_)
            return;
        const uint32_t word = regs[xfer_];
        const uint32_t address = (word >> address_.offset) & periph_mask(address_.length);
        const uint32_t dmask = periph_mask(data_.length);
        if (value & (1u << 17))
            chip_[address] = (word >> data_.offset) & dmask;
        else
            regs[xfer_] = (word & ~(dmask << data_.offset)) | ((chip_[address] & dmask) << data_.offset);
        // The transfer is already done here; the count only delays the report of it. Every write
        // of spi_ctrl starts the count afresh.
        busy_left_ = busy_polls_;
    }
    // With busy=2 the first two reads of spi_ctrl after a start show bit 31 set and the third
    // shows it clear. Reads of other registers do not count.
    void reading(register_file& regs, uint32_t reg) override {
        if (reg != ctrl_)
            return;
        const bool busy = forever_ || busy_left_ > 0;
        if (busy_left_ > 0)
            --busy_left_;
        // Bit 31 is set or cleared on each read, whatever the program wrote there.
        regs[ctrl_] = busy ? (regs[ctrl_] | (1u << 31)) : (regs[ctrl_] & ~(1u << 31));
    }
    uint32_t* value(std::string_view key) override {
        if (auto k = periph_key(key, "reg", 1))
            return &chip_[uint32_t((*k)[0])];
        return nullptr;
    }

  private:
    uint32_t ctrl_, xfer_;
    periph_range address_, data_;
    bool forever_ = false;
    uint32_t busy_polls_ = 0, busy_left_ = 0;
    register_file chip_;
};

// A chip on SPI pins: it samples the data-out pin on each active clock edge while selected and
// drives the data-in pin with its answer, serving its registers in a std command layout or the
// message protocol.
class spi_slave_peripheral final : public peripheral {
  public:
    explicit spi_slave_peripheral(const periph_config& config)
        : cs_(periph_pin_of(spi_chip::required(config, "cs"))), clk_(periph_pin_of(spi_chip::required(config, "clk"))),
          mosi_(periph_pin_of(spi_chip::required(config, "mosi"))), chip_(config) {
        // miso may be left out; the chip is then still clocked, but its answer goes nowhere.
        if (const auto miso = config.find("miso"); miso != config.end())
            miso_ = periph_pin_of(miso->second);
    }

    // Looks at the pins after a write to any register, since they may lie in different ones, and
    // compares them with the levels of the previous write. The frame is opened before the clock is
    // examined, so one write that both selects the chip and raises the clock already passes the
    // first bit.
    void written(register_file& regs, uint32_t, uint32_t) override {
        const bool selected = periph_level(regs, cs_);
        const bool clock = periph_level(regs, clk_);
        if (selected && !selected_)
            chip_.begin_frame();
        else if (!selected && selected_)
            chip_.end_frame();
        if (selected && clock && !clock_) {
            const uint32_t answer = chip_.bit(periph_level(regs, mosi_));
            // Changes the register directly and not through register_write, so the answer is not
            // logged and does not call the peripherals again.
            if (miso_)
                periph_drive(regs, *miso_, answer);
        }
        // Kept up to date while the chip is unselected too; otherwise a clock already active at
        // selection would pass for an edge.
        selected_ = selected;
        clock_ = clock;
    }
    uint32_t* value(std::string_view key) override { return chip_.value(key); }
    std::string text(std::string_view key) override { return key == "frames" ? chip_.frames() : std::string(); }

  private:
    periph_pin cs_, clk_, mosi_;
    std::optional<periph_pin> miso_;
    bool selected_ = false, clock_ = false;
    spi_chip::chip_model chip_;
};

// Null for an unknown name, which the caller reports as -2. "indirect" and "i2c" take no settings,
// so their config is ignored.
std::unique_ptr<peripheral> make_peripheral(std::string_view name, const periph_config& config) {
    if (name == "cpld")
        return std::make_unique<cpld_peripheral>(config);
    if (name == "indirect")
        return std::make_unique<indirect_peripheral>();
    if (name == "i2c")
        return std::make_unique<i2c_peripheral>();
    if (name == "hard_spi")
        return std::make_unique<hard_spi_peripheral>(config);
    if (name == "spi_slave")
        return std::make_unique<spi_slave_peripheral>(config);
    return nullptr;
}

// The log keeps the first million accesses of a board; a test clears it before it looks.
constexpr size_t register_log_limit = 1'000'000;

// Devices are called in the order they were attached. Names may repeat: all of them see the
// accesses, but find_peripheral returns the first.
struct board_peripherals {
    std::vector<std::pair<std::string, std::unique_ptr<peripheral>>> attached;
    std::vector<qvxemu_register_access_t> log;
};

// Peripherals by board, guarded by each board's own mutex once created.
board_peripherals& peripherals_of(board_state& state) {
    // This mutex covers only the lookup and insertion. The reference stays valid after it is
    // released because entries are never erased; the contents are the business of the board's
    // mutex.
    static std::mutex table_mutex;
    static std::map<const board_state*, std::unique_ptr<board_peripherals>> table;
    std::lock_guard lock(table_mutex);
    auto& entry = table[&state];
    if (!entry)
        entry = std::make_unique<board_peripherals>();
    return *entry;
}

// Once the log is full, later accesses are dropped and the earliest are kept, until the log is
// cleared.
void periph_log(board_peripherals& p, uint32_t reg, uint32_t value, uint32_t write) {
    if (p.log.size() < register_log_limit)
        p.log.push_back({reg, value, write});
}

peripheral* find_peripheral(board_state& state, const char* name) {
    if (!name)
        return nullptr;
    for (auto& [n, p] : peripherals_of(state).attached)
        if (n == name)
            return p.get();
    return nullptr;
}

} // namespace

// The value is stored before the devices run, because they work on the stored registers and may
// replace it, as the CPLD does in register 32. The log keeps the value as it was written, not the
// device's answer.
void register_write(board_state& state, uint32_t reg, uint32_t value) {
    board_peripherals& p = peripherals_of(state);
    state.registers[reg] = value;
    periph_log(p, reg, value, 1);
    for (auto& [name, device] : p.attached)
        device->written(state.registers, reg, value);
}

uint32_t register_read(board_state& state, uint32_t reg) {
    board_peripherals& p = peripherals_of(state);
    for (auto& [name, device] : p.attached)
        device->reading(state.registers, reg);
    // find() rather than [] keeps a read from creating the register; one never written reads 0.
    // The lookup must follow the loop above to pick up what the devices changed.
    const auto found = state.registers.find(reg);
    const uint32_t value = found == state.registers.end() ? 0 : found->second;
    periph_log(p, reg, value, 0);
    return value;
}

} // namespace qvxemu

using qvxemu::board_state;

// The device sees only accesses made after it is attached; values already in the registers are not
// replayed to it. It is built before the lock is taken, so a bad config leaves the board
// unchanged.
extern "C" QVXEMU_EXPORT int32_t qvxemu_attach_peripheral(uint32_t system_id, uint32_t board_id, const char* name,
                                                          const char* config) {
    try {
        board_state* state = qvxemu::state_of(system_id, board_id);
        if (!state)
            return -1;
        if (!name)
            return -2;
        auto device = qvxemu::make_peripheral(name, spi_chip::parse_config(config ? config : ""));
        if (!device)
            return -2;
        std::lock_guard lock(state->mutex);
        qvxemu::peripherals_of(*state).attached.emplace_back(name, std::move(device));
        return 0;
    } catch (const std::exception&) {
        return -2;
    }
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_register_log(uint32_t system_id, uint32_t board_id,
                                                     qvxemu_register_access_t* entries, uint32_t capacity) {
    board_state* state = qvxemu::state_of(system_id, board_id);
    if (!state || (!entries && capacity > 0))
        return -1;
    std::lock_guard lock(state->mutex);
    const auto& log = qvxemu::peripherals_of(*state).log;
    // With capacity 0 nothing is copied and null entries are accepted; the return value is the
    // full length in any case.
    std::copy_n(log.begin(), std::min<size_t>(log.size(), capacity), entries);
    return int32_t(log.size());
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_clear_register_log(uint32_t system_id, uint32_t board_id) {
    board_state* state = qvxemu::state_of(system_id, board_id);
    if (!state)
        return -1;
    std::lock_guard lock(state->mutex);
    qvxemu::peripherals_of(*state).log.clear();
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_peripheral_value(uint32_t system_id, uint32_t board_id, const char* name,
                                                         const char* key, uint64_t* value) {
    board_state* state = qvxemu::state_of(system_id, board_id);
    if (!state || !key || !value)
        return -1;
    std::lock_guard lock(state->mutex);
    qvxemu::peripheral* device = qvxemu::find_peripheral(*state, name);
    if (!device)
        return -1;
    // For the keys handled in this file, a valid key never written yields 1 and the value 0, since
    // the lookup creates the entry. 0 is returned only for a key the device does not know.
    const uint32_t* slot = device->value(key);
    if (!slot)
        return 0;
    *value = *slot;
    return 1;
}

// Puts the low 32 bits straight into the device's memory without calling written(), so no transfer
// runs and no done bit changes.
extern "C" QVXEMU_EXPORT int32_t qvxemu_set_peripheral_value(uint32_t system_id, uint32_t board_id, const char* name,
                                                             const char* key, uint64_t value) {
    board_state* state = qvxemu::state_of(system_id, board_id);
    if (!state || !key)
        return -1;
    std::lock_guard lock(state->mutex);
    qvxemu::peripheral* device = qvxemu::find_peripheral(*state, name);
    if (!device)
        return -1;
    uint32_t* slot = device->value(key);
    if (!slot)
        return -2;
    *slot = uint32_t(value);
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_peripheral_text(uint32_t system_id, uint32_t board_id, const char* name,
                                                        const char* key, char* buffer, uint32_t size) {
    try {
        board_state* state = qvxemu::state_of(system_id, board_id);
        if (!state || !key || (!buffer && size > 0))
            return -1;
        std::lock_guard lock(state->mutex);
        qvxemu::peripheral* device = qvxemu::find_peripheral(*state, name);
        if (!device)
            return -1;
        const std::string text = device->text(key);
        if (size > 0) {
            // One byte is kept for the NUL. The text "0101" with size 3 is written as "01" and the
            // return value is 4, which tells the caller that it was cut.
            const size_t n = std::min<size_t>(text.size(), size - 1);
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return int32_t(text.size());
    } catch (const std::exception&) {
        return -1;
    }
}
