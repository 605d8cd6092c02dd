#pragma once
// The notification hub: the widgets tell each other about parameter changes through it without
// knowing each other. A subscription belongs to one event, one board system and one window; a
// publication names the same three and reaches the callbacks stored under them, each with its
// own copy of the payload. The hub has no lock: it lives and is used on the GUI thread only.

#include "board/enums.h"
#include "model/display_config.h"
#include "model/trigger_mode.h"

#include <QMetaType>
#include <QPointer>
#include <QVariant>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

// The events, X(name, id, payload): the one table the enumeration, the payload each event
// carries (notification_traits, read by the typed front in model/typed_hub.h) and the lookup of
// an event's name are made from. The ids are those the hub has always used; a new event takes
// the next one.
// clang-format off
#define PELORIN_HUB_EVENTS(X)                                                                                          \
    X(record_length_changed, 0, uint32_t)                   /* record length */                                     \
    X(buffers_per_frame_changed, 1, uint32_t)                                                                          \
    X(display_scaling_changed, 2, update_display_scaling_t)                                                            \
    X(graph_view_updated, 3, update_graph_view_t)                                                                      \
    X(image_view_updated, 4, update_image_view_t)                                                                      \
    X(channel_disabled, 5, uint32_t)                        /* channel number in the system, from 1 */              \
    X(channel_enabled, 6, uint32_t)                         /* the same */                                          \
    X(autoscale_requested, 7, autoscale_channel_t)                                                                     \
    X(horizontal_units_changed, 8, bool)                    /* true samples or bins, false seconds or hertz */      \
    X(vertical_cursors_changed, 9, user_cursors_pos_t)                                                                 \
    X(horizontal_cursors_changed, 10, user_cursors_pos_t)                                                              \
    X(clock_channel_restriction, 11, bool)                                                                             \
    X(finite_acquisition_requested, 12, bool)               /* always true */                                       \
    X(trigger_configuration_changed, 13, trig_conf_t)                                                                  \
    X(trigger_mode_changed, 14, trig_mode_t)                                                                           \
    X(menu_channel_disabled, 15, disable_channel_t)                                                                    \
    X(config_channel_disabled, 16, disable_channel_t)                                                                  \
    X(main_menu_signal, 17, main_menu_signal_t)                                                                        \
    X(system_selection_changed, 18, uint32_t)               /* selected system id */                                \
    X(reference_received, 19, notify_reference_t)
// clang-format on

#define PELORIN_HUB_EVENT_ENUMERATOR(name, id, payload) name = id,
enum class notification_t : int32_t { PELORIN_HUB_EVENTS(PELORIN_HUB_EVENT_ENUMERATOR) };
#undef PELORIN_HUB_EVENT_ENUMERATOR

// The kinds of graph a display window shows; the payloads below carry them as int32.
enum class Graph_type : int32_t {
    time_domain = 0,      // units "s" and "V"
    frequency_domain = 1, // the DSP or spectrum graph: units "Hz" and "dB"
    image = 2,
};

// What a display-scaling request asks of the window; `value` is read by the three "set" ones.
enum class display_scaling_operation : int32_t {
    vertical_zoom_in = 0,
    vertical_zoom_out = 1,
    set_vertical_range = 2,
    horizontal_zoom_in = 3,
    horizontal_zoom_out = 4,
    set_horizontal_range = 5,
    set_vertical_centre = 6,
};

// A request to a display window to change its scaling; only the window with `window_id` acts.
// The kind and the operation stay plain int32 on the hub: a publisher may send a value that
// names nothing, and the window must be able to see that and ignore the request.
struct update_display_scaling_t {
    uint64_t window_id = 0;
    int32_t graph_type = 0; // a Graph_type, compared with the receiving window's kind
    int32_t channel = 0;    // compared only for Graph_type::image
    int32_t operation = 0;  // a display_scaling_operation
    double value = 0;
};

// A display window's 1-D view changed.
struct update_graph_view_t {
    uint64_t window_id = 0;
    int32_t graph_type = 0;
    graph_view_t view;
};

// A display window's 2-D view changed.
struct update_image_view_t {
    uint64_t window_id = 0;
    int32_t channel = 0;
    image_view_t view;
};

struct autoscale_channel_t {
    int32_t graph = 0; // 0 time domain, 1 frequency domain
    int32_t channel = 0;
};

struct user_cursors_pos_t {
    int32_t graph_type = 0;        // 0 time domain, 1 frequency domain
    std::vector<double> positions; // two entries for a pair of cursors
};

// The trigger mode of one system's trigger page.
struct trig_conf_t {
    uint32_t system_id = 0;
    trig_mode_t trig_mode = trig_mode_t::automatic;
};

// A channel switched off or on. On event 15 `channel` holds the channel's number in its system
// (from 1), on event 16 its board channel.
struct disable_channel_t {
    // 0 is no channel: the event sets it.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::channel_t channel{};
    bool disabled = false; // true: the channel is switched off
    uint32_t system_id = 0;
    uint32_t board_id = 0;
};

// Commands: 0 start, 1 stop, 2 force trigger, 3 show the acquisition page, 4 the trigger page,
// 5 the clock page, 6 the channel page of `channel` (when `flag` is set).
struct main_menu_signal_t {
    int32_t command = 0;
    int32_t channel = 0;
    bool flag = false;
};

// A reference trace was written.
struct notify_reference_t {
    int32_t graph_type = 0; // 0 time domain, 1 spectrum
    uint8_t slot = 0;
};

class notifier {
  public:
    using callback_t = std::function<void(QVariant)>;

    // The process-wide hub, created on first use.
    static notifier& instance();

    // Appends the callback to those stored under (id, system id, window id).
    void subscribe(notification_t id, callback_t callback, uint32_t system_id, uint64_t window_id);

    // Subscribes a member function of a Qt object. The hub keeps its callbacks after their object
    // is gone (it erases only by window or system), so the call goes through a guarded pointer and
    // does nothing once the object is deleted.
    template <class T, class Member>
    void subscribe(notification_t id, T* object, Member member, uint32_t system_id, uint64_t window_id) {
        subscribe(
            id,
            [guard = QPointer<T>(object), member](QVariant value) {
                if (guard)
                    std::invoke(member, guard.data(), std::move(value));
            },
            system_id, window_id);
    }

    // Calls, in subscription order, each callback stored under (id, system id, window id), each
    // with its own copy of the value. When there is none and the system id is 0, the callbacks
    // of systems 1, 2, ... under the same event and window are called in turn, up to the first
    // system number that has none.
    //
    // Delivery works on a snapshot of the callbacks: one subscribed while the delivery runs is
    // first called by the next publication, and one erased while it runs is not called any more.
    // A callback may publish, subscribe and erase, also its own key.
    void notify(notification_t id, QVariant value, uint32_t system_id, uint64_t window_id);

    // Removes every subscription of the window, for all events and systems.
    void erase_window(uint64_t window_id);
    // Removes every subscription of the system, for all events and windows.
    void erase_system(uint32_t system_id);
    // Removes every subscription.
    void clear();

  private:
    // Ordered by window id, then system id, then event id.
    struct key_t {
        uint64_t window_id;
        uint32_t system_id;
        notification_t id;

        friend auto operator<=>(const key_t&, const key_t&) = default;
    };
    struct subscription_t {
        callback_t callback;
        bool erased = false;
    };
    using list_t = std::vector<std::shared_ptr<subscription_t>>;

    // Calls the callbacks of the key, if it has any; false when it has none.
    bool deliver(const key_t& key, const QVariant& value);
    static void mark_erased(const list_t& list);

    std::map<key_t, list_t> m_subscriptions;
};

Q_DECLARE_METATYPE(update_display_scaling_t)
Q_DECLARE_METATYPE(update_graph_view_t)
Q_DECLARE_METATYPE(update_image_view_t)
Q_DECLARE_METATYPE(autoscale_channel_t)
Q_DECLARE_METATYPE(user_cursors_pos_t)
Q_DECLARE_METATYPE(trig_conf_t)
Q_DECLARE_METATYPE(disable_channel_t)
Q_DECLARE_METATYPE(main_menu_signal_t)
Q_DECLARE_METATYPE(notify_reference_t)

// What each event carries: notification_traits<id>::payload_t. An id without an entry in the
// table has no traits, so that a typed publication or subscription of it does not compile.
template <notification_t Id> struct notification_traits;
#define PELORIN_HUB_EVENT_TRAITS(name, id, payload)                                                                    \
    template <> struct notification_traits<notification_t::name> { using payload_t = payload; };
PELORIN_HUB_EVENTS(PELORIN_HUB_EVENT_TRAITS)
#undef PELORIN_HUB_EVENT_TRAITS

template <notification_t Id> using notification_payload_t = typename notification_traits<Id>::payload_t;

// One event of the table as data, for what must look events up at run time (a message naming
// the event, a check of a payload's type).
struct notification_info_t {
    notification_t id;
    std::string_view name;
    QMetaType payload;
};

#define PELORIN_HUB_EVENT_INFO(name, id, payload)                                                                      \
    notification_info_t{notification_t::name, #name, QMetaType::fromType<payload>()},
inline constexpr notification_info_t notification_table[] = {PELORIN_HUB_EVENTS(PELORIN_HUB_EVENT_INFO)};
#undef PELORIN_HUB_EVENT_INFO

// The table's entry of the event, or of the event of that name; null for one the table lacks.
const notification_info_t* find_notification(notification_t id);
const notification_info_t* find_notification(std::string_view name);
