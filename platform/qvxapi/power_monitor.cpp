// The emulated boards' power monitors: per board a list of inputs built from its kind, with
// readings, ideal values and limits, and the latched interrupt mask (power_monitor_test_api.h).
#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/identity.h"
#include "platform/qvxapi/power_monitor_test_api.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace qvxemu {
namespace {

// These numbers are stored in the record's unit field and reach the caller, so they cannot be
// renumbered freely.
enum power_unit_code : int32_t { power_mv = 0, power_mdeg = 1, power_ma = 2, power_uv = 3, power_udeg = 4, power_ua = 5 };

// The inputs start from the board's kind and can then be changed by the exports below. Interrupt
// bits add up in the mask until a call that asks for the mask alone clears it.
struct power_monitor_state {
    std::vector<power_monitor_record> inputs;
    uint32_t interrupts = 0;
};

power_monitor_record power_input(int32_t unit, const char* name, int32_t reading, int32_t nominal, int32_t low,
                                 int32_t high) {
    // Zeroing the record first is what ends a shorter name, since only its characters are copied.
    power_monitor_record record{};
    record.unit = unit;
    // A 32-character name fills the field, NUL-less; a shorter one keeps the zeros after it.
    std::memcpy(record.name, name, std::min(std::strlen(name), sizeof record.name));
    record.reading = reading;
    record.nominal = nominal;
    record.upper_limit = high;
    record.lower_limit = low;
    return record;
}

// The ten inputs of one monitor device (d counted from 0); `named` false leaves the last two
// rows unnamed, as on boards whose monitor has unused inputs.
void power_device_inputs(std::vector<power_monitor_record>& inputs, int d, bool named) {
    // The two arrays run in parallel and share the index d % 3: device 1 gets "ADC Temp" at 47000,
    // and its Vdd reads 3300 - 2 = 3298.
    static const char* const temperature_names[] = {"FPGA Temp", "ADC Temp", "Board Temp"};
    static const int32_t temperatures[] = {42500, 47000, 38000};
    inputs.push_back(power_input(power_mv, "Vdd", 3300 - 2 * d, 3300, 3135, 3465));
    inputs.push_back(power_input(power_mdeg, temperature_names[d % 3], temperatures[d % 3], 50000, 0, 100000));
    // Each branch adds eight inputs to the two above, which keeps every device at ten.
    switch (d) {
    case 0:
        inputs.push_back(power_input(power_mdeg, "ADC Temp Ext", 45500, 50000, 0, 100000));
        inputs.push_back(power_input(power_mv, "VCCINT 0.85V", 851, 850, 808, 893));
        inputs.push_back(power_input(power_mv, "VCCAUX 1.8V", 1797, 1800, 1710, 1890));
        inputs.push_back(power_input(power_ma, "3.3V input current", 1200, 1500, 0, 3000));
        inputs.push_back(power_input(power_ma, "12V input current", 1460, 1500, 0, 2500));
        inputs.push_back(power_input(power_mv, "MGT 1.2V", 1201, 1200, 1140, 1260));
        inputs.push_back(power_input(power_mv, "VCCO 2.5V", 2497, 2500, 2375, 2625));
        inputs.push_back(power_input(power_mv, "Input 12V", 12040, 12000, 11400, 12600));
        break;
    case 1:
        inputs.push_back(power_input(power_mv, "ADC 1.0V", 1002, 1000, 950, 1050));
        inputs.push_back(power_input(power_mv, "ADC 1.9V", 1898, 1900, 1805, 1995));
        inputs.push_back(power_input(power_uv, "ADC VREF", 1250300, 1250000, 1237500, 1262500));
        inputs.push_back(power_input(power_ua, "ADC bias current", 420000, 400000, 300000, 500000));
        inputs.push_back(power_input(power_mv, "Clock 3.3V", 3296, 3300, 3135, 3465));
        inputs.push_back(power_input(power_mv, "Clock 1.8V", 1803, 1800, 1710, 1890));
        inputs.push_back(power_input(power_mv, "ADC 3.3V", 3305, 3300, 3135, 3465));
        // For a negative voltage the lower limit is the one further from zero, so low < nominal <
        // high holds here too.
        inputs.push_back(power_input(power_mv, "ADC -1.0V", -998, -1000, -1050, -950));
        break;
    default:
        inputs.push_back(power_input(power_mdeg, "Inlet Temp", 31000, 40000, 0, 80000));
        inputs.push_back(power_input(power_udeg, "Oscillator Temp", 36250000, 40000000, 0, 70000000));
        inputs.push_back(power_input(power_mv, "DDR 1.2V", 1198, 1200, 1140, 1260));
        inputs.push_back(power_input(power_mv, "DDR VTT 0.6V", 601, 600, 570, 630));
        inputs.push_back(power_input(power_mv, "Aux 5V", 5010, 5000, 4750, 5250));
        inputs.push_back(power_input(power_mv, "Fan supply", 11950, 12000, 11400, 12600));
        inputs.push_back(power_input(power_mv, "Vbat", 3010, 3000, 2700, 3300));
        inputs.push_back(power_input(power_mdeg, "Outlet Temp", 44000, 50000, 0, 90000));
        break;
    }
    // Only the first character is cleared, which is enough for an empty C string; readings and
    // limits stay. The subtraction cannot wrap because ten inputs have just been added.
    if (!named)
        for (size_t i = inputs.size() - 2; i < inputs.size(); ++i)
            inputs[i].name[0] = '\0';
}

// From generation 3 on a board has three devices and 30 named inputs; below that it has one device
// with ten inputs, the last two unnamed.
std::vector<power_monitor_record> power_inputs_of(const board_state& state) {
    const int devices = state.identity->pcie_generation >= 3 ? 3 : 1;
    std::vector<power_monitor_record> inputs;
    for (int d = 0; d < devices; ++d)
        power_device_inputs(inputs, d, devices == 3);
    return inputs;
}

// One lock for the monitors of all boards, separate from the boards' own mutexes. It guards both
// the table and the contents of each monitor.
std::mutex power_mutex;

// The board's monitor, built on first use; call with power_mutex held.
power_monitor_state& power_monitor_of(const board_state& state) {
    // Entries are never erased and map nodes do not move, so the returned reference stays good.
    // The board's generation counts only at the first call; afterwards the stored list is used as
    // it is.
    static std::map<const board_state*, power_monitor_state> monitors;
    auto found = monitors.find(&state);
    if (found == monitors.end())
        found = monitors.emplace(&state, power_monitor_state{power_inputs_of(state), 0}).first;
    return found->second;
}

// Runs `change` on the monitor of the board; -1 for no such board.
template <class Change> int32_t power_change(uint32_t system_id, uint32_t board_id, Change change) {
    try {
        const board_state* state = state_of(system_id, board_id);
        if (!state)
            return -1;
        // Held while `change` runs, so `change` must not take power_mutex itself. What it returns
        // becomes the result of the export.
        std::lock_guard lock(power_mutex);
        return change(power_monitor_of(*state));
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

namespace behaviour {

// Serves three requests in one call: the number of inputs, the interrupt mask and the records.
// With 30 inputs and count 10, it copies ten records, sets *count_out to 30 and returns
// buffer_too_small. With count 40 it copies 30 and leaves the rest of the buffer untouched.
RETURN_CODE KorvelGetPowerMonitorChannels(HANDLE board, uint32_t count, void* records, uint32_t* count_out,
                                          uint32_t* interrupts) {
    const board_state* state = state_of(board);
    if (!state)
        return code::invalid_handle;
    std::lock_guard lock(power_mutex);
    power_monitor_state& monitor = power_monitor_of(*state);
    const auto available = uint32_t(monitor.inputs.size());
    if (count_out)
        *count_out = available;
    if (interrupts) {
        *interrupts = monitor.interrupts;
        // A call that also asks for the number or the records gets the mask without clearing it.
        if (!count_out && (!records || count == 0))
            monitor.interrupts = 0; // the mask alone: read and cleared
    }
    // Without records the call succeeds if it asked for the number or the mask; asking for nothing
    // at all is null_param.
    if (!records || count == 0)
        return count_out || interrupts ? code::success : code::null_param;
    std::memcpy(records, monitor.inputs.data(), std::min(count, available) * sizeof(power_monitor_record));
    return count < available ? code::buffer_too_small : code::success;
}

} // namespace behaviour
} // namespace qvxemu

// An index equal to the current size appends, so the list grows without gaps: with 30 inputs,
// index 30 adds one and 31 gives -1.
extern "C" QVXEMU_EXPORT int32_t qvxemu_set_power_channel(uint32_t system_id, uint32_t board_id, uint32_t index,
                                                          const power_monitor_record* record) {
    return qvxemu::power_change(system_id, board_id, [&](qvxemu::power_monitor_state& monitor) {
        if (!record || index > monitor.inputs.size())
            return -1;
        if (index == monitor.inputs.size())
            monitor.inputs.push_back(*record);
        else
            monitor.inputs[index] = *record;
        return 0;
    });
}

// Changes the reading alone. It is not compared with the limits, so a value outside them raises no
// interrupt bit; qvxemu_set_power_interrupts does that.
extern "C" QVXEMU_EXPORT int32_t qvxemu_set_power_value(uint32_t system_id, uint32_t board_id, uint32_t index,
                                                        int32_t value) {
    return qvxemu::power_change(system_id, board_id, [&](qvxemu::power_monitor_state& monitor) {
        if (index >= monitor.inputs.size())
            return -1;
        monitor.inputs[index].reading = value;
        return 0;
    });
}

// Shrinking drops inputs from the end and growing adds zeroed ones without a name. A count of 0
// leaves the board with no inputs; the list is not built again.
extern "C" QVXEMU_EXPORT int32_t qvxemu_set_power_channel_count(uint32_t system_id, uint32_t board_id,
                                                                uint32_t count) {
    return qvxemu::power_change(system_id, board_id, [&](qvxemu::power_monitor_state& monitor) {
        monitor.inputs.resize(count, power_monitor_record{});
        return 0;
    });
}

// Bits are added to those already pending: 0x1 followed by 0x4 leaves 0x5, and a mask of 0 changes
// nothing.
extern "C" QVXEMU_EXPORT int32_t qvxemu_set_power_interrupts(uint32_t system_id, uint32_t board_id, uint32_t mask) {
    return qvxemu::power_change(system_id, board_id, [&](qvxemu::power_monitor_state& monitor) {
        monitor.interrupts |= mask;
        return 0;
    });
}
