#pragma once
// An emulated chip on an SPI bus, fed one frame at a time: a register file that the frames read
// and write, in one of two framings. Both the board emulator's pin-level slave (which sees the
// clock edges in board registers) and the emulated USB adapter (which sees whole frames) drive it:
// begin_frame when the chip select goes active, bit for each clock edge (the bit the master sent;
// the answer is the bit the chip drives back for that edge), end_frame when the chip select is
// released.
//
// Framings, from blank-separated key=value words (numbers in any C base):
// - the command layout: op=offset:length addr=offset:length data=offset:length read=R write=W.
//   The command is the frame's first max(op end, addr end) bits, most significant first; a read
//   command answers the register, shifted left by the data offset, in the data length's bits after
//   the command; a frame of a write command at least as long as command + data stores the data
//   bits (shifted right by the data offset) in the register. counter=A makes register A count
//   its reads: each read command of it answers the value and then adds one.
// - the 8-byte message protocol: csid=C. A frame of 64 bits is kind, csid, address low and high
//   byte, value (least significant byte first); kind 1 writes, 2 asks for a read whose reply
//   (kind 4, csid, address, value) the next frames carry, 3 cancels it.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace spi_chip {

using chip_config = std::map<std::string, std::string, std::less<>>;

// key=value words; raises std::invalid_argument for a word without a key.
inline chip_config parse_config(std::string_view text) {
    chip_config config;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0)
            throw std::invalid_argument(word);
        config[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return config;
}

// A whole number in any C base; raises std::invalid_argument for anything else.
inline uint64_t parse_number(std::string_view text) {
    const std::string s(text);
    size_t used = 0;
    const uint64_t value = std::stoull(s, &used, 0);
    if (used != s.size())
        throw std::invalid_argument(s);
    return value;
}

inline const std::string& required(const chip_config& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end())
        throw std::invalid_argument(key);
    return found->second;
}

class chip_model {
  public:
    struct range {
        uint32_t offset = 0, length = 0;
    };

    // Raises std::invalid_argument for a framing that is missing a key or cannot be framed.
    explicit chip_model(const chip_config& config) {
        if (const auto csid = config.find("csid"); csid != config.end()) {
            csid_ = uint32_t(parse_number(csid->second));
            return;
        }
        op_ = range_of(required(config, "op"));
        addr_ = range_of(required(config, "addr"));
        data_ = range_of(required(config, "data"));
        read_code_ = uint32_t(parse_number(required(config, "read")));
        write_code_ = uint32_t(parse_number(required(config, "write")));
        if (const auto counter = config.find("counter"); counter != config.end())
            counter_ = uint32_t(parse_number(counter->second));
        command_bits_ = std::max(uint64_t(op_.offset) + op_.length, uint64_t(addr_.offset) + addr_.length);
        if (command_bits_ > 64 || data_.length > 64 || data_.offset > 63)
            throw std::invalid_argument("layout");
    }

    void begin_frame() {
        bits_.clear();
        answer_.clear();
        if (csid_ && pending_read_)
            answer_ = reply_bits();
    }

    // One clock edge: the bit the master sent (only 1 counts as set); gives the chip's answer.
    uint32_t bit(uint32_t mosi) {
        bits_.push_back(mosi == 1 ? 1 : 0);
        const size_t k = bits_.size() - 1;
        if (!csid_ && bits_.size() == command_bits_) {
            const uint64_t command = bits_value(0, command_bits_);
            if (field(command, op_) == read_code_ && read_code_ != write_code_) {
                const uint32_t address = field(command, addr_);
                answer_.assign(command_bits_, 0);
                push_bits(answer_, uint64_t(chip_[address]) << data_.offset, data_.length);
                if (counter_ == address)
                    ++chip_[address];
            }
        }
        return k < answer_.size() ? answer_[k] : 0;
    }

    void end_frame() {
        if (!frames_.empty())
            frames_ += ';';
        for (uint32_t b : bits_)
            frames_ += b ? '1' : '0';
        if (csid_) {
            if (bits_.size() == 64) {
                const uint32_t kind = uint32_t(bits_value(0, 8));
                const uint32_t address = uint32_t(bits_value(16, 8) | (bits_value(24, 8) << 8));
                uint32_t value = 0;
                for (int i = 0; i < 4; ++i)
                    value |= uint32_t(bits_value(32 + 8 * size_t(i), 8)) << (8 * i);
                if (kind == 1)
                    chip_[address] = value;
                else if (kind == 2)
                    pending_read_ = address;
                else if (kind == 3)
                    pending_read_.reset();
            }
        } else if (bits_.size() >= command_bits_ + data_.length) {
            const uint64_t command = bits_value(0, command_bits_);
            if (field(command, op_) == write_code_)
                chip_[field(command, addr_)] = uint32_t(bits_value(command_bits_, data_.length) >> data_.offset);
        }
        bits_.clear();
        answer_.clear();
    }

    // The chip's register A, for "reg:A" keys; null for any other key.
    uint32_t* value(std::string_view key) {
        if (key.substr(0, 4) != "reg:")
            return nullptr;
        try {
            return &chip_[uint32_t(parse_number(key.substr(4)))];
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // Every finished frame's bits as 0/1 characters, frames separated by ';'.
    const std::string& frames() const { return frames_; }

  private:
    static range range_of(std::string_view text) {
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos)
            throw std::invalid_argument(std::string(text));
        return {uint32_t(parse_number(text.substr(0, colon))), uint32_t(parse_number(text.substr(colon + 1)))};
    }
    static uint32_t field(uint64_t command, const range& r) {
        const uint64_t shifted = r.offset < 64 ? command >> r.offset : 0;
        return uint32_t(shifted) & (r.length >= 32 ? 0xFFFFFFFFu : (1u << r.length) - 1);
    }
    uint64_t bits_value(size_t from, size_t count) const {
        uint64_t v = 0;
        for (size_t i = from; i < from + count && i < bits_.size(); ++i)
            v = (v << 1) | bits_[i];
        return v;
    }
    static void push_bits(std::vector<uint32_t>& bits, uint64_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;)
            bits.push_back(i < 64 ? uint32_t((value >> i) & 1) : 0);
    }
    std::vector<uint32_t> reply_bits() {
        std::vector<uint32_t> bits;
        const uint32_t value = chip_[*pending_read_];
        for (uint32_t byte : {4u, *csid_ & 0xFF, *pending_read_ & 0xFF, (*pending_read_ >> 8) & 0xFF, value & 0xFF,
                              (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24})
            push_bits(bits, byte, 8);
        return bits;
    }

    std::optional<uint32_t> csid_;
    range op_, addr_, data_;
    uint32_t read_code_ = 0, write_code_ = 0;
    size_t command_bits_ = 0;
    std::optional<uint32_t> counter_;
    std::vector<uint32_t> bits_, answer_;
    std::optional<uint32_t> pending_read_;
    std::map<uint32_t, uint32_t> chip_;
    std::string frames_;
};

} // namespace spi_chip
