// The baseline of user_loop_bench and window_rest_bench: a bare Qt program that shows a board's
// records as live traces, the way one would write it for this one job.
//
// It loads the emulated board library by name and reaches it through its entry points alone,
// makes the set-up calls the program makes (clock, the inputs, trigger, AUX I/O, pack mode, the
// transfer) once, posts a few buffers and starts one endless acquisition. Each channel's record
// shown is reduced to the extremes of each column of the graph and drawn as one vertical line per
// column with QPainter into an image of the graph's size (within the graph's data area, as the
// program draws them), clearing and repainting only the rows the traces touched, this frame or
// the last, over the columns the record spans; those rows are shown. A record of the same bytes
// as the one before it is not drawn again (the emulated inputs' noise takes one of a few periods,
// so that records repeat now and then): the frames shown are the pictures that changed, as the
// program's are.
//
// Two ways to take the records, at a 33 ms tick:
// - the loop (the default): at every tick it takes one step (one buffer, or one buffer of every
//   channel with parallel DMA: the oldest posted), shows its first record and posts it again, as
//   the loop button shows one acquisition a tick;
// - the stream (stream=1): a reader thread takes every buffer the board delivers, at the board's
//   pace, and posts it again at once, but for the newest complete step, which it holds for the
//   tick; the tick shows the newest step and hands the one it showed before back to be posted.
//   Nothing is copied: a step is posted again once it is neither the newest nor shown.
//
// Usage: bare_loop <width> <height> <frames> <record length> <records per buffer> <channel mask>
// [<area x> <area y> <area width> <area height>] [name=value ...] (the area is the graph's data
// area, where the traces go; the whole image without it). The set-up, where it is not the default
// board's (each a comma-separated list, as the board API takes it, without the board):
//   clock=<source>,<rate>,<edge>,<decimation>   input=<coupling>,<range>,<impedance>
//   trigger=<operation>,<engine>,<source>,<slope>,<level>,<engine>,<source>,<slope>,<level>
//   delay=<samples> timeout=<ticks> offset=<transfer offset> flags=<transfer flags>
//   step=<buffers a step> layout=<buffer>:<offset>:<stride>,... (per channel, ascending: the
//   buffer of the step that holds its records, and where its first sample lies and how far apart
//   its samples are, in samples; by default the channels' samples alternate in one buffer)
//   view=<samples across the data area>,<the record's sample at its left edge> (the graph's
//   view: 25000 samples from sample 0 by default, ten divisions of 500 ns at 5 GS/s)
//   stream=1
// After 30 frames shown it counts `frames` frames shown (paints that put a new picture on the
// screen) and prints, on one line, the frames, the wall seconds, the processor time of the whole
// process over them (getrusage), where the emulated library counts them its buffer fills', and
// the buffers it took.
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bare_handle = void*;
using bare_code = uint32_t;
constexpr bare_code bare_success = 512;

// The entry points the loop uses, as the board library exports them.
struct bare_api {
    bare_handle (*get_board)(uint32_t system, uint32_t board);
    bare_code (*set_parameter_ul)(bare_handle, uint8_t channel, uint32_t parameter, uint32_t value);
    bare_code (*set_parameter)(bare_handle, uint8_t channel, uint32_t parameter, int32_t value);
    bare_code (*set_capture_clock)(bare_handle, uint32_t source, uint32_t rate, uint32_t edge, uint32_t decimation);
    bare_code (*input_control)(bare_handle, uint32_t channel, uint32_t coupling, uint32_t range, uint32_t impedance);
    bare_code (*set_trigger_operation)(bare_handle, uint32_t operation, uint32_t engine1, uint32_t source1,
                                       uint32_t slope1, uint32_t level1, uint32_t engine2, uint32_t source2,
                                       uint32_t slope2, uint32_t level2);
    bare_code (*set_external_trigger)(bare_handle, uint32_t coupling, uint32_t range);
    bare_code (*set_trigger_delay)(bare_handle, uint32_t samples);
    bare_code (*set_trigger_timeout)(bare_handle, uint32_t ticks);
    bare_code (*configure_aux_io)(bare_handle, uint32_t mode, uint32_t parameter);
    bare_code (*before_async_read)(bare_handle, uint32_t mask, int32_t offset, uint32_t samples, uint32_t records,
                                   uint32_t records_per_acquisition, uint32_t flags);
    bare_code (*post_buffer)(bare_handle, void* buffer, uint32_t bytes);
    bare_code (*start_capture)(bare_handle);
    bare_code (*wait_buffer)(bare_handle, void* buffer, uint32_t timeout_ms);
    bare_code (*abort_read)(bare_handle);
    int32_t (*fill_seconds)(uint32_t system, uint32_t board, double* seconds) = nullptr;

    double filled() const {
        double seconds = 0;
        if (fill_seconds)
            fill_seconds(1, 1, &seconds);
        return seconds;
    }

    bool load(const std::filesystem::path& folder) {
        void* library = dlopen((folder / "libQVXApi.so").c_str(), RTLD_NOW);
        if (!library)
            return false;
        bool all = true;
        const auto bind = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
            all = all && entry;
        };
        bind(get_board, "KorvelGetBoardBySystemID");
        bind(set_parameter_ul, "KorvelSetParameterUL");
        bind(set_parameter, "KorvelSetParameter");
        bind(set_capture_clock, "KorvelSetCaptureClock");
        bind(input_control, "KorvelInputControlEx");
        bind(set_trigger_operation, "KorvelSetTriggerOperation");
        bind(set_external_trigger, "KorvelSetExternalTrigger");
        bind(set_trigger_delay, "KorvelSetTriggerDelay");
        bind(set_trigger_timeout, "KorvelSetTriggerTimeOut");
        bind(configure_aux_io, "KorvelConfigureAuxIO");
        bind(before_async_read, "KorvelBeforeAsyncRead");
        bind(post_buffer, "KorvelPostAsyncBuffer");
        bind(start_capture, "KorvelStartCapture");
        bind(wait_buffer, "KorvelWaitAsyncBufferComplete");
        bind(abort_read, "KorvelAbortAsyncRead");
        // The emulated library's count of its buffer fills, where it has one (for benchmarks that
        // set the board's own work apart).
        fill_seconds = reinterpret_cast<decltype(fill_seconds)>(dlsym(library, "qvxemu_dma_fill_seconds"));
        return all;
    }
};

constexpr int bare_settle_frames = 30;
constexpr uint32_t bare_endless = 0x7FFFFFFF;
constexpr int bare_loop_steps = 4;             // steps posted by the loop
constexpr int bare_stream_steps = 8;           // steps posted by the stream: the board never waits for one
constexpr int64_t bare_screen_samples = 25000; // 10 x 500 ns at 5 GS/s
constexpr double bare_range_mv = 800, bare_division_mv = 500;

double bare_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Where a channel's shown record lies in a step: which buffer, the first sample, the distance
// between two samples (in samples).
struct bare_place {
    uint32_t buffer = 0;
    size_t offset = 0, stride = 1;
};

// What the command line says beyond the geometry.
struct bare_options {
    std::vector<uint32_t> clock{1, 160, 0, 0};
    std::vector<uint32_t> input{2, 7, 2};
    std::vector<uint32_t> trigger{0, 0, 0, 1, 140, 1, 0, 1, 140};
    uint32_t delay = 0, timeout = 100, flags = 513, step = 1;
    int32_t offset = 0;
    std::vector<bare_place> layout; // empty: the channels' samples alternate in one buffer
    bool stream = false;
    // The graph's view: the samples across the data area, and the record's sample at its left
    // edge (negative when the record starts within the area).
    int64_t view_across = bare_screen_samples, view_left = 0;

    static std::vector<uint32_t> numbers(const std::string& text) {
        std::vector<uint32_t> values;
        std::istringstream in(text);
        for (std::string item; std::getline(in, item, ',');)
            values.push_back(uint32_t(std::strtoul(item.c_str(), nullptr, 0)));
        return values;
    }
    // False for a word it does not know.
    bool take(const std::string& word) {
        const auto equals = word.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string name = word.substr(0, equals), value = word.substr(equals + 1);
        if (name == "clock" && numbers(value).size() == 4)
            clock = numbers(value);
        else if (name == "input" && numbers(value).size() == 3)
            input = numbers(value);
        else if (name == "trigger" && numbers(value).size() == 9)
            trigger = numbers(value);
        else if (name == "delay")
            delay = uint32_t(std::strtoul(value.c_str(), nullptr, 0));
        else if (name == "timeout")
            timeout = uint32_t(std::strtoul(value.c_str(), nullptr, 0));
        else if (name == "offset")
            offset = int32_t(std::strtol(value.c_str(), nullptr, 0));
        else if (name == "flags")
            flags = uint32_t(std::strtoul(value.c_str(), nullptr, 0));
        else if (name == "step")
            step = std::max<uint32_t>(1, uint32_t(std::strtoul(value.c_str(), nullptr, 0)));
        else if (name == "stream")
            stream = value == "1";
        else if (name == "view") {
            long long across = 0, left = 0;
            if (std::sscanf(value.c_str(), "%lld,%lld", &across, &left) != 2 || across <= 0)
                return false;
            view_across = across;
            view_left = left;
        } else if (name == "layout") {
            std::istringstream in(value);
            for (std::string item; std::getline(in, item, ',');) {
                bare_place place;
                if (std::sscanf(item.c_str(), "%u:%zu:%zu", &place.buffer, &place.offset, &place.stride) != 3)
                    return false;
                layout.push_back(place);
            }
        } else
            return false;
        return true;
    }
};

class bare_scope : public QWidget {
  public:
    bare_scope(const bare_api& api, bare_handle board, QSize size, QRect area, uint32_t samples, uint32_t records,
               uint32_t channels, int frames, const bare_options& options)
        : m_api(api), m_board(board), m_image(size, QImage::Format_RGB32), m_area(area), m_channels(channels),
          m_frames(frames), m_step(options.step), m_stream(options.stream) {
        setFixedSize(size);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        m_image.fill(Qt::black);
        // A buffer holds every record of the channels it carries.
        const uint32_t per_buffer = options.layout.empty() ? channels : std::max(1u, channels / m_step);
        m_bytes = uint32_t(uint64_t(samples) * records * per_buffer * sizeof(uint16_t));
        const size_t page = 4096, rounded = (m_bytes + page - 1) / page * page;
        const int steps = m_stream ? bare_stream_steps : bare_loop_steps;
        for (int i = 0; i < steps * int(m_step); ++i)
            m_buffers.push_back(static_cast<uint16_t*>(std::aligned_alloc(page, rounded)));
        m_places = options.layout;
        if (m_places.empty())
            for (uint32_t channel = 0; channel < channels; ++channel)
                m_places.push_back({0, channel, channels});
        m_places.resize(channels, m_places.empty() ? bare_place{} : m_places.back());
        // The columns the record spans and the samples each takes: column c of the area holds the
        // record's samples from left + c x across / width on; only those shown are read.
        const int64_t width = area.width(), across = options.view_across, left = options.view_left;
        for (int64_t c = 0; c < width; ++c) {
            const int64_t begin = std::max<int64_t>(0, left + c * across / width);
            const int64_t end = std::min<int64_t>(samples, left + (c + 1) * across / width);
            if (begin >= int64_t(samples))
                break;
            if (end <= 0)
                continue;
            if (m_begins.empty())
                m_first_column = int(c);
            m_begins.push_back(uint32_t(begin));
            m_ends.push_back(uint32_t(std::max(end, begin + 1)));
        }
        if (m_begins.empty()) {
            m_begins = {0};
            m_ends = {1};
        }
        const size_t shown_from = m_begins.front(), shown_to = m_ends.back();
        for (const bare_place& place : m_places) {
            const size_t end = place.offset + (shown_to - 1) * place.stride + 1;
            const auto it = std::find_if(m_spans.begin(), m_spans.end(),
                                         [&](const span_t& span) { return span.buffer == place.buffer; });
            const size_t begin = place.offset + shown_from * place.stride;
            if (it == m_spans.end())
                m_spans.push_back({place.buffer, begin, end});
            else
                *it = {place.buffer, std::min(it->begin, begin), std::max(it->end, end)};
        }
        m_low.resize(size_t(size.width()));
        m_high.resize(size_t(size.width()));
        m_bands.resize(channels);
        connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
    }
    ~bare_scope() override {
        stop();
        for (uint16_t* b : m_buffers)
            std::free(b);
    }

    bool start() {
        for (uint16_t* b : m_buffers)
            if (m_api.post_buffer(m_board, b, m_bytes) != bare_success)
                return false;
        if (m_api.start_capture(m_board) != bare_success)
            return false;
        if (m_stream)
            m_reader = std::thread([this] { read(); });
        m_tick.start(33);
        return true;
    }
    void stop() {
        m_tick.stop();
        m_stopping = true;
        m_api.abort_read(m_board);
        if (m_reader.joinable())
            m_reader.join();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).drawImage(event->rect().topLeft(), m_image, event->rect());
        if (m_new_picture) {
            m_new_picture = false;
            shown();
        }
    }

  private:
    size_t steps() const { return m_buffers.size() / m_step; }
    uint16_t* buffer_of(size_t step, uint32_t index) const { return m_buffers[step * m_step + index]; }
    void post_step(size_t step) {
        for (uint32_t i = 0; i < m_step; ++i)
            m_api.post_buffer(m_board, buffer_of(step, i), m_bytes);
    }
    // Waits for the buffers of the step from `index` on, in turn; false when one did not come
    // (`index` then says which one the next wait is for).
    bool wait_step(size_t step, uint32_t& index) {
        for (; index < m_step; ++index) {
            if (m_api.wait_buffer(m_board, buffer_of(step, index), 100) != bare_success)
                return false;
            ++m_taken;
        }
        index = 0;
        return true;
    }

    // The stream's reader: every step in the order they were posted; the newest complete step
    // waits for the tick, the one before it goes back to the board, as do those the tick showed.
    void read() {
        // The steps posted, in the order the board fills them.
        std::deque<size_t> posted;
        for (size_t step = 0; step < steps(); ++step)
            posted.push_back(step);
        uint32_t index = 0;
        std::vector<size_t> repost;
        while (!m_stopping && !posted.empty()) {
            if (!wait_step(posted.front(), index)) {
                if (m_stopping)
                    return;
                continue; // a time-out: the same step again
            }
            const size_t complete = posted.front();
            posted.pop_front();
            {
                std::lock_guard lock(m_mutex);
                if (m_newest)
                    repost.push_back(*m_newest);
                m_newest = complete;
                repost.insert(repost.end(), m_returned.begin(), m_returned.end());
                m_returned.clear();
            }
            for (const size_t step : repost) {
                post_step(step);
                posted.push_back(step);
            }
            repost.clear();
        }
    }

    // The step the tick shows, if there is a new one: the oldest posted for the loop, the newest
    // complete one for the stream.
    std::optional<size_t> take_step() {
        if (!m_stream) {
            const size_t step = m_turn;
            if (!wait_step(step, m_turn_index))
                return std::nullopt;
            m_turn = (m_turn + 1) % steps();
            return step;
        }
        std::lock_guard lock(m_mutex);
        if (!m_newest)
            return std::nullopt;
        const size_t step = *m_newest;
        m_newest.reset();
        return step;
    }
    // The step is shown: the loop posts it again at once, the stream once another is shown.
    void done_with(size_t step) {
        if (!m_stream) {
            post_step(step);
            return;
        }
        if (m_shown_step) {
            std::lock_guard lock(m_mutex);
            m_returned.push_back(*m_shown_step);
        }
        m_shown_step = step;
    }

    // Whether the shown records of the step are those shown last (the span of each buffer that
    // holds them); keeps them when they are not.
    bool same_as_shown(size_t step) {
        bool same = m_last_records.size() == m_spans.size();
        m_last_records.resize(m_spans.size());
        for (size_t i = 0; i < m_spans.size(); ++i) {
            const span_t& span = m_spans[i];
            const uint16_t* from = buffer_of(step, span.buffer) + span.begin;
            std::vector<uint16_t>& last = m_last_records[i];
            const size_t values = span.end - span.begin;
            if (same && last.size() == values && std::memcmp(last.data(), from, values * sizeof(uint16_t)) == 0)
                continue;
            same = false;
            last.assign(from, from + values);
        }
        return same;
    }

    void tick() {
        const std::optional<size_t> step = take_step();
        if (!step)
            return;
        // A record of the same bytes as the one shown draws the same picture: it is passed over,
        // as the program's presents pass over a picture whose pixels did not change.
        if (same_as_shown(*step)) {
            done_with(*step);
            return;
        }
        const int height = m_image.height();
        // The picture: the graph's view across the data area (ten divisions of 500 ns at 5 GS/s
        // by default), eight divisions of 500 mV down; each channel in a band of its own about its
        // centre line, its codes spanning the input range's 800 mV.
        const int columns = int(m_begins.size());
        const int left = m_area.left() + m_first_column;
        const double rows_per_code = double(m_area.height()) / 8 * (bare_range_mv / bare_division_mv) / 65536.0;
        static const QColor colours[] = {Qt::magenta, Qt::green, Qt::yellow, Qt::cyan};
        QPainter painter(&m_image);
        QRegion shown;
        for (uint32_t channel = 0; channel < m_channels; ++channel) {
            band_t& band = m_bands[channel];
            // The rows this channel's trace touched last time, cleared first.
            if (band.bottom >= band.top)
                painter.fillRect(left, band.top, columns, band.bottom - band.top + 1, Qt::black);
            const int centre = m_area.top() + int(int64_t(m_area.height()) * (2 * channel + 1) / (2 * m_channels));
            const auto y_of = [&](int code) {
                return std::clamp(centre - int(std::lround((code - 32768) * rows_per_code)), m_area.top(),
                                  m_area.bottom());
            };
            const bare_place& place = m_places[channel];
            const uint16_t* first = buffer_of(*step, place.buffer) + place.offset;
            const size_t stride = place.stride;
            for (int column = 0; column < columns; ++column) {
                const uint32_t begin = m_begins[size_t(column)], end = m_ends[size_t(column)];
                int low = first[size_t(begin) * stride], high = low;
                for (uint32_t i = begin + 1; i < end; ++i) {
                    const int v = first[size_t(i) * stride];
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                m_low[size_t(column)] = low;
                m_high[size_t(column)] = high;
            }
            int top = height, bottom = -1;
            const QColor& colour = colours[channel % 4];
            for (int column = 0; column < columns; ++column) {
                // Joined to the column before, as a trace is.
                int low = m_low[size_t(column)], high = m_high[size_t(column)];
                if (column > 0) {
                    low = std::min(low, m_high[size_t(column) - 1]);
                    high = std::max(high, m_low[size_t(column) - 1]);
                }
                const int y0 = y_of(high), y1 = y_of(low);
                top = std::min(top, y0);
                bottom = std::max(bottom, y1);
                painter.fillRect(QRect(left + column, y0, 1, y1 - y0 + 1), colour);
            }
            const int from = std::min(top, band.top), to = std::max(bottom, band.bottom);
            if (to >= from)
                shown += QRect(left, from, columns, to - from + 1);
            band = {top, bottom};
        }
        painter.end();
        done_with(*step);
        if (!shown.isEmpty()) {
            m_new_picture = true;
            update(shown);
        }
    }

    void shown() {
        ++m_shown;
        if (m_shown == bare_settle_frames) {
            m_cpu_start = bare_cpu_seconds();
            m_fill_start = m_api.filled();
            m_taken_start = m_taken;
            m_clock.start();
        } else if (m_shown == bare_settle_frames + m_frames) {
            const double cpu = bare_cpu_seconds() - m_cpu_start;
            const double fill = m_api.filled() - m_fill_start;
            const uint64_t taken = m_taken - m_taken_start;
            std::printf("bare frames %d seconds %.4f cpu %.4f fill %.4f buffers %llu\n", m_frames,
                        double(m_clock.nsecsElapsed()) / 1e9, cpu, fill, (unsigned long long)taken);
            std::fflush(stdout);
            stop();
            if (const char* picture = std::getenv("PELORIN_BENCH_PICTURE"))
                m_image.save(QString(picture).arg("bare"));
            QCoreApplication::quit();
        }
    }

    const bare_api& m_api;
    bare_handle m_board;
    QImage m_image;
    QRect m_area;
    uint32_t m_channels, m_bytes = 0;
    int m_frames;
    uint32_t m_step;
    bool m_stream;
    std::vector<uint16_t*> m_buffers; // steps of m_step buffers
    std::vector<bare_place> m_places; // per channel
    size_t m_turn = 0;                // the loop's next step
    uint32_t m_turn_index = 0;        // and its next buffer
    // The stream: the reader, the newest complete step (for the tick), the steps shown and handed
    // back, and the step the picture shows.
    std::thread m_reader;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::optional<size_t> m_newest;
    std::vector<size_t> m_returned;
    std::optional<size_t> m_shown_step;
    std::atomic<uint64_t> m_taken{0}; // buffers taken from the board
    uint64_t m_taken_start = 0;
    // The samples of the columns the record spans (from begin to end), the first of them within
    // the area, and each channel's extremes in each.
    std::vector<uint32_t> m_begins, m_ends;
    int m_first_column = 0;
    std::vector<int> m_low, m_high;
    // Per buffer of a step that holds shown records, the values from the first to the last of
    // them, and those the picture shows.
    struct span_t {
        uint32_t buffer = 0;
        size_t begin = 0, end = 0;
    };
    std::vector<span_t> m_spans;
    std::vector<std::vector<uint16_t>> m_last_records;
    struct band_t {
        int top = 0, bottom = -1;
    };
    std::vector<band_t> m_bands;
    bool m_new_picture = false;
    int m_shown = 0;
    double m_cpu_start = 0, m_fill_start = 0;
    QElapsedTimer m_clock;
    QTimer m_tick;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: bare_loop <width> <height> <frames> <record length> <records per buffer> "
                             "<channel mask> [<area x> <area y> <area width> <area height>] [name=value ...]\n");
        return 2;
    }
    const QSize size(std::atoi(argv[1]), std::atoi(argv[2]));
    const int frames = std::atoi(argv[3]);
    const auto samples = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const auto records = uint32_t(std::strtoul(argv[5], nullptr, 10));
    const auto mask = uint32_t(std::strtoul(argv[6], nullptr, 10));
    std::vector<std::string> numbers;
    bare_options options;
    for (int i = 7; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.find('=') == std::string::npos)
            numbers.push_back(word);
        else if (!options.take(word)) {
            std::fprintf(stderr, "bare_loop: %s is not an option it knows\n", argv[i]);
            return 2;
        }
    }
    // The data area within the graph, where the traces go: the whole image unless given.
    QRect area(QPoint(0, 0), size);
    if (numbers.size() >= 4)
        area = QRect(std::atoi(numbers[0].c_str()), std::atoi(numbers[1].c_str()), std::atoi(numbers[2].c_str()),
                     std::atoi(numbers[3].c_str())) &
               area;
    if (area.isEmpty())
        area = QRect(QPoint(0, 0), size);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    bare_api api{};
    if (!api.load(std::filesystem::absolute(argv[0]).parent_path())) {
        std::fprintf(stderr, "bare_loop: the board library or one of its entries is missing\n");
        return 1;
    }
    bare_handle board = api.get_board(1, 1);
    // The set-up, once (the default board's unless told otherwise): the clock (internal, 160 MHz),
    // every input of the mask (DC, range 7, 50 ohm), trigger engine 1 on channel A (rising, level
    // 140) with a time-out, AUX I/O off, native 16-bit samples, and the transfer: records of the
    // given length, endless.
    const auto& c = options.clock;
    const auto& t = options.trigger;
    api.set_parameter_ul(board, 1, 0x10000047, 0);
    api.set_capture_clock(board, c[0], c[1], c[2], c[3]);
    for (uint32_t channel = 1; channel != 0 && channel <= mask; channel <<= 1)
        if (mask & channel)
            api.input_control(board, channel, options.input[0], options.input[1], options.input[2]);
    api.set_trigger_operation(board, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
    api.set_external_trigger(board, 2, 2);
    api.set_trigger_delay(board, options.delay);
    api.set_trigger_timeout(board, options.timeout);
    api.configure_aux_io(board, 0, 0);
    api.set_parameter(board, 0, 0x10000072, 0);
    if (api.before_async_read(board, mask, options.offset, samples, records, bare_endless, options.flags) !=
        bare_success) {
        std::fprintf(stderr, "bare_loop: the board refused the set-up\n");
        return 1;
    }
    bare_scope scope(api, board, size, area, samples, records, uint32_t(std::popcount(mask)), frames, options);
    scope.show();
    if (!scope.start()) {
        std::fprintf(stderr, "bare_loop: the acquisition did not start\n");
        return 1;
    }
    return app.exec();
}
