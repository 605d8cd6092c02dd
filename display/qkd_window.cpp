// QKDWindow: forwarding and keeping, time-based persistence, the hub side of a display
// window, and its mouse, wheel and tool tip.
#include "display/qkd_window.h"

#include "display/cursor_store.h"
#include "display/display_log.h"
#include "display/probe.h"
#include "model/number_format.h"
#include "model/typed_hub.h"
#include "platform/d3d11/window.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// The wall clock in 100 ns ticks.
int64_t wall_clock_ticks() {
    using ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

const char* text_or_empty(const char* text) {
    return text ? text : "";
}

// A view entry that differs from the configuration's value; a NaN on either side differs.
bool differs(double published, double current) {
    return !(published == current);
}

// The whole text read as a number (as the display writes them: fmt's shortest form).
std::optional<double> read_number(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<int64_t> read_integer(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// The buffer id written in a name or probe text: at most four characters from `start`, up to
// the first `end`, as a decimal number truncated to 8 bits.
std::optional<uint8_t> read_buffer_id(const std::string& text, size_t start, char end) {
    if (text.size() < start)
        return std::nullopt;
    std::string digits = text.substr(start, 4);
    digits = digits.substr(0, digits.find(end));
    const auto value = read_integer(digits);
    if (!value)
        return std::nullopt;
    return uint8_t(*value);
}

bool contains(const std::string& text, std::string_view word) {
    return text.find(word) != std::string::npos;
}

// The id of a trace's built-in cursor from its name, which starts with the prefix.
std::optional<uint8_t> read_buffer_cursor_id(const std::string& name) {
    return read_buffer_id(name, buffer_cursor_prefix.size(), '_');
}

// The id of a trace from its probe text, which starts with the buffer key.
std::optional<uint8_t> read_probed_buffer_id(const std::string& probe) {
    return read_buffer_id(probe, probe_buffer_key.size(), ';');
}

// A user cursor's name: user_cursor_word + "_" + "t" (time domain) or "d" + "_" + the
// cursor's number + "V" (a horizontal line measuring values) or "H" (a vertical line on the
// horizontal axis). The graph widgets write these names; the window reads them at fixed places.
constexpr std::string_view user_cursor_word = "USER_CURSOR";
constexpr size_t user_cursor_graph_at = user_cursor_word.size() + 1; // 't' or 'd', after the '_'
constexpr size_t user_cursor_number_at = user_cursor_graph_at + 2;   // after the next '_'
constexpr char user_cursor_time_domain = 't';
constexpr char user_cursor_measures_values = 'V';

struct user_cursor_name {
    int32_t key;  // the user cursors' graph: 0 time domain, 1 spectrum (user_cursors_pos_t)
    size_t index; // position index: cursor number - 1
    bool vertical;
};

std::optional<user_cursor_name> read_user_cursor(const std::string& name) {
    // Shorter names lack the characters read below.
    if (!contains(name, user_cursor_word) || name.size() <= user_cursor_number_at || name[user_cursor_number_at] < '1')
        return std::nullopt;
    const auto graph =
        name[user_cursor_graph_at] == user_cursor_time_domain ? Graph_type::time_domain : Graph_type::frequency_domain;
    return user_cursor_name{int32_t(graph), size_t(name[user_cursor_number_at] - '1'),
                            name.back() == user_cursor_measures_values};
}

// The bounds of the display-scaling requests' vertical zooms, per graph kind. A zoom in halves
// a range only while it is above the lower bound, a zoom out doubles it only while it is below
// the upper one, so the ranges a user can step to stay within half the lower and twice the
// upper bound. The time-domain bounds are volts, about 5 mV to 150 V; the spectrum's are
// decibels, about 50 dB to 1.5 x 10^6. Each lower bound lies just above its round value
// (5.01 mV, 51 dB) so that a range of exactly that value is no longer halved. The values are
// written as the products of their two factors, so that they are the very same doubles the
// settings pages and the tests compute.
struct vertical_zoom_bounds {
    double zoom_in_above;
    double zoom_out_below;
};
constexpr vertical_zoom_bounds time_domain_vertical_zoom{1e-5 * 501, 10.0 * 15};
constexpr vertical_zoom_bounds spectrum_vertical_zoom{10 * 5.1, 1e5 * 15};

// Whether a hub value names an operation: a value that does not is ignored whole.
bool names_an_operation(display_scaling_operation operation) {
    switch (operation) {
    case display_scaling_operation::vertical_zoom_in:
    case display_scaling_operation::vertical_zoom_out:
    case display_scaling_operation::set_vertical_range:
    case display_scaling_operation::horizontal_zoom_in:
    case display_scaling_operation::horizontal_zoom_out:
    case display_scaling_operation::set_horizontal_range:
    case display_scaling_operation::set_vertical_centre: return true;
    }
    return false;
}

// Engineering notation with four digits, an SI prefix and trailing zeros kept.
std::string engineering(double value) {
    return engineering_text(value, 4, false, true);
}

// A value of the tip and its unit, one blank between them: the blanks engineering_text writes
// for a value without a prefix give way to that one blank ("-74.25 dB", "146.5 mV", "12.00").
std::string tip_quantity(double value, const char* unit) {
    std::string text = engineering(value);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (*unit == '\0')
        return text;
    return text.find(' ') == std::string::npos ? text + " " + unit : text + unit;
}

// A floating-point sample with the four significant digits the axis read-out beside it has,
// not the seventeen a double prints with.
std::string tip_sample(double value) {
    return fmt::format("{:.4g}", value);
}

} // namespace

void report_window_step_failure(const std::exception& error, bool from_display) {
    // The display writes its own errors to its log before it throws them.
    if (!from_display)
        display_log(spdlog::level::err, fmt::format("QKDWindow: {}", error.what()));
}

QKDWindow::QKDWindow(uint64_t windowId, rendererBackend backend, unsigned deviceIndex, QWidget* parent)
    : QWindow(), m_window_id(windowId), m_renderer_backend(backend), m_device_index(deviceIndex),
      m_alive(std::make_shared<QKDWindow*>(this)) {
    resize(640, 480);

    connect(this, &QWindow::screenChanged, this, &QKDWindow::onScreenChanged, Qt::DirectConnection);

    subscribe<notification_t::display_scaling_changed>(&QKDWindow::on_updated_display_scaling);
    subscribe<notification_t::horizontal_units_changed>(&QKDWindow::update_horizontal_units);
    subscribe<notification_t::horizontal_cursors_changed>(&QKDWindow::on_horizontal_cursors_updated);
    subscribe<notification_t::vertical_cursors_changed>(&QKDWindow::on_vertical_cursors_updated);

    update_horizontal_units(false);

    m_tool_tip_timer.setInterval(1000);
    m_tool_tip_timer.setSingleShot(true);
    connect(&m_tool_tip_timer, &QTimer::timeout, this, [this] { guarded([this] { showToolTip(); }); });

    m_tool_tip_label = new QLabel(parent);
    m_tool_tip_label_owned = parent == nullptr;
    m_tool_tip_label->hide();
}

QKDWindow::~QKDWindow() {
    // From here on the hub callbacks find the window gone.
    m_alive.reset();
    m_paint_timer.stop();
    m_tool_tip_timer.stop();
    if (m_tool_tip_label_owned)
        delete m_tool_tip_label.data();
    m_display.reset();
}

template <notification_t Id, class Argument> void QKDWindow::subscribe(void (QKDWindow::*handler)(Argument)) {
    std::weak_ptr<QKDWindow*> alive = m_alive;
    hub::subscribe<Id>(
        [alive, handler](const notification_payload_t<Id>& payload) {
            const auto window = alive.lock();
            if (!window)
                return;
            QKDWindow* self = *window;
            self->guarded([&] { (self->*handler)(payload); });
        },
        0, m_window_id);
}

double QKDWindow::screen_ratio() const {
    const QScreen* s = screen();
    return s ? s->devicePixelRatio() : devicePixelRatio();
}

// ---------------------------------------------------------------------------------------
// Forwarding and keeping.

void QKDWindow::setBuffer(paintBuffer_1d buffer) {
    m_last_buffer_span = double(buffer.sampleCount) / buffer.samplesPerHorizontalDisplayUnit;
    forward_or_keep(
        [&](KorvelDisplay& d) {
            d.setBufferData(buffer);
            m_traces_unpainted = true;
        },
        [&](display_window_settings&) { m_pending_buffers_1d.push_back(buffer); });
}

void QKDWindow::setBuffer(paintBuffer_2d buffer) {
    forward_or_keep(
        [&](KorvelDisplay& d) {
            d.setBufferData(buffer);
            m_traces_unpainted = true;
        },
        [&](display_window_settings&) { m_pending_buffer_2d.assign(1, buffer); });
}

void QKDWindow::add_cursor_line(paintCursor cursor) {
    forward_or_keep([&](KorvelDisplay& d) { d.add_cursor_line(cursor); },
                    [&](display_window_settings&) {
                        // The display copies a cursor's name when it takes the cursor; until
                        // then the window keeps its own copy, so that the caller's text may go.
                        m_pending_cursor_names.emplace_back(text_or_empty(cursor.name));
                        m_pending_cursors.push_back(cursor);
                        for (size_t i = 0; i < m_pending_cursors.size(); ++i)
                            m_pending_cursors[i].name = m_pending_cursor_names[i].c_str();
                    });
}

void QKDWindow::setDisplayConfig(DisplayConfig_1d config) {
    forward_or_keep([&](KorvelDisplay& d) { d.setDisplayConfig(config); },
                    [&](display_window_settings& s) { s.keep(config); });
}

void QKDWindow::setDisplayConfig(DisplayConfig_2d config) {
    forward_or_keep([&](KorvelDisplay& d) { d.setDisplayConfig(config); },
                    [&](display_window_settings& s) { s.keep(config); });
}

void QKDWindow::setDisplayType(displayType type) {
    forward_or_keep([&](KorvelDisplay& d) { d.setDisplayType(type); },
                    [&](display_window_settings& s) { s.display_type = type; });
}

void QKDWindow::set_display_1d_oscilloscope(bool on) {
    forward_or_keep([&](KorvelDisplay& d) { d.set_display_1d_oscilloscope(on); },
                    [&](display_window_settings& s) { s.oscilloscope_1d = on; });
}

void QKDWindow::legend_set_state(bool on) {
    forward_or_keep([&](KorvelDisplay& d) { d.legend_set_state(on); },
                    [&](display_window_settings& s) { s.legend = on; });
}

void QKDWindow::set_1d_graph_pixel_size(int size) {
    forward_or_keep([&](KorvelDisplay& d) { d.set_1d_graph_pixel_size(size); },
                    [&](display_window_settings& s) { s.graph_pixel_size_1d = size; });
    m_graph_pixel_size = size;
}

void QKDWindow::set_line_width(int width) {
    forward_or_keep([&](KorvelDisplay& d) { d.set_line_width(width); },
                    [&](display_window_settings& s) { s.line_width = width; });
}

void QKDWindow::set_marker_size(int size) {
    forward_or_keep([&](KorvelDisplay& d) { d.set_marker_size(size); },
                    [&](display_window_settings& s) { s.marker_size = size; });
}

void QKDWindow::set_persistence(float persistence) {
    // The display keeps the persistence in its 1-D configuration; so does the window, so
    // that a later configuration replaces it just as it would on the display.
    forward_or_keep([&](KorvelDisplay& d) { d.set_persistence(persistence); },
                    [&](display_window_settings& s) { s.kept_config_1d.persistence = persistence; });
}

void QKDWindow::set_units(const char* verticalUnits, const char* horizontalUnits) {
    forward_or_keep([&](KorvelDisplay& d) { d.set_units(verticalUnits, horizontalUnits); },
                    [&](display_window_settings& s) {
                        s.vertical_units = text_or_empty(verticalUnits);
                        s.horizontal_units = text_or_empty(horizontalUnits);
                    });
}

void QKDWindow::overflow_warning_set_state(bool on) {
    forward_or_keep([&](KorvelDisplay& d) { d.overflow_warning_set_state(on); },
                    [&](display_window_settings& s) { s.overflow_warning = on; });
}

void QKDWindow::autoscale() {
    m_needs_repaint = true;
    if (m_display)
        m_display->autoscale();
}

void QKDWindow::clearBuffer(uint8_t bufferId) {
    m_needs_repaint = true;
    if (m_display)
        m_display->clearBufferData(bufferId);
}

void QKDWindow::clearBuffer() {
    m_needs_repaint = true;
    if (m_display)
        m_display->clearBufferData();
}

void QKDWindow::clear_cursor_line(const char* name) {
    m_needs_repaint = true;
    if (m_display)
        m_display->clear_cursor_line(name);
}

void QKDWindow::set_text_scale_factor(float scale) {
    m_needs_repaint = true;
    if (m_display)
        m_display->set_text_scale_factor(scale);
}

void QKDWindow::override_slider_span(double horizontalOffset, double samplesPerHorizontalDisplayUnit,
                                     double sampleCount) {
    m_needs_repaint = true;
    if (m_display)
        m_display->override_slider_span(horizontalOffset, samplesPerHorizontalDisplayUnit, sampleCount);
}

void QKDWindow::set_buffer_colormap(uint8_t bufferId, int colormap) {
    m_needs_repaint = true;
    if (m_display)
        m_display->set_buffer_colormap(bufferId, colormap);
}

void QKDWindow::queue_next_paint(CUstream_st* stream) {
    if (m_display)
        m_display->queue_next_paint(stream);
}

void QKDWindow::paintSynchronize() {
    if (m_display)
        m_display->paintSynchronize();
}

const char* QKDWindow::probe_display(int x, int y) {
    return m_display ? m_display->probe_display(x, y) : nullptr;
}

bool QKDWindow::is_data_consumed(void* data) {
    return m_display ? m_display->is_data_consumed(data) : true;
}

void QKDWindow::flush_paints() {
    if (m_display)
        m_display->flush_paints();
}

DisplayConfig_1d QKDWindow::getDisplayConfig_1d() {
    return m_display ? m_display->getDisplayConfig_1d() : m_settings.config_1d();
}

DisplayConfig_2d QKDWindow::getDisplayConfig_2d() {
    return m_display ? m_display->getDisplayConfig_2d() : m_settings.config_2d();
}

displayType QKDWindow::getDisplayType() {
    return m_display ? m_display->getDisplayType() : m_settings.display_type;
}

const char* QKDWindow::getDisplayEngineInfo() {
    return m_display ? m_display->getDisplayEngineInfo() : nullptr;
}

std::optional<rendererBackend> QKDWindow::getRendererBackend() {
    if (!m_display)
        return std::nullopt;
    return m_display->getRendererBackend();
}

void QKDWindow::hand_over_stored_state() {
    KorvelDisplay& display = *m_display;
    m_settings.apply(display, [&] {
        for (const paintBuffer_1d& buffer : m_pending_buffers_1d)
            display.setBufferData(buffer);
        if (!m_pending_buffer_2d.empty())
            display.setBufferData(m_pending_buffer_2d.front());
        for (const paintCursor& cursor : m_pending_cursors)
            display.add_cursor_line(cursor);
    });
    m_graph_pixel_size = m_settings.graph_pixel_size_1d;
}

// ---------------------------------------------------------------------------------------
// Painting.

void QKDWindow::paint() {
    if (!m_display)
        return;
    if (m_resting) {
        // Painted once the window shows again.
        m_needs_repaint = true;
        return;
    }
    const int64_t now = wall_clock_ticks();
    if (m_persistence_per_unit_time != 0) {
        // Whole microseconds since the last paint, in seconds.
        // NOLINTNEXTLINE(bugprone-integer-division): whole microseconds on purpose (the ticks are 100 ns)
        const float elapsed = float((now - m_last_paint_ticks) / 10) / 1e6f;
        const float persistence = std::pow(m_persistence_per_unit_time, elapsed);
        m_needs_repaint = true;
        m_display->set_persistence(persistence);
    }
    m_last_paint_ticks = now;
    const bool handed = m_traces_unpainted.exchange(false);
    m_display->paint();
    if (handed)
        m_frame_paint = m_display->paints_handed();
}

bool QKDWindow::frame_pending() const {
    // A high-resolution replot holds the window's paints back until it ends, and a resting window
    // shows nothing: nothing waits on either.
    return !m_resting && picture_owed();
}

bool QKDWindow::picture_owed() const {
    if (!m_display || m_high_res_running)
        return false;
    return m_traces_unpainted || m_frame_paint.load() > m_display->paints_shown();
}

bool QKDWindow::hidden_in_shown_window() const {
    if (isVisible() && !m_covered)
        return false;
    const QWidget* owner = m_tool_tip_label ? m_tool_tip_label->parentWidget() : nullptr;
    return owner && owner->window()->isVisible();
}

void QKDWindow::set_covered(bool covered) {
    if (covered == m_covered)
        return;
    m_covered = covered;
    follow_visibility();
}

void QKDWindow::set_persistence_per_unit_time(float f) {
    if (f == 0)
        set_persistence(0);
    m_persistence_per_unit_time = f;
}

void QKDWindow::refresh_kdwindow() {
    m_needs_repaint = true;
}

void QKDWindow::resize_KD() {
    if (!m_display)
        return;
    const double r = screen_ratio();
    m_display->onResize(int32_t(width() * r), int32_t(height() * r));
}

void QKDWindow::onScreenChanged(QScreen* screen) {
    m_needs_repaint = true;
    if (m_display && screen)
        guarded([&] { set_text_scale_factor(float(screen->devicePixelRatio())); });
}

bool QKDWindow::event(QEvent* event) {
    if (event->type() == QEvent::Enter) {
        m_pointer_inside = true;
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
        // The values under a pointer that went (over a menu, a dialog or another widget) are
        // no longer under it: the tip goes with it, and one still to come is not shown.
        m_pointer_inside = false;
        m_tool_tip_timer.stop();
        if (m_tool_tip_label)
            m_tool_tip_label->hide();
    } else if (event->type() == QEvent::Expose || event->type() == QEvent::Paint) {
        // A present shows only what changed: a window uncovered needs all. The platform tells a
        // window already exposed that a part was uncovered by a paint event, not an expose.
        d3d11::invalidate_window(this);
    }
    return QWindow::event(event);
}

// ---------------------------------------------------------------------------------------
// The hub.

void QKDWindow::on_updated_display_scaling(const update_display_scaling_t& request) {
    if (request.window_id != m_window_id || request.graph_type != int32_t(m_graph_type))
        return;
    if (m_graph_type == Graph_type::image && request.channel != m_channel)
        return;
    const auto operation = display_scaling_operation(request.operation);
    if (!names_an_operation(operation))
        return;
    const displayType type = getDisplayType();
    if (type == displayType::ONE_DIMENSIONAL) {
        if (request.channel < 0 || request.channel > 255)
            return;
        const bool time_domain = m_graph_type == Graph_type::time_domain;
        const vertical_zoom_bounds& bounds = time_domain ? time_domain_vertical_zoom : spectrum_vertical_zoom;
        const size_t id = size_t(request.channel);
        DisplayConfig_1d config = getDisplayConfig_1d();
        // A new vertical range keeps the centre where it was in proportion to the range; the
        // display may adjust the range (to its oscilloscope steps), so it is read back.
        auto set_range = [&](double range) {
            const double k = config.verticalScale[id].verticalCenter_displayUnits /
                             config.verticalScale[id].verticalRange_displayUnits;
            config.verticalScale[id].verticalRange_displayUnits = range;
            setDisplayConfig(config);
            config = getDisplayConfig_1d();
            config.verticalScale[id].verticalCenter_displayUnits =
                k * config.verticalScale[id].verticalRange_displayUnits;
        };
        const double range = config.verticalScale[id].verticalRange_displayUnits;
        double& horizontal = config.horizontalRange_displayUnits;
        switch (operation) {
        case display_scaling_operation::vertical_zoom_in:
            if (range > bounds.zoom_in_above)
                set_range(range / 2);
            break;
        case display_scaling_operation::vertical_zoom_out:
            if (range < bounds.zoom_out_below)
                set_range(range * 2);
            break;
        case display_scaling_operation::set_vertical_range: set_range(request.value); break;
        case display_scaling_operation::horizontal_zoom_in:
            if (horizontal > (time_domain ? m_td_min_range : m_dsp_min_range))
                horizontal /= 2;
            break;
        case display_scaling_operation::horizontal_zoom_out:
            if (horizontal < (time_domain ? m_td_max_range : m_dsp_max_range))
                horizontal *= 2;
            break;
        case display_scaling_operation::set_horizontal_range: horizontal = request.value; break;
        case display_scaling_operation::set_vertical_centre:
            config.verticalScale[id].verticalCenter_displayUnits = request.value;
            break;
        }
        setDisplayConfig(config);
        update_graph_view();
    } else if (type == displayType::TWO_DIMENSIONAL) {
        DisplayConfig_2d config = getDisplayConfig_2d();
        auto rescale = [](double& low, double& high, double divisor) {
            const double centre = (low + high) / 2;
            const double extent = (high - low) / divisor;
            low = centre - extent / 2;
            high = centre + extent / 2;
        };
        // One step shows 1.1 times less (zoom in) or more of the image; the zoom-out divisor
        // is written as the double of 1 / 1.1 the settings pages use.
        constexpr double zoom_in_divisor = 1.1, zoom_out_divisor = 0.9090909090909091;
        switch (operation) {
        case display_scaling_operation::vertical_zoom_in:
            rescale(config.lowerLimit, config.upperLimit, zoom_in_divisor);
            break;
        case display_scaling_operation::vertical_zoom_out:
            rescale(config.lowerLimit, config.upperLimit, zoom_out_divisor);
            break;
        case display_scaling_operation::horizontal_zoom_in:
            rescale(config.leftLimit, config.rightLimit, zoom_in_divisor);
            break;
        case display_scaling_operation::horizontal_zoom_out:
            rescale(config.leftLimit, config.rightLimit, zoom_out_divisor);
            break;
        // An image has no range or centre to set.
        case display_scaling_operation::set_vertical_range:
        case display_scaling_operation::set_horizontal_range:
        case display_scaling_operation::set_vertical_centre: return;
        }
        setDisplayConfig(config);
        update_image_view();
    }
}

void QKDWindow::update_horizontal_units(bool in_samples) {
    if (in_samples) {
        m_td_min_range = 11;
        m_td_max_range = 1e9 * 4.9;
        m_dsp_min_range = 10 * 1.1;
        m_dsp_max_range = 1e8 * 4.9;
    } else {
        m_td_min_range = 1e-8 * 1.1;
        m_td_max_range = 490;
        m_dsp_min_range = 10 * 1.1;
        m_dsp_max_range = 1e10 * 4.9;
    }
    if (m_horizontal_units_known && in_samples != m_horizontal_units_in_samples) {
        // The centre in the old unit means nothing in the new one.
        DisplayConfig_1d config = getDisplayConfig_1d();
        config.horizontalCenter_displayUnits = 0;
        setDisplayConfig(config);
        update_graph_view();
    }
    m_horizontal_units_in_samples = in_samples;
    m_horizontal_units_known = true;
}

void QKDWindow::update_graph_view() {
    const DisplayConfig_1d config = getDisplayConfig_1d();
    bool changed = false;
    for (size_t id = 0; id < vertical_scale_count; ++id) {
        vertical_scaling_t& entry = m_published_view.vertical[uint8_t(id)];
        const verticalScale_1d& scale = config.verticalScale[id];
        if (differs(entry.scaling, scale.verticalRange_displayUnits) ||
            differs(entry.offset, scale.verticalCenter_displayUnits)) {
            entry.scaling = scale.verticalRange_displayUnits;
            entry.offset = scale.verticalCenter_displayUnits;
            changed = true;
        }
    }
    if (differs(m_published_view.horizontal_scaling, config.horizontalRange_displayUnits)) {
        m_published_view.horizontal_scaling = config.horizontalRange_displayUnits;
        changed = true;
    }
    if (differs(m_published_view.horizontal_offset, config.horizontalCenter_displayUnits)) {
        m_published_view.horizontal_offset = config.horizontalCenter_displayUnits;
        changed = true;
    }
    if (!changed)
        return;
    const update_graph_view_t view{m_window_id, int32_t(m_graph_type), m_published_view};
    hub::publish<notification_t::graph_view_updated>(view, 0, m_window_id);
}

void QKDWindow::update_image_view() {
    const DisplayConfig_2d config = getDisplayConfig_2d();
    update_image_view_t view;
    view.window_id = m_window_id;
    view.channel = m_channel;
    view.view = {config.lowerLimit, config.upperLimit,       config.leftLimit,
                 config.rightLimit, config.colormapMinLimit, config.colormapMaxLimit};
    hub::publish<notification_t::image_view_updated>(view, 0, m_window_id);
}

void QKDWindow::on_vertical_cursors_updated(const user_cursors_pos_t& cursors) {
    m_vertical_cursors[cursors.graph_type] = cursors;
}

void QKDWindow::on_horizontal_cursors_updated(const user_cursors_pos_t& cursors) {
    m_horizontal_cursors[cursors.graph_type] = cursors;
}

// ---------------------------------------------------------------------------------------
// Mouse, wheel and tool tip.

std::string QKDWindow::probe_text_at(QPointF position) {
    if (!m_display)
        return {};
    // The display counts its rows from the bottom, in device pixels.
    const double r = screen_ratio();
    const char* text = m_display->probe_display(int32_t(position.x() * r), int32_t((height() - position.y()) * r));
    return text ? text : "";
}

std::optional<QKDWindow::size2> QKDWindow::data_area_pixels() {
    if (!m_display)
        return std::nullopt;
    const DisplayAreaSize area = m_display->get_display_area_size();
    // A 1-D data area is measured in graph pixels, each graph pixel size device pixels.
    const int32_t pixel = m_display->getDisplayType() == displayType::ONE_DIMENSIONAL ? m_graph_pixel_size : 1;
    if (area.width <= 0 || area.height <= 0 || pixel <= 0)
        return std::nullopt;
    return size2{area.width * pixel, area.height * pixel};
}

void QKDWindow::mousePressEvent(QMouseEvent* event) {
    m_needs_repaint = true;
    if (event->button() == Qt::LeftButton) {
        guarded([&] {
            m_drag_active = true;
            m_press_position = event->position();
            m_vertical_cursors_at_press = m_vertical_cursors;
            m_horizontal_cursors_at_press = m_horizontal_cursors;
            m_config_1d_at_press = getDisplayConfig_1d();
            m_config_2d_at_press = getDisplayConfig_2d();
            m_grabbed_element = probe_text_at(m_press_position);
            // A held cursor shows its line.
            if (m_display && contains(m_grabbed_element, buffer_cursor_prefix))
                if (const auto id = read_buffer_cursor_id(m_grabbed_element))
                    m_display->cursor_buffer_config(*id, true, true);
            if (m_display && contains(m_grabbed_element, t0_cursor_name))
                m_display->cursor_t0_config(true, true);
        });
        return;
    }
    if (event->button() != Qt::RightButton)
        return;

    QMenu menu;
    QAction center(tr("Center"), &menu);
    QAction screenshot(tr("Take Screenshot"), &menu);
    QAction high_resolution(tr("Show high resolution"), &menu);
    if (m_graph_type != Graph_type::image)
        menu.addAction(&center);
    menu.addAction(&screenshot);
    if (m_high_res_available)
        menu.addAction(&high_resolution);
    const QPointF global = event->globalPosition();
    // The menu runs an event loop of its own, in which the window may be destroyed.
    const QPointer<QKDWindow> self(this);
    QAction* chosen = menu.exec(QPoint(int(std::lround(global.x())), int(std::lround(global.y()))));
    if (!self || !chosen)
        return;
    if (chosen == &center) {
        guarded([&] {
            const auto value = read_number(
                text_between(probe_text_at(m_mouse_position), std::string(probe_horizontal_value_key), ";"));
            if (!value)
                return;
            DisplayConfig_1d config = getDisplayConfig_1d();
            config.horizontalCenter_displayUnits = *value;
            setDisplayConfig(config);
            update_graph_view();
        });
    } else if (chosen == &screenshot) {
        take_screenshot_();
    } else if (chosen == &high_resolution) {
        show_full_res();
    }
}

void QKDWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_tool_tip_label)
        m_tool_tip_label->hide();
    m_tool_tip_timer.start();
    m_global_mouse_position = event->globalPosition();
    m_mouse_position = event->position();
    if (!(event->buttons() & Qt::LeftButton) || !m_drag_active)
        return;
    // A drag is measured from the press, never accumulated.
    const int dx = int(m_mouse_position.x() - m_press_position.x());
    const int dy = int(m_mouse_position.y() - m_press_position.y());
    guarded([&] {
        const displayType type = getDisplayType();
        if (type == displayType::TWO_DIMENSIONAL) {
            translate_image(float(dx), float(dy));
            // Published as the wheel's zoom is, so that an Apply keeps the moved image.
            update_image_view();
            return;
        }
        if (type != displayType::ONE_DIMENSIONAL)
            return;
        const std::string& grabbed = m_grabbed_element;
        if (contains(grabbed, buffer_cursor_prefix)) {
            if (const auto id = read_buffer_cursor_id(grabbed)) {
                translate_buffer_vertically(*id, float(dy));
                update_graph_view();
            }
        } else if (contains(grabbed, probe_sample_index_key)) {
            // A trace: the whole view follows horizontally, that trace alone vertically.
            if (const auto id = read_probed_buffer_id(grabbed)) {
                translate_horizontally(float(-dx));
                translate_buffer_vertically(*id, float(dy));
                update_graph_view();
            }
        } else if (contains(grabbed, t0_cursor_name) || contains(grabbed, probe_horizontal_value_key)) {
            translate_horizontally(float(-dx));
            update_graph_view();
        } else if (contains(grabbed, user_cursor_word)) {
            translate_user_cursor(dx, dy);
        } else if (contains(grabbed, slider_bar_name)) { // the ticks' names contain it too
            // The slider spans the whole record: a drag across the data area moves the view by
            // the record's length.
            translate_horizontally(float(dx * m_last_buffer_span / m_config_1d_at_press.horizontalRange_displayUnits));
            update_graph_view();
        }
    });
}

void QKDWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_needs_repaint = true;
    // Only the end of a left drag acts on the element it grabbed: another button's release
    // must not step the slider again or hide a cursor line.
    if (event->button() != Qt::LeftButton)
        return;
    m_drag_active = false;
    guarded([&] {
        const std::string& grabbed = m_grabbed_element;
        const bool right_tick = contains(grabbed, slider_right_tick_name);
        if (right_tick || contains(grabbed, slider_left_tick_name)) {
            DisplayConfig_1d config = getDisplayConfig_1d();
            const double half = config.horizontalRange_displayUnits / 2;
            config.horizontalCenter_displayUnits += right_tick ? half : -half;
            setDisplayConfig(config);
            // Published as every other move of the view: the pages and the applied settings
            // keep the stepped view, so a later Apply does not set the older one back.
            update_graph_view();
        }
        // The handle stays, the line goes.
        if (m_display && contains(grabbed, buffer_cursor_prefix))
            if (const auto id = read_buffer_cursor_id(grabbed))
                m_display->cursor_buffer_config(*id, true, false);
        if (m_display && contains(grabbed, t0_cursor_name))
            m_display->cursor_t0_config(true, false);
    });
}

void QKDWindow::translate_horizontally(float dx) {
    const auto area = data_area_pixels();
    if (!area)
        return;
    DisplayConfig_1d config = getDisplayConfig_1d();
    config.horizontalCenter_displayUnits = screen_ratio() * dx / area->width * config.horizontalRange_displayUnits +
                                           m_config_1d_at_press.horizontalCenter_displayUnits;
    setDisplayConfig(config);
}

void QKDWindow::translate_buffer_vertically(uint8_t bufferId, float dy) {
    const auto area = data_area_pixels();
    if (!area)
        return;
    DisplayConfig_1d config = getDisplayConfig_1d();
    verticalScale_1d& scale = config.verticalScale[bufferId];
    scale.verticalCenter_displayUnits = screen_ratio() * dy / area->height * scale.verticalRange_displayUnits +
                                        m_config_1d_at_press.verticalScale[bufferId].verticalCenter_displayUnits;
    setDisplayConfig(config);
}

void QKDWindow::translate_image(float dx, float dy) {
    if (getDisplayType() != displayType::TWO_DIMENSIONAL)
        return;
    const auto area = data_area_pixels();
    if (!area)
        return;
    const double r = screen_ratio();
    const DisplayConfig_2d& press = m_config_2d_at_press;
    const double height = press.upperLimit - press.lowerLimit, width = press.rightLimit - press.leftLimit;
    const double vertical_centre = r * dy / area->height * height + (press.upperLimit + press.lowerLimit) / 2;
    const double horizontal_centre = (press.rightLimit + press.leftLimit) / 2 - r * dx / area->width * width;
    DisplayConfig_2d config = getDisplayConfig_2d();
    config.lowerLimit = vertical_centre - height / 2;
    config.upperLimit = vertical_centre + height / 2;
    config.leftLimit = horizontal_centre - width / 2;
    config.rightLimit = horizontal_centre + width / 2;
    setDisplayConfig(config);
}

void QKDWindow::translate_user_cursor(int dx, int dy) {
    m_needs_repaint = true;
    const auto name = read_user_cursor(m_grabbed_element);
    if (!name)
        return;
    const auto area = data_area_pixels();
    if (!area)
        return;
    auto& at_press = name->vertical ? m_vertical_cursors_at_press : m_horizontal_cursors_at_press;
    auto& current = name->vertical ? m_vertical_cursors : m_horizontal_cursors;
    const auto pressed = at_press.find(name->key);
    const auto record = current.find(name->key);
    if (pressed == at_press.end() || pressed->second.positions.size() <= name->index || record == current.end() ||
        record->second.positions.size() <= name->index)
        return;
    const double r = screen_ratio();
    const double start = pressed->second.positions[name->index];
    // A vertical cursor's position is a fraction of the data area's height from its middle; a
    // horizontal cursor's is in horizontal display units.
    const double position = name->vertical
                                ? start - r * dy / area->height
                                : r * dx / area->width * getDisplayConfig_1d().horizontalRange_displayUnits + start;
    record->second.positions[name->index] = position;

    clear_cursor_line(m_grabbed_element.c_str());
    add_cursor_line(user_cursor_line(name->vertical, position, m_grabbed_element.c_str()));

    const user_cursors_pos_t published = record->second;
    if (name->vertical)
        hub::publish<notification_t::vertical_cursors_changed>(published, 0, m_window_id);
    else
        hub::publish<notification_t::horizontal_cursors_changed>(published, 0, m_window_id);
    // The display lays its frame out again for the moved cursor.
    if (m_display)
        m_display->onResize(int32_t(width() * r), int32_t(height() * r));
}

void QKDWindow::wheelEvent(QWheelEvent* event) {
    const bool control = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    const QPointF at = event->position();
    const normalized_mouse_pos_t position{at.x() / width(), 1 - at.y() / height()};
    // Eighths of a degree to degrees.
    const QPoint angle = event->angleDelta();
    const QPoint steps(int(std::lround(angle.x() / 8.0)), int(std::lround(angle.y() / 8.0)));
    guarded([&] { zoom(steps, control, position); });
}

void QKDWindow::zoom(QPoint delta, bool /*control*/, normalized_mouse_pos_t position) {
    const int dy = delta.y();
    if (dy == 0)
        return;
    // One 15-degree notch zooms by 1.1.
    float k = 1.0f + float(std::abs(dy)) * 0.1f / 15.0f;
    if (dy < 0)
        k = 1.0f / k;
    if (getDisplayType() != displayType::TWO_DIMENSIONAL)
        return;
    DisplayConfig_2d config = getDisplayConfig_2d();
    const double height = config.upperLimit - config.lowerLimit, width = config.rightLimit - config.leftLimit;
    // The point under the pointer stays where it is.
    const double ax = config.leftLimit + width * position.x, ay = config.lowerLimit + height * position.y;
    const double new_width = width / k, new_height = height / k;
    const double cx = ax + ((config.leftLimit + config.rightLimit) / 2 - ax) / k;
    const double cy = ay + ((config.lowerLimit + config.upperLimit) / 2 - ay) / k;
    config.leftLimit = cx - new_width / 2;
    config.rightLimit = cx + new_width / 2;
    config.lowerLimit = cy - new_height / 2;
    config.upperLimit = cy + new_height / 2;
    setDisplayConfig(config);
    update_image_view();
}

void QKDWindow::showToolTip() {
    if (!m_pointer_inside || !m_tool_tip_label)
        return;
    const std::string probe = probe_text_at(m_mouse_position);
    auto field = [&](const char* key) { return text_between(probe, key, ";"); };
    std::string text;
    const displayType type = getDisplayType();
    if (type == displayType::ONE_DIMENSIONAL) {
        const bool time_domain = m_graph_type == Graph_type::time_domain;
        const char* horizontal_unit = time_domain ? "s" : "Hz";
        const char* vertical_unit = time_domain ? "V" : "dB";
        if (!field("BufferID:").empty()) {
            const std::string sample_value = field("SampleValue:");
            const auto horizontal = read_number(field("DisplayHvalue:"));
            const auto vertical = read_number(field("DisplayVValue:"));
            if (!horizontal || !vertical)
                return;
            if (const auto raw = read_integer(sample_value)) {
                text = fmt::format("index: {} → {}\nvalue: {} [0x{:04x}] → {}", field("SampleIdx:"),
                                   tip_quantity(*horizontal, horizontal_unit), sample_value, *raw,
                                   tip_quantity(*vertical, vertical_unit));
            } else if (const auto sample = read_number(sample_value)) {
                // A sample of a floating-point trace has no raw code to show.
                text = fmt::format("index: {} → {}\nvalue: {} → {}", field("SampleIdx:"),
                                   tip_quantity(*horizontal, horizontal_unit), tip_sample(*sample),
                                   tip_quantity(*vertical, vertical_unit));
            } else {
                return;
            }
        } else if (!field("DisplayHvalue:").empty()) {
            const auto horizontal = read_number(field("DisplayHvalue:"));
            if (!horizontal)
                return;
            text = tip_quantity(*horizontal, horizontal_unit);
        }
    } else if (type == displayType::TWO_DIMENSIONAL && !probe.empty()) {
        const auto value = read_number(field("PixelValue:"));
        if (!value)
            return;
        text = fmt::format("[x = {}, y = {}]\nvalue : {}\nindex: {}", field("PixelHPos:"), field("PixelVPos:"),
                           tip_quantity(*value, ""), field("SampleIndex:"));
    }
    if (text.empty())
        return;
    QLabel* label = m_tool_tip_label.data();
    label->setText(QString::fromStdString(text));
    label->setWindowFlags(Qt::Window | Qt::ToolTip);
    label->adjustSize();
    label->show();
    // The label's bottom edge sits at the pointer.
    const int x = int(std::lround(m_global_mouse_position.x())), y = int(std::lround(m_global_mouse_position.y()));
    label->move(x, y - label->height());
}

#include "moc_qkd_window.cpp"
