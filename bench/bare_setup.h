#pragma once
// What bare_loop needs to take the same records as the program: the set-up the program gave
// board 1 of system 1 (its last calls, as the emulated library recorded them) and where each
// channel's first record lies in the buffers of one step, as bare_loop's option words
// (bench/bare_loop.cpp says what each holds).
//
// bare_setup_words reads the layout from a frame the display was handed, on the thread that
// builds the display's frames (the window's), while the frame is held.

#include "model/buffer.h"
#include "model/display_config.h"
#include "platform/os/library_loader.h"
#include "platform/qvxapi/qvxemu_test_api.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The arguments after the board of the entry's last call on board 1 of system 1; empty when
// there was none.
inline std::vector<uint64_t> bare_setup_last_call(const char* entry) {
    static const auto last = reinterpret_cast<qvxemu_board_last_call_args_t>(
        os::find_entry(os::load_module("QVXApi.dll"), "qvxemu_board_last_call_args"));
    std::vector<qvxemu_arg_t> args(16);
    const int32_t n = last ? last(entry, 1, 1, args.data(), uint32_t(args.size())) : -1;
    std::vector<uint64_t> values;
    for (int32_t i = 1; i < n && i < int32_t(args.size()); ++i)
        values.push_back(args[size_t(i)].bits);
    return values;
}

inline std::string bare_setup_list(const std::vector<uint64_t>& values, size_t from, size_t count) {
    std::string text;
    for (size_t i = from; i < from + count && i < values.size(); ++i) {
        if (!text.empty())
            text += ',';
        text += std::to_string(uint32_t(values[i]));
    }
    return text;
}

// The option words for a frame of `buffers_per_frame` steps whose enabled channels are
// `channel_keys` (ascending; a channel's key is its bit: A is 1, B 2, C 4, ...); empty when the board's calls were not
// recorded.
inline std::vector<std::string> bare_setup_words(const std::vector<std::shared_ptr<Buffer>>& frame,
                                                 uint32_t buffers_per_frame, const std::vector<int32_t>& channel_keys) {
    const auto clock = bare_setup_last_call("KorvelSetCaptureClock");
    const auto input = bare_setup_last_call("KorvelInputControlEx");
    const auto trigger = bare_setup_last_call("KorvelSetTriggerOperation");
    const auto delay = bare_setup_last_call("KorvelSetTriggerDelay");
    const auto timeout = bare_setup_last_call("KorvelSetTriggerTimeOut");
    const auto transfer = bare_setup_last_call("KorvelBeforeAsyncRead");
    if (clock.size() < 4 || input.size() < 4 || trigger.size() < 9 || transfer.size() < 6 || frame.empty())
        return {};
    std::vector<std::string> words = {
        "clock=" + bare_setup_list(clock, 0, 4),          "input=" + bare_setup_list(input, 1, 3),
        "trigger=" + bare_setup_list(trigger, 0, 9),      "offset=" + std::to_string(int32_t(uint32_t(transfer[1]))),
        "flags=" + std::to_string(uint32_t(transfer[5])),
    };
    if (!delay.empty())
        words.push_back("delay=" + std::to_string(uint32_t(delay[0])));
    if (!timeout.empty())
        words.push_back("timeout=" + std::to_string(uint32_t(timeout[0])));

    // Where sample 0 and sample 1 of record 0 lie, in samples from the buffer's start (the
    // records are 16-bit samples, signed or not).
    const auto place = [](const Buffer& buffer, const output_selector_t& selector, size_t index) {
        const data_layout_t& layout = buffer.data_layout();
        auto* base = const_cast<uint8_t*>(buffer.data());
        const bool is_signed = layout.find_output(selector).data_type == layout_data_type_t::s16;
        const auto at = [&](int32_t sample) {
            return is_signed
                       ? layout.sample_ptr<int16_t>(base, sample, 0, selector) - reinterpret_cast<int16_t*>(base)
                       : layout.sample_ptr<uint16_t>(base, sample, 0, selector) - reinterpret_cast<uint16_t*>(base);
        };
        const auto first = at(0), second = at(1);
        std::ostringstream text;
        text << index << ':' << first << ':' << (second - first);
        return text.str();
    };
    const size_t step = std::max<size_t>(1, frame.size() / std::max<uint32_t>(1, buffers_per_frame));
    std::string layout;
    if (step > 1) {
        // One channel a buffer (parallel DMA), the channels in turn; several buffers a channel
        // when a trigger makes several records.
        const size_t per_channel = std::max<size_t>(1, step / std::max<size_t>(1, channel_keys.size()));
        for (size_t channel = 0; channel < channel_keys.size(); ++channel) {
            const Buffer& buffer = *frame[channel * per_channel];
            if (!layout.empty())
                layout += ',';
            layout += place(buffer, buffer.data_layout().outputs.front().selector, channel * per_channel);
        }
    } else {
        for (const int32_t key : channel_keys) {
            if (!layout.empty())
                layout += ',';
            layout += place(*frame.front(), raw_output_t{key}, 0);
        }
    }
    words.push_back("step=" + std::to_string(step));
    words.push_back("layout=" + layout);
    return words;
}

// The graph's view as bare_loop's "view=" word: the samples across the data area and the
// record's sample at its left edge. The view's range and centre are in seconds, or in samples
// when the window shows samples.
inline std::string bare_view_word(const graph_view_t& view, uint64_t sample_rate, bool in_samples) {
    const double per_unit = in_samples ? 1.0 : double(sample_rate);
    const long long across = std::llround(view.horizontal_scaling * per_unit);
    const long long left = std::llround((view.horizontal_offset - view.horizontal_scaling / 2) * per_unit);
    return "view=" + std::to_string(std::max(1LL, across)) + "," + std::to_string(left);
}

} // namespace bench
