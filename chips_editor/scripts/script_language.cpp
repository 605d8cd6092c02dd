// The script parser and runner.
#include "chips_editor/scripts/script_language.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "chips_editor/scripts/register_grammar.h"

namespace chips_editor {

namespace {

namespace script_x3 = boost::spirit::x3;

// Runs or checks a script line by line against a set of named chips. execute_script splits the
// text, parse_script_line turns each line into a command word, a device name and numbers, and
// script_runner matches the word against a table, validates the numbers and accesses the device.
// Problems travel back as exceptions, which execute_script turns into log entries and its result.
// A check goes the same way but touches no register and does not sleep.
enum class script_command { exit, delay, read, write, get, set, wait, none };

// A script error: the message that goes after "Error line n:  ".
struct script_error {
    const char* text;
};

// A stop request cut the run short.
struct script_interrupted {};

// Compares only the first letters, ignoring case, so "READ" and "Reading" both match "read". The
// word alone is lowered, so the names in the table must be lower case.
bool script_word_begins_with(const std::string& word, std::string_view name) {
    if (word.size() < name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != name[i])
            return false;
    return true;
}

// What the line does, and the numbers it needs.
struct script_command_entry {
    script_command command;
    std::string_view name;
    std::string_view echo;
    size_t numbers;
    bool needs_device;
};

// In the order of recognition; the device is looked up between delay and read.
constexpr script_command_entry script_commands[] = {
    {script_command::exit, "exit", "EXIT", 0, false}, {script_command::delay, "delay", "DELAY", 1, false},
    {script_command::read, "read", "READ", 1, true},  {script_command::write, "write", "WRITE", 2, true},
    {script_command::get, "get", "GET", 3, true},     {script_command::set, "set", "SET", 4, true},
    {script_command::wait, "wait", "WAIT", 5, true},
};

// The views point into the data, which must outlive them. Empty pieces are kept so that positions
// match line numbers: a text of "a", an empty line and "b" gives three views.
std::vector<std::string_view> script_split_lines(std::string_view data) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t end = data.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(data.substr(start));
            break;
        }
        lines.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The register access of one script line: one register, no reserved bits, no fields.
Register script_register(uint32_t address, uint32_t value = 0) {
    Register r;
    r.address = address;
    r.value = value;
    return r;
}

uint32_t script_read(chip_device& device, uint32_t address) {
    return device.read_registers({script_register(address)}, false).at(0).value;
}

void script_write(chip_device& device, uint32_t address, uint32_t value) {
    device.write_registers({script_register(address, value)});
}

// The text of a device failure with its causes: "Could not read register: <cause>".
std::string script_failure_text(const std::exception& e) {
    std::string text = e.what();
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        text += ": " + script_failure_text(cause);
    } catch (...) {
        // @ignored: a cause that is no std::exception has no text to add.
    }
    return text;
}

class script_runner {
  public:
    script_runner(const device_map& devices, bool check_only, const script_stop* stop)
        : devices_(devices), check_only_(check_only), stop_(stop) {}

    // The echo text of a line carried out (or checked); raises script_error. `stop` is set by exit.
    std::string line(const script_line& parsed, bool& stop) {
        const script_command_entry* entry = nullptr;
        for (const auto& candidate : script_commands) {
            // The lookup sits inside the search, so exit and delay work without a device, while an
            // unknown word with an unknown device is reported as "Device not found", not "Command
            // not found".
            if (candidate.needs_device && !device_) {
                auto found = devices_.find(parsed.device);
                if (found == devices_.end() || !found->second)
                    throw script_error{"Device not found"};
                device_ = found->second.get();
            }
            if (script_word_begins_with(parsed.command, candidate.name)) {
                entry = &candidate;
                break;
            }
        }
        if (!entry)
            throw script_error{"Command not found"};
        if (entry->command == script_command::exit) {
            stop = true;
            return std::string(entry->echo);
        }
        const auto& p = parsed.numbers;
        if (p.size() != entry->numbers)
            throw script_error{"Invalid parameter count"};
        if (entry->command == script_command::delay) {
            if (!check_only_) {
                const std::chrono::milliseconds time(p[0]);
                if (!stop_)
                    std::this_thread::sleep_for(time);
                else if (!stop_->sleep_for(time))
                    throw script_interrupted{};
            }
            return fmt::format("{:6s} {}ms", entry->echo, p[0]);
        }
        return device_line(*entry, parsed.device, p);
    }

    // Must be called before each line: line() looks a device up only while this pointer is null,
    // so a leftover one would send the next command to the previous line's chip.
    void reset() { device_ = nullptr; }

  private:
    // Relies on line() having set device_, which holds because only exit and delay need no device
    // and both return earlier. Limits are tested before the access they guard, and in a check too;
    // a check shows 0 where a reading would stand.
    std::string device_line(const script_command_entry& entry, const std::string& name,
                            const std::vector<uint32_t>& p) {
        using namespace register_grammar;
        const auto& access = device_->config().access;
        const int ad = hex_digit_count(access.addr_size);
        const int dd = hex_digit_count(access.data_size);
        const uint32_t address = p[0];
        if (address > low_bits_mask(access.addr_size))
            throw script_error{"Address too large"};
        if (entry.command == script_command::read) {
            const uint32_t value = check_only_ ? 0 : script_read(*device_, address);
            return fmt::format("{:6s} {:13s} 0x{:0{}X} [0x{:0{}X}]", entry.echo, name, address, ad, value, dd);
        }
        if (entry.command == script_command::write) {
            if (p[1] > low_bits_mask(access.data_size))
                throw script_error{"Data too large"};
            if (!check_only_)
                script_write(*device_, address, p[1]);
            return fmt::format("{:6s} {:13s} 0x{:0{}X} 0x{:0{}X}", entry.echo, name, address, ad, p[1], dd);
        }
        // Wrapped to 0 to 31 because shifting a 32-bit value by 32 or more is undefined: 36 acts
        // as 4, though the echo still shows 36.
        const uint32_t shift = p[1] % 32;
        // A field width wraps modulo 64: 64 bits is a field of none, 65 of one bit. The echo has
        // at most the 16 digits of 64 bits (hex_digit_count).
        const uint32_t width = p[2];
        // The shift is done in 64 bits so that a width of 32 gives 0xFFFFFFFF. A width of 8 gives
        // 0xFF, and one of 40 is cut to 0xFFFFFFFF by the cast.
        const uint32_t mask = uint32_t((uint64_t(1) << (width % 64)) - 1);
        const int fd = hex_digit_count(width);
        const auto shown_shift = int64_t(p[1]), shown_width = int64_t(p[2]);
        switch (entry.command) {
        case script_command::get: {
            const uint32_t field = check_only_ ? 0 : (script_read(*device_, address) >> shift) & mask;
            return fmt::format("{:6s} {:13s} 0x{:0{}X} {:-2d} {:-2d} [0x{:0{}X}]", entry.echo, name, address, ad,
                               shown_shift, shown_width, field, fd);
        }
        case script_command::set: {
            if (p[3] > mask)
                throw script_error{"Data too large"};
            if (!check_only_) {
                // The register is read first so that bits outside the field keep their value:
                // 0x1234 with shift 4, width 8 and data 0xAB becomes 0x1004 | 0xAB0, that is
                // 0x1AB4.
                const uint32_t r = script_read(*device_, address);
                script_write(*device_, address, (r & ~(mask << shift)) | (p[3] << shift));
            }
            return fmt::format("{:6s} {:13s} 0x{:0{}X} {:-2d} {:-2d} 0x{:0{}X}", entry.echo, name, address, ad,
                               shown_shift, shown_width, p[3], fd);
        }
        case script_command::wait: {
            if (p[3] > mask)
                throw script_error{"Data too large"};
            const uint32_t expected = p[3];
            uint32_t field = 0;
            bool matched = false;
            if (!check_only_) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p[4]);
                // The stop is tested once per round, before the read, so a request made during the
                // pause takes effect when the pause ends. The last reading stays in field for the
                // echo.
                while (std::chrono::steady_clock::now() < deadline) {
                    if (stopped())
                        throw script_interrupted{};
                    field = (script_read(*device_, address) >> shift) & mask;
                    if (field == expected)
                        break;
                    std::this_thread::sleep_for(wait_poll_interval);
                }
                // Running out of time raises no error: the echo ends in [0] instead of [1] and the
                // script goes on with its next line.
                matched = field == expected;
            }
            return fmt::format("{:6s} {:13s} 0x{:0{}X} {:-2d} {:-2d} 0x{:0{}X} {}ms [{}]", entry.echo, name, address,
                               ad, shown_shift, shown_width, field, fd, p[4], matched ? 1 : 0);
        }
        case script_command::exit:
        case script_command::delay:
        case script_command::read:
        case script_command::write:
        case script_command::none: break;
        }
        throw script_error{"Command not found"};
    }

    bool stopped() const { return stop_ && stop_->requested(); }

    const device_map& devices_;
    bool check_only_;
    const script_stop* stop_;
    chip_device* device_ = nullptr;
};

} // namespace

line_parse parse_script_line(std::string_view text, script_line& out) {
    using namespace register_grammar;
    out = {};
    auto it = text.begin();
    const auto end = text.end();
    skip_blanks(it, end);
    // Empty and comment-only lines end here. Bytes from 0x80 up are caught by the first test where
    // char is signed, by the last where it is not.
    if (it == end || *it < 0x21 || *it > 0x7E)
        return line_parse::ignored;
    if (!script_x3::parse(it, end, +script_x3::ascii::alpha, out.command))
        return line_parse::no_command;
    const auto device_rule =
        script_x3::raw[script_x3::lexeme[script_x3::ascii::alpha >> +(script_x3::ascii::alnum | '-')]];
    auto after_command = it;
    if (!script_x3::phrase_parse(it, end, device_rule, skipper, out.device)) {
        // No device name here, as in "delay 100": drop what a partial match may have left and
        // start the numbers right after the command.
        out.device.clear();
        it = after_command;
    }
    // Takes as many numbers as follow, possibly none; whether the count is right is left to the
    // runner, which knows the command.
    script_x3::phrase_parse(it, end, *number, skipper, out.numbers);
    return line_parse::parsed;
}

void script_stop::request() {
    {
        // Stored under the mutex so that a sleeper that has just found no request cannot miss the
        // wake-up before it blocks.
        std::lock_guard lock(mutex_);
        requested_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
}

bool script_stop::sleep_for(std::chrono::milliseconds time) const {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so the result is true after the full time and false
    // when a stop was requested, at once if it came before the call. The predicate also absorbs
    // spurious wake-ups.
    return !wake_.wait_for(lock, time, [this] { return requested(); });
}

std::string script_interrupted_text(const std::string& name) {
    return fmt::format("\n>>> Interrupted {}\n", name);
}

bool execute_script(const script_t& script, board_device_t, device_map devices, const log_callback& log,
                    bool check_only, const script_stop* stop) {
    const int32_t error_kind = check_only ? log_kind::check_error : log_kind::run_error;
    log({log_kind::console, 0, fmt::format("\n>>> Running {}\n", script.name)});
    script_runner runner(devices, check_only, check_only ? nullptr : stop);
    int errors = 0;
    int32_t n = 0;
    for (const auto line_text : script_split_lines(script.data)) {
        // Counts from 0 and includes ignored lines, so it is the position in the text and not
        // among the commands.
        const int32_t number = n++;
        if (!check_only && stop && stop->requested()) {
            log({log_kind::console, 0, script_interrupted_text(script.name)});
            return false;
        }
        script_line parsed;
        const line_parse parse = parse_script_line(line_text, parsed);
        if (parse == line_parse::ignored)
            continue;
        std::string message;
        bool stop = false;
        try {
            if (parse == line_parse::no_command)
                throw script_error{"Parsing command failed"};
            runner.reset();
            const std::string echo = runner.line(parsed, stop);
            // A check logs no echo except that of exit, where checking ends as well, so the lines
            // after it are not examined.
            if (!check_only || stop)
                log({log_kind::console, number, fmt::format(" {:-4d}:  {}", number, echo)});
            if (stop)
                break;
            continue;
        } catch (const script_error& e) {
            message = e.text;
        } catch (const script_interrupted&) {
            log({log_kind::console, 0, script_interrupted_text(script.name)});
            return false;
        } catch (const std::exception& e) {
            // A chip that cannot be read or written ends the run; the console says so.
            log({error_kind, number, fmt::format("Error line {:d}:  {}", number, script_failure_text(e))});
            log({log_kind::console, 0, fmt::format("\n>>> End of {}\n", script.name)});
            return false;
        }
        log({error_kind, number, fmt::format("Error line {:d}:  {}", number, message)});
        // A run ends at its first error; a check goes on, to report every bad line up to an exit
        // or the end of the script.
        if (!check_only)
            return false;
        ++errors;
    }
    log({log_kind::console, 0, fmt::format("\n>>> End of {}\n", script.name)});
    return errors == 0;
}

} // namespace chips_editor
