#pragma once
// The 20 entries of the sync-device library QVXsync.dll, written once as an X-macro list.
//
// The binding's pointer table, its lookup order and log lines, its wrappers and the stand-in
// library's exports are all generated from this list. QVXSYNC_ENTRIES(X, context) expands to one
// X(context, use, name, parameters, arguments) per entry, in the order the loader binds them;
// every entry answers a 32-bit signed status, 0 on success. `use` is W for the nine entries the
// program calls through a wrapper, B for those it only binds (they count for the loader's result).

#include "platform/api/qvxsync_types.h"

#define QVXSYNC_ENTRIES(X, ctx)                                                                                        \
    X(ctx, W, sb_get_device_count, (uint64_t * count), (count))                                                        \
    X(ctx, W, sb_get_library_version, (sb_version * version), (version))                                               \
    X(ctx, W, sb_device_open, (uint64_t index, sb_device_handle * handle), (index, handle))                            \
    X(ctx, B, sb_device_close, (sb_device_handle handle), (handle))                                                    \
    X(ctx, W, sb_device_get_driver_version, (sb_device_handle handle, sb_version * version), (handle, version))        \
    X(ctx, W, sb_device_get_firmware_version, (sb_device_handle handle, sb_version * version), (handle, version))      \
    X(ctx, B, sb_device_update_start_async, (sb_device_handle handle, const uint8_t* image, uint64_t size),            \
      (handle, image, size))                                                                                           \
    X(ctx, B, sb_device_update_get_status, (sb_device_handle handle, int32_t * state, int32_t * progress),             \
      (handle, state, progress))                                                                                       \
    X(ctx, B, sb_device_update_write, (sb_device_handle handle, const uint8_t* data, uint64_t size),                   \
      (handle, data, size))                                                                                            \
    X(ctx, B, sb_device_update_complete, (sb_device_handle handle), (handle))                                          \
    X(ctx, B, sb_device_update_reset, (sb_device_handle handle), (handle))                                             \
    X(ctx, B, sb_device_get_id_led_state, (sb_device_handle handle, int32_t * on), (handle, on))                       \
    X(ctx, B, sb_device_set_id_led_state, (sb_device_handle handle, int32_t on), (handle, on))                         \
    X(ctx, B, sb_device_get_trigger_polarity, (sb_device_handle handle, sb_trigger_polarity * polarity),               \
      (handle, polarity))                                                                                              \
    X(ctx, W, sb_device_set_trigger_polarity, (sb_device_handle handle, sb_trigger_polarity polarity),                 \
      (handle, polarity))                                                                                              \
    X(ctx, B, sb_device_get_trigger_status, (sb_device_handle handle, sb_trigger_status * status), (handle, status))   \
    X(ctx, W, sb_device_set_trigger_status, (sb_device_handle handle, sb_trigger_status status), (handle, status))     \
    X(ctx, B, sb_device_get_clock, (sb_device_handle handle, sb_clock_config * clock), (handle, clock))                \
    X(ctx, W, sb_device_set_clock, (sb_device_handle handle, sb_clock_config clock), (handle, clock))                  \
    X(ctx, W, sb_device_get_serial, (sb_device_handle handle, char* buffer, uint64_t size), (handle, buffer, size))

// PELORIN_QVXSYNC_USE_##use(what, arguments...) expands to what(arguments...) for the wrapped
// entries and to nothing for the others.
#define PELORIN_QVXSYNC_USE_W(what, ...) what(__VA_ARGS__)
#define PELORIN_QVXSYNC_USE_B(what, ...)
