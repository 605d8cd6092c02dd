// Board set-up from an acquisition request: channel resolution and assignment, the derived board
// configuration, and the programming of the boards.
#include "model/sqvx_setup.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "board/capabilities.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "board/value_checks.h"
#include "model/config_values.h"
#include "model/output_layouts.h"

namespace sqvx {
namespace {

// Turns an acquisition request into programmed boards, in steps that feed each other.
// resolve_channels lists, for each entry, the board channels present that fit it; assign_channels
// then picks one per entry within a single system and writes the board ids back into the request.
// board_configuration relies on those ids and, with the facts of board 1, derives clock, channels,
// trigger, record geometry and transfer mode. configure_boards and setup_autodma_boards send the
// result to each board it names.
constexpr uint32_t max_samples_per_record = 0x400000; // 4 Mi samples, shared by the channels
constexpr uint32_t min_buffer_samples = 0x100000;     // a buffer of more than 1 Mi samples...
constexpr uint32_t buffer_alignment_samples = 4096;   // ... and a whole number of 4 Ki samples

using pair_key = std::pair<uint32_t, qvx::channel_t>; // (board id, channel)

// Whether the entries [0, count) can each take a candidate in `system` whose (board, channel) is
// not taken, no two the same: a bipartite matching, found by augmenting paths.
bool can_complete(const std::vector<channel_candidates_t>& candidates, size_t count, uint32_t system,
                  const std::set<pair_key>& taken) {
    // With count 0 the loop below does not run and the answer is yes, which is what lets
    // assign_channels place the first entry.
    std::map<pair_key, size_t> owner; // pair -> entry holding it
    for (size_t entry = 0; entry < count; ++entry) {
        // Fresh for each entry: one search tries a pair at most once, which ends the recursion
        // even when entries compete for the same pairs in a circle.
        std::set<pair_key> visited;
        const std::function<bool(size_t)> augment = [&](size_t e) {
            for (const channel_candidate_t& c : candidates[e]) {
                const pair_key key{c.board_id, c.channel};
                if (c.system_id != system || taken.count(key) || !visited.insert(key).second)
                    continue;
                const auto held = owner.find(key);
                // A free pair is claimed at once, a held one only if its holder can move. If entry
                // 0 holds (1, A) but also fits (2, A), and entry 1 fits only (1, A), entry 0 moves
                // to (2, A) and entry 1 gets (1, A).
                if (held == owner.end() || augment(held->second)) {
                    owner[key] = e;
                    return true;
                }
            }
            return false;
        };
        // An entry that cannot be placed now, even by moving the others, cannot be placed after
        // more entries are added, so the answer is already no.
        if (!augment(entry))
            return false;
    }
    return true;
}

// A valueless reference matches any board. The serial number comes as a function, called only for
// a string reference, so matching by id or kind needs no read from the board.
bool matches(const board_ref_t& reference, uint32_t board_id, qvx::board_type_t kind,
             const std::function<std::string()>& serial_number) {
    return std::visit(
        [&](const auto& ref) {
            using T = std::decay_t<decltype(ref)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<T, uint32_t>)
                return ref == board_id;
            else if constexpr (std::is_same_v<T, qvx::board_type_t>)
                return ref == kind;
            else
                return ref == serial_number();
        },
        reference);
}

// Gives nullopt both for an id without a fixed frequency and for a rate holding neither an id nor
// hertz; configure_boards then has nothing to compare with the highest internal rate.
std::optional<double> rate_hz(const qvx::clock_rate_t& rate) {
    if (const auto* id = std::get_if<qvx::sample_rate_t>(&rate))
        return qvx::sample_rate_hz(*id);
    if (const auto* hz = std::get_if<double>(&rate))
        return *hz;
    return std::nullopt;
}

// Throws on a null handle, so callers can use the result without testing it.
qvx::board_handle_t board_handle(uint32_t system_id, uint32_t board_id) {
    const qvx::board_handle_t handle = qvx::get_board_by_system_id(system_id, board_id);
    if (!handle)
        throw sqvx_exception(failed_code, "Unable to open board " + std::to_string(board_id) + " of system " +
                                              std::to_string(system_id));
    return handle;
}

// The record geometry for pre-trigger samples P, record length S and the channel count and
// divisor: records longer than a buffer are split in j, shorter ones gathered several to a
// buffer of more than 1 Mi samples that is a whole number of 4 Ki samples.
void derive_geometry(board_configuration_t& cfg, const acquisition_parameters_t& parameters, uint64_t c, uint64_t d,
                     qvx::board_type_t kind) {
    const uint32_t P = parameters.pre_trigger_samples().value_or(0);
    const auto& rpa = parameters.records_per_acquisition();
    cfg.pre_trigger_samples = P;
    // These values describe an open-ended record and stay when no record length is given: -1 marks
    // the missing end, and one record takes the whole 4 Mi samples shared by d channels, 2097152
    // each for d = 2.
    cfg.post_trigger_samples = -1;
    cfg.samples_per_record = uint32_t(max_samples_per_record / d);
    cfg.records_per_buffer = 1;
    cfg.buffers_per_record = 1;
    if (const auto& S = parameters.record_length()) {
        // Checked before the subtraction below. A length equal to P passes and leaves 0
        // post-trigger samples.
        if (*S < P)
            throw sqvx_exception(failed_code, "Invalid data acquisition parameters");
        cfg.post_trigger_samples = int64_t(*S) - P;
        const uint64_t R = d * *S;
        if (R > max_samples_per_record) {
            // Finds the fewest buffers that hold the record. With S = 4194304 and d = 2, R is
            // 8388608, so j stays 2 and each buffer carries 4194304 samples, 2097152 per channel.
            // A split that is not a whole number of 4096 samples is refused, not padded.
            uint64_t j = 2;
            while (R / j > max_samples_per_record)
                ++j;
            if ((R / j) % buffer_alignment_samples != 0)
                throw sqvx_exception(failed_code, "Invalid data acquisition parameters");
            cfg.samples_per_record = uint32_t(R / j / d);
            cfg.buffers_per_record = uint32_t(j);
        } else {
            // Takes the smallest fitting count of records per buffer. With S = 2048 and d = 2, R
            // is 4096: an infinite acquisition gets 257 records (1052672 samples), 1000 records
            // get 500 per buffer, since the count must divide the total, and 10 records go into
            // one buffer of 10 whatever its size or alignment.
            for (uint64_t i = 1;; ++i) {
                const uint64_t u = i * R;
                if ((rpa && i == *rpa) ||
                    (u > min_buffer_samples && u % buffer_alignment_samples == 0 && (!rpa || *rpa % i == 0))) {
                    cfg.records_per_buffer = uint32_t(i);
                    break;
                }
                // Ends the search when no count fits. With S = 3000, d = 1 and 7001 records, no
                // count up to 1399 divides the total and fills a buffer, and 1399 * 3000 = 4197000
                // passes the 4 Mi limit.
                if (u > max_samples_per_record)
                    throw sqvx_exception(failed_code, "Invalid data acquisition parameters");
            }
            cfg.samples_per_record = uint32_t(R / d);
        }
    }
    // Infinite stays infinite, whatever the board delivers per requested record: 0x7FFFFFFF is the
    // board's "no end", so it is passed as it is rather than multiplied by the channels, the
    // records per trigger and the buffers per record as a finite count is.
    cfg.records_per_acquisition =
        rpa ? (c / d) * uint64_t(qvu::records_per_trigger(kind)) * uint64_t(*rpa) * cfg.buffers_per_record
            : infinite_records;
}

// Reads records_per_buffer and pre_trigger_samples, so derive_geometry must have run. The order of
// the tests is the preference: triggered streaming needs one record per buffer and no pre-trigger
// samples, NPT needs P within its limit, and traditional mode takes what is left if the board has
// it.
void choose_mode(board_configuration_t& cfg, bool triggered, const board_facts_t& board) {
    if (!triggered) {
        cfg.adma_mode = qvx::adma_mode_t::continuous;
        return;
    }
    const int32_t generation = qvu::get_generation(board.kind, board.fpga_version);
    const uint32_t P = cfg.pre_trigger_samples;
    if (qvu::supports_triggered_streaming(board.kind) && cfg.records_per_buffer == 1 && P == 0)
        cfg.adma_mode = qvx::adma_mode_t::triggered_streaming;
    else if (qvu::supports_npt(board.kind, board.fpga_version) &&
             P <= qvu::max_npt_pre_trigger_samples(board.kind, board.fpga_version))
        cfg.adma_mode = qvx::adma_mode_t::npt;
    else if (qvu::supports_traditional_mode(board.kind, board.fpga_version))
        cfg.adma_mode = qvx::adma_mode_t::traditional;
    else
        throw sqvx_exception(invalid_data_code, "No acquisition mode can support acquisition configuration");
    // Continuous mode has returned above, so it does not get this flag here.
    if (cfg.adma_mode != qvx::adma_mode_t::traditional && (generation == 2 || generation == 3))
        cfg.adma_flags.insert(flag::fifo_only_streaming);
}

} // namespace

// Comparing with the last id alone is enough because channels is ordered by board id first, which
// keeps the entries of one board together.
std::vector<uint32_t> board_configuration_t::board_ids() const {
    std::vector<uint32_t> ids;
    for (const auto& [key, channel] : channels)
        if (ids.empty() || ids.back() != key.first)
            ids.push_back(key.first);
    return ids;
}

// Gives an empty set for a board that has no entry.
std::set<qvx::channel_t> board_configuration_t::channels_of(uint32_t board_id) const {
    std::set<qvx::channel_t> set;
    for (const auto& [key, channel] : channels)
        if (key.first == board_id)
            set.insert(key.second);
    return set;
}

std::vector<channel_candidates_t> resolve_channels(const acquisition_request_t& request) {
    struct machine_board {
        uint32_t system_id, board_id;
        qvx::board_handle_t handle;
        qvx::board_type_t kind;
        std::set<qvx::channel_t> channels;
        std::optional<std::string> serial; // read when an entry asks for it
    };
    // Boards are listed by system and then by id, in the order the library reports them. Each
    // candidate list keeps that order, and assign_channels reads it from the back.
    std::vector<machine_board> boards;
    for (const uint32_t system : qvx::system_ids())
        for (const uint32_t id : qvx::board_ids(system)) {
            const qvx::board_handle_t handle = qvx::get_board_by_system_id(system, id);
            const qvx::board_type_t kind = qvx::get_board_kind(handle);
            boards.push_back({system, id, handle, kind, qvu::supported_channels(kind), std::nullopt});
        }

    std::vector<channel_candidates_t> candidates;
    for (const acquisition_board_t& entry : request.boards) {
        const qvx::channel_t channel = check_input_channel(entry.channel);
        channel_candidates_t list;
        for (machine_board& b : boards) {
            // Reads the serial number at most once per board and keeps it for later entries.
            const auto serial = [&] {
                if (!b.serial)
                    b.serial = qvx::get_serial_number(b.handle);
                return *b.serial;
            };
            // The channel test comes first, so a board without the channel is not asked for its
            // serial number.
            if (b.channels.count(channel) && matches(entry.board, b.board_id, b.kind, serial))
                list.push_back({b.system_id, b.board_id, channel});
        }
        // One entry without a candidate fails the whole request.
        if (list.empty())
            throw sqvx_exception(failed_code, "Invalid channel configuration");
        candidates.push_back(std::move(list));
    }
    return candidates;
}

uint32_t assign_channels(const std::vector<channel_candidates_t>& candidates, acquisition_request_t& request) {
    const size_t n = std::min(candidates.size(), request.boards.size());
    if (n == 0)
        return 0;
    // From the last entry to the first, each takes its last candidate that still leaves a complete
    // pick for the entries in front of it: the greatest pick, found without trying them all.
    std::vector<const channel_candidate_t*> pick(n);
    std::set<pair_key> taken;
    // 0 means no system chosen yet. The pick of the last entry sets it, and the entries in front
    // must then stay in that system.
    uint32_t system = 0;
    for (size_t e = n; e-- > 0;) {
        for (size_t c = candidates[e].size(); c-- > 0 && !pick[e];) {
            const channel_candidate_t& candidate = candidates[e][c];
            const pair_key key{candidate.board_id, candidate.channel};
            if ((system && candidate.system_id != system) || taken.count(key))
                continue;
            taken.insert(key);
            // The candidate is already in taken here, so the entries in front cannot count on it.
            // If two entries both ask for channel A of any board in a system with boards 1 and 2,
            // the last gets board 2 and the first board 1; if the first accepts only board 2, the
            // check fails and the last falls back to board 1.
            if (can_complete(candidates, e, candidate.system_id, taken))
                pick[e] = &candidate;
            else
                taken.erase(key);
        }
        if (!pick[e])
            return 0; // only the last entry can fail: the ones in front always complete
        system = pick[e]->system_id;
    }
    // Written only once every entry has its pick, so a return of 0 leaves the request as it came.
    for (size_t e = 0; e < n; ++e)
        request.boards[e].board = pick[e]->board_id;
    return system;
}

// Works on its own copy and fills it first, so each dereference below finds a value even when the
// caller passes bare settings.
clock_configuration_t clock_setup(clock_settings_t clock, qvx::board_type_t kind) {
    fill_clock_defaults(clock, kind);
    clock_configuration_t result;
    switch (*clock.clock_type) {
    case 0:
        result.source = qvx::clock_source_t::internal;
        result.rate = to_sample_rate(*clock.sample_rate_hz);
        break;
    case 1:
        // An external clock takes both its source and its rate from the expected frequency;
        // sample_rate_hz is not used.
        result.source = external_clock_for_frequency(*clock.expected_frequency_hz, kind);
        result.rate = double(*clock.expected_frequency_hz);
        break;
    case 2:
    case 3:
        result.source =
            *clock.clock_type == 2 ? qvx::clock_source_t::external_10mhz_ref : qvx::clock_source_t::internal_10mhz_ref;
        // Reference clocks carry the rate in hertz, not as a sample rate id, so any figure passes
        // here without a lookup.
        result.rate = double(*clock.sample_rate_hz);
        break;
    default: throw sqvx_exception(invalid_data_code, "Unsupported clock type");
    }
    switch (*clock.clock_edge) {
    case 0: result.edge = qvx::clock_edge_t::rising; break;
    case 1: result.edge = qvx::clock_edge_t::falling; break;
    // Both edges are expressed as rising plus dual_edge; configure_boards decides per board
    // whether dual-edge sampling is turned on.
    case 2:
        result.edge = qvx::clock_edge_t::rising;
        result.dual_edge = true;
        break;
    default: throw sqvx_exception(invalid_data_code, "Unsupported clock edge");
    }
    result.decimation = *clock.decimation;
    return result;
}

// Maps percent to an 8-bit code with 128 as zero, dropping fractions toward zero: -100 gives 0, -1
// gives 127, 50 gives 192. 100 would give 256, which the clamp brings to 255; without it the cast
// could not hold the value.
uint8_t trigger_level_code(int32_t level) {
    const double code = 128.0 + std::trunc(double(level) * 1.28);
    return uint8_t(std::clamp(code, 0.0, 255.0));
}

board_configuration_t board_configuration(const acquisition_request_t& request, const board_facts_t& board) {
    // Channel, clock and range defaults are settled here, so the later fill calls add only the
    // trigger source.
    const acquisition_request_t filled = fill_request_defaults(request, board);
    board_configuration_t cfg;
    cfg.clock = clock_setup(filled.clock, board.kind);

    for (acquisition_board_t entry : filled.boards) {
        // The reference must hold a board id by now, as assign_channels leaves it; any other
        // alternative makes std::get throw std::bad_variant_access.
        const uint32_t board_id = std::get<uint32_t>(entry.board);
        const qvx::channel_t channel = check_input_channel(entry.channel);
        fill_channel_defaults(entry, board);
        const channel_configuration_t configuration{channel, to_coupling(int32_t(*entry.coupling)),
                                                    to_input_range(*entry.input_range_mv),
                                                    to_impedance(*entry.impedance_ohms), false};
        // A repeated entry is dropped only here, after its values were converted, so an
        // unsupported value in it still throws.
        cfg.channels.try_emplace({board_id, channel}, configuration); // the first entry wins
    }
    if (cfg.channels.empty())
        throw sqvx_exception(failed_code, "Bad channel configuration");

    // A streaming request also gets a source, channel A, because the conversion below dereferences
    // it. The fill is done on a copy, and the mode is chosen from the caller's request.
    trigger_settings_t trigger = filled.trigger;
    fill_trigger_defaults(trigger, board);
    auto& t = cfg.trigger;
    t.operation = qvx::trigger_operation_t::j;
    t.j_source = t.k_source = to_trigger_source(*trigger.source);
    t.j_slope = t.k_slope = to_trigger_slope(*trigger.slope);
    t.j_level = t.k_level = trigger_level_code(*trigger.level);
    t.external_coupling = to_trigger_coupling(*trigger.coupling);
    t.external_range = to_trigger_range(*trigger.range);
    t.delay_samples = *trigger.delay;
    t.timeout = *trigger.timeout;

    const std::set<int32_t>& options = *filled.parameters.data_options();
    // Assigns the whole set, so it must come before the inserts below, which would otherwise be
    // lost.
    cfg.adma_flags = to_adma_flags(options);
    const uint64_t c = cfg.channels.size();
    const bool parallel = qvu::requires_parallel_dma(board.kind, board.fpga_version);
    if (parallel && c > 1)
        cfg.adma_flags.insert(flag::parallel_dma);
    // With parallel DMA the divisor is 1 and the record count is multiplied by c; otherwise the c
    // channels share the buffer and c / d is 1. Two channels and 100 records thus count 200 or
    // 100, before the factors for records per trigger and buffers per record.
    derive_geometry(cfg, filled.parameters, c, parallel ? 1 : c, board.kind);
    cfg.adma_flags.insert(flag::base);
    choose_mode(cfg, request.trigger.source.has_value(), board);
    // The order of the tests does not matter: acquisition_parameters_t refuses both packings at
    // once.
    cfg.pack_mode = options.count(data_option_8bit_packing)    ? qvx::pack_mode_t::pack_8_bits
                    : options.count(data_option_12bit_packing) ? qvx::pack_mode_t::pack_12_bits
                                                               : qvx::pack_mode_t::pack_default;
    return cfg;
}

board_configuration_t board_configuration(const acquisition_request_t& request, qvx::board_type_t kind,
                                          qvx::version_t fpga_version, qvx::version_t board_revision,
                                          qvx::version_t cpld_version, bool alternate_ranges) {
    return board_configuration(request,
                               board_facts_t{kind, fpga_version, board_revision, cpld_version, alternate_ranges});
}

// Board 1 speaks for the whole system; without it board_handle throws.
board_facts_t read_board_facts(uint32_t system_id) {
    const qvx::board_handle_t h = board_handle(system_id, 1);
    board_facts_t facts;
    facts.kind = qvx::get_board_kind(h);
    facts.fpga_version = qvx::get_fpga_version(h);
    facts.board_revision = qvx::get_board_revision(h);
    facts.cpld_version = qvx::get_cpld_version(h);
    facts.alternate_ranges = (qvx::query_capability(h, qvx::capability_t{qvxapi::capability::board_features}) &
                             qvxapi::board_feature::alternate_input_ranges) != 0;
    return facts;
}

// Unlike the acquisition manager, which programs every input of the kind, this programs only
// the channels of the request, each with its bandwidth limit; it sends no external clock level,
// and where the clock would need dual-edge sampling but the request has several channels it
// turns dual-edge sampling off instead of refusing the start.
void configure_boards(uint32_t system_id, const board_configuration_t& cfg) {
    const qvx::software_version_t api_version = qvx::get_api_version();
    for (const uint32_t board_id : cfg.board_ids()) {
        const qvx::board_handle_t h = board_handle(system_id, board_id);
        const qvx::board_type_t kind = qvx::get_board_kind(h);
        if (qvu::api_supports_dual_edge_sampling(kind, api_version)) {
            // The rate may be an id (internal clock) or hertz (the other clocks); no rate is
            // never above the highest internal one.
            const auto hz = rate_hz(cfg.clock.rate);
            const auto max_hz = qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt));
            // A rate above the highest internal one can only be meant for dual-edge sampling, so
            // it asks for it even when the clock edge did not.
            const bool wanted = cfg.clock.dual_edge || (hz && max_hz && *hz > *max_hz);
            std::optional<qvx::channel_t> channel;
            if (wanted && cfg.channels.size() == 1)
                channel = cfg.channels.begin()->first.second;
            // Also called with no channel, so that a dual-edge setting left from an earlier run is
            // cleared.
            qvx::program_dual_edge(h, channel);
        }
        qvx::program_clock(h, {cfg.clock.source, cfg.clock.rate, cfg.clock.edge, uint32_t(cfg.clock.decimation), {}});
        std::vector<qvx::input_t> inputs;
        // The configuration covers all boards, so each board gets only the inputs filed under its
        // own id.
        for (const auto& [key, channel] : cfg.channels)
            if (key.first == board_id)
                inputs.push_back({channel.channel, channel.coupling, channel.input_range, channel.impedance,
                                  channel.bandwidth_limit});
        qvx::program_inputs(h, inputs);
        qvx::program_trigger(h, cfg.trigger);
        qvx::program_aux_io(h, {qvx::aux_io_mode_t{cfg.aux_io_mode}, false, cfg.aux_io_parameter});
    }
}

void setup_autodma_boards(uint32_t system_id, const board_configuration_t& cfg) {
    std::set<qvx::adma_flag_t> flags;
    for (const int32_t flag : cfg.adma_flags)
        flags.insert(qvx::adma_flag_t(flag));
    for (const uint32_t board_id : cfg.board_ids()) {
        const qvx::board_handle_t h = board_handle(system_id, board_id);
        // Continuous mode has no trigger to place a record around, so no record size is sent.
        if (cfg.adma_mode != qvx::adma_mode_t::continuous)
            qvx::set_record_size(h, cfg.pre_trigger_samples, uint32_t(cfg.post_trigger_samples));
        try {
            qvx::program_pack_mode(h, cfg.pack_mode);
        } catch (const qvx::qvx_error&) {
            // Callers of this layer tell a refused pack mode by this code and text.
            throw sqvx_exception(failed_code, "Unbale to set pack_mode");
        }
        // Comes last, once record size and pack mode are set. Pre-trigger samples become a
        // negative offset, 1024 giving -1024, and the 64-bit record count is capped to fit 32
        // bits: 5000000000 is sent as 4294967295.
        qvx::before_async_read(h, cfg.channels_of(board_id), -int32_t(cfg.pre_trigger_samples), cfg.samples_per_record,
                               cfg.records_per_buffer,
                               uint32_t(std::min<uint64_t>(cfg.records_per_acquisition, UINT32_MAX)), cfg.adma_mode,
                               flags);
    }
}

} // namespace sqvx
