// The baseline of user_loop_bench: a bare Qt program that shows the default board's records as
// live traces, the way one would write it for this one job.
//
// It loads the emulated board library by name and reaches it through its entry points alone,
// makes the set-up calls the program makes for the default configuration once (clock, the two
// inputs, trigger, AUX I/O, pack mode, the transfer), posts a few buffers and starts one endless
// acquisition. At every tick of a 33 ms timer it takes one record (the oldest posted buffer),
// posts the buffer again, reduces each channel to the extremes of each column of the graph,
// draws them as one vertical line per column with QPainter into an image of the graph's size
// (within the graph's data area, as the program draws them), clearing and repainting only the
// rows the traces touched, this frame or the last, over the columns the record spans, and shows
// those. A record of the same bytes as the one before it is not drawn again (the emulated
// inputs' noise takes one of a few periods, so that records repeat now and then): the frames
// shown are the pictures that changed, as the program's are.
//
// Usage: bare_loop <width> <height> <frames> <record length> <records per buffer> <channel mask>
// [<area x> <area y> <area width> <area height>] (the graph's data area, where the traces go; the
// whole image without it).
// After 30 frames shown it counts `frames` frames shown (paints that put a new picture on the
// screen) and prints, on one line, the frames, the wall seconds, the processor time of the whole
// process over them (getrusage) and, where the emulated library counts them, its buffer fills'.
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
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
constexpr int bare_buffers = 4;
constexpr int64_t bare_screen_samples = 25000; // 10 x 500 ns at 5 GS/s
constexpr double bare_range_mv = 800, bare_division_mv = 500;

double bare_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class bare_scope : public QWidget {
  public:
    bare_scope(const bare_api& api, bare_handle board, QSize size, QRect area, uint32_t samples, uint32_t records,
               uint32_t channels, int frames)
        : m_api(api), m_board(board), m_image(size, QImage::Format_RGB32), m_area(area), m_samples(samples),
          m_channels(channels), m_frames(frames) {
        setFixedSize(size);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        m_image.fill(Qt::black);
        // Records follow each other in a buffer; the first is shown.
        m_bytes = uint32_t(samples * records * channels * sizeof(uint16_t));
        const size_t page = 4096, rounded = (m_bytes + page - 1) / page * page;
        for (int i = 0; i < bare_buffers; ++i)
            m_buffers.push_back(static_cast<uint16_t*>(std::aligned_alloc(page, rounded)));
        m_low.resize(size_t(size.width()));
        m_high.resize(size_t(size.width()));
        m_bands.resize(channels);
        connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
    }
    ~bare_scope() override {
        for (uint16_t* b : m_buffers)
            std::free(b);
    }

    bool start() {
        for (uint16_t* b : m_buffers)
            if (m_api.post_buffer(m_board, b, m_bytes) != bare_success)
                return false;
        if (m_api.start_capture(m_board) != bare_success)
            return false;
        m_tick.start(33);
        return true;
    }
    void stop() {
        m_tick.stop();
        m_api.abort_read(m_board);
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
    void tick() {
        uint16_t* buffer = m_buffers[m_turn];
        if (m_api.wait_buffer(m_board, buffer, 100) != bare_success)
            return;
        // A record of the same bytes as the one shown draws the same picture: it is passed over,
        // as the program's presents pass over a picture whose pixels did not change.
        const size_t shown_values = size_t(m_samples) * m_channels;
        if (m_last_record.size() == shown_values &&
            std::memcmp(m_last_record.data(), buffer, shown_values * sizeof(uint16_t)) == 0) {
            m_api.post_buffer(m_board, buffer, m_bytes);
            m_turn = (m_turn + 1) % int(m_buffers.size());
            return;
        }
        m_last_record.assign(buffer, buffer + shown_values);
        const int height = m_image.height();
        // The default picture: ten divisions of 500 ns across the data area at 5 GS/s, eight of
        // 500 mV down; the record from the area's left edge, each channel in a band of its own
        // about its centre line, its codes spanning the input range's 800 mV.
        const int columns = std::min(m_area.width(), int(int64_t(m_area.width()) * m_samples / bare_screen_samples));
        const double rows_per_code = double(m_area.height()) / 8 * (bare_range_mv / bare_division_mv) / 65536.0;
        static const QColor colours[] = {Qt::magenta, Qt::green, Qt::yellow, Qt::cyan};
        QPainter painter(&m_image);
        QRegion shown;
        for (uint32_t channel = 0; channel < m_channels; ++channel) {
            band_t& band = m_bands[channel];
            // The rows this channel's trace touched last time, cleared first.
            if (band.bottom >= band.top)
                painter.fillRect(m_area.left(), band.top, columns, band.bottom - band.top + 1, Qt::black);
            const int centre = m_area.top() + int(int64_t(m_area.height()) * (2 * channel + 1) / (2 * m_channels));
            const auto y_of = [&](int code) {
                return std::clamp(centre - int(std::lround((code - 32768) * rows_per_code)), m_area.top(),
                                  m_area.bottom());
            };
            // Samples of the channels alternate.
            const uint16_t* first = buffer + channel;
            for (int column = 0; column < columns; ++column) {
                const uint32_t begin = uint32_t(uint64_t(column) * m_samples / uint32_t(columns));
                const uint32_t end =
                    std::max(begin + 1, uint32_t(uint64_t(column + 1) * m_samples / uint32_t(columns)));
                int low = first[size_t(begin) * m_channels], high = low;
                for (uint32_t i = begin + 1; i < end; ++i) {
                    const int v = first[size_t(i) * m_channels];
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
                painter.fillRect(QRect(m_area.left() + column, y0, 1, y1 - y0 + 1), colour);
            }
            const int from = std::min(top, band.top), to = std::max(bottom, band.bottom);
            if (to >= from)
                shown += QRect(m_area.left(), from, columns, to - from + 1);
            band = {top, bottom};
        }
        painter.end();
        m_api.post_buffer(m_board, buffer, m_bytes);
        m_turn = (m_turn + 1) % int(m_buffers.size());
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
            m_clock.start();
        } else if (m_shown == bare_settle_frames + m_frames) {
            const double cpu = bare_cpu_seconds() - m_cpu_start;
            std::printf("bare frames %d seconds %.4f cpu %.4f fill %.4f\n", m_frames,
                        double(m_clock.nsecsElapsed()) / 1e9, cpu, m_api.filled() - m_fill_start);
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
    uint32_t m_samples, m_channels, m_bytes = 0;
    int m_frames;
    std::vector<uint16_t*> m_buffers;
    int m_turn = 0;
    std::vector<int> m_low, m_high;
    std::vector<uint16_t> m_last_record; // the record the picture shows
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
                             "<channel mask>\n");
        return 2;
    }
    const QSize size(std::atoi(argv[1]), std::atoi(argv[2]));
    const int frames = std::atoi(argv[3]);
    const auto samples = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const auto records = uint32_t(std::strtoul(argv[5], nullptr, 10));
    const auto mask = uint32_t(std::strtoul(argv[6], nullptr, 10));
    // The data area within the graph, where the traces go: the whole image unless given.
    QRect area(QPoint(0, 0), size);
    if (argc >= 11)
        area = QRect(std::atoi(argv[7]), std::atoi(argv[8]), std::atoi(argv[9]), std::atoi(argv[10])) & area;
    if (area.isEmpty())
        area = QRect(QPoint(0, 0), size);
    QApplication app(argc, argv);
    bare_api api{};
    if (!api.load(std::filesystem::absolute(argv[0]).parent_path())) {
        std::fprintf(stderr, "bare_loop: the board library or one of its entries is missing\n");
        return 1;
    }
    bare_handle board = api.get_board(1, 1);
    // The default configuration's set-up, once: internal clock at 160 MHz, both inputs (DC,
    // range 7, 50 ohm), trigger engine 1 on channel A (rising, level 140) with a time-out,
    // AUX I/O off, native 16-bit samples, and the transfer: records of the given length, endless.
    api.set_parameter_ul(board, 1, 0x10000047, 0);
    api.set_capture_clock(board, 1, 160, 0, 0);
    for (uint32_t channel = 1; channel <= 2; ++channel)
        if (mask & channel)
            api.input_control(board, channel, 2, 7, 2);
    api.set_trigger_operation(board, 0, 0, 0, 1, 140, 1, 0, 1, 140);
    api.set_external_trigger(board, 2, 2);
    api.set_trigger_delay(board, 0);
    api.set_trigger_timeout(board, 100);
    api.configure_aux_io(board, 0, 0);
    api.set_parameter(board, 0, 0x10000072, 0);
    if (api.before_async_read(board, mask, 0, samples, records, bare_endless, 513) != bare_success) {
        std::fprintf(stderr, "bare_loop: the board refused the set-up\n");
        return 1;
    }
    bare_scope scope(api, board, size, area, samples, records, uint32_t(std::popcount(mask)), frames);
    scope.show();
    if (!scope.start()) {
        std::fprintf(stderr, "bare_loop: the acquisition did not start\n");
        return 1;
    }
    return app.exec();
}
