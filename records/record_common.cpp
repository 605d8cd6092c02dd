// Shared pieces of the record writers.
#include "records/record_common.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <QObject>

#include "board/enums.h"
#include "board/input_ranges.h"

std::string channel_to_string(uint32_t channel) {
    std::ostringstream text;
    text << static_cast<qvx::channel_t>(channel);
    return text ? text.str() : std::string();
}

double record_sample_rate_hz(const Buffer& buffer) {
    const Clock_configuration& clock = buffer.config.clock;
    const auto source = static_cast<qvx::clock_source_t>(clock.clock_type);
    const bool internal_rate = source == qvx::clock_source_t::internal ||
                               source == qvx::clock_source_t::external_10mhz_ref ||
                               source == qvx::clock_source_t::internal_10mhz_ref;
    const double rate = double(internal_rate ? clock.internal_clock_freq_hz : clock.external_clock_freq_hz);
    return clock.dual_edge_sampling ? 2 * rate : rate;
}

std::string zero_padded(uint64_t number, size_t width) {
    std::string text = std::to_string(number);
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

uint32_t selector_channel(const output_selector_t& selector) {
    return std::visit(
        [](const auto& output) -> uint32_t {
            if constexpr (requires { output.channel; })
                return uint32_t(output.channel);
            else
                return uint32_t(output.first_channel);
        },
        selector);
}

bool is_time_domain(const output_selector_t& selector) {
    return selector.index() == 0;
}

size_t sample_stride(const data_layout_t& layout) {
    return layout.interleave == layout_interleave_t::sample ? std::max<size_t>(1, layout.outputs.size()) : 1;
}

uint64_t buffer_data_bytes(const Buffer& buffer) {
    // A buffer over a mapped record file owns no memory of its own: its layout gives its size.
    return buffer.mapped_file ? buffer.layout.buffer_bytes() : buffer.dma.memory.size;
}

sample_range_t sample_range(int64_t samples, std::optional<int64_t> first, std::optional<int64_t> last) {
    if (samples <= 0)
        return {};
    const int64_t end = samples - 1;
    int64_t a = std::clamp<int64_t>(first.value_or(0), 0, end);
    int64_t b = std::clamp<int64_t>(last.value_or(end), 0, end);
    if (b < a)
        std::swap(a, b);
    return {uint32_t(a), uint32_t(b - a + 1)};
}

std::optional<uint32_t> sample_bound(std::optional<int32_t> bound) {
    if (!bound)
        return std::nullopt;
    return uint32_t(std::max(0, *bound));
}

bool channel_selected(const std::vector<uint32_t>& channels, uint32_t channel) {
    return channels.empty() || std::find(channels.begin(), channels.end(), channel) != channels.end();
}

channel_volts_t channel_volts(const Channel_configuration& channel) {
    return {channel.probe_attenuation * qvx::get_input_range_pkpk(channel.range),
            channel.probe_attenuation * qvx::get_input_range_offset(channel.range)};
}

void save_progress_t::set_total(uint64_t total) {
    m_total = total;
    m_done = 0;
    m_last = -1;
}

void save_progress_t::advance(uint64_t units) {
    m_done += units;
    if (!m_report || m_total == 0)
        return;
    const int percent = int(std::min<uint64_t>(100, m_done * 100 / m_total));
    if (percent != m_last) {
        m_last = percent;
        m_report(percent);
    }
}

namespace {
// Small writes gather in memory up to this size; larger blocks go to the file directly.
constexpr size_t pending_limit = size_t(1) << 20;

std::mutex record_budget_mutex;
std::optional<uint64_t> record_budget;

// How much of a write of `size` bytes the test budget lets through (all of it without a budget).
size_t record_budget_allows(size_t size) {
    const std::lock_guard lock(record_budget_mutex);
    if (!record_budget)
        return size;
    const auto allowed = size_t(std::min<uint64_t>(*record_budget, size));
    *record_budget -= allowed;
    return allowed;
}
} // namespace

void set_record_write_budget(std::optional<uint64_t> bytes) {
    const std::lock_guard lock(record_budget_mutex);
    record_budget = bytes;
}

void save_report_t::place_set() {
    std::vector<pending_file_t> files = std::move(pending);
    pending.clear();
    size_t placed = 0;
    if (errors.empty()) {
        for (; placed < files.size(); ++placed) {
            if (::rename(files[placed].temporary.c_str(), files[placed].path.c_str()) != 0) {
                failed(
                    QObject::tr("Could not write %1: %2")
                        .arg(QString::fromStdString(files[placed].path), QString::fromLocal8Bit(std::strerror(errno)))
                        .toStdString());
                break;
            }
            ++files_written;
        }
    }
    for (size_t i = placed; i < files.size(); ++i)
        ::unlink(files[i].temporary.c_str());
    if (placed == 0 && !files.empty())
        failed(QObject::tr("None of the %1 files of this save was kept; files of the same names from an earlier "
                           "save are as they were.")
                   .arg(qulonglong(files.size()))
                   .toStdString());
    else if (placed < files.size())
        failed(QObject::tr("Only %1 of the %2 files of this save were put in place.")
                   .arg(qulonglong(placed))
                   .arg(qulonglong(files.size()))
                   .toStdString());
}

record_file_t::record_file_t(std::string path, bool durable)
    : m_path(std::move(path)), m_temporary(m_path + ".part"), m_durable(durable) {}

record_file_t::~record_file_t() {
    discard();
}

void record_file_t::discard() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temporary.c_str());
}

void record_file_t::fail(save_report_t& report, int error) {
    report.failed(QObject::tr("Could not write %1: %2")
                      .arg(QString::fromStdString(m_path), QString::fromLocal8Bit(std::strerror(error)))
                      .toStdString());
}

bool record_file_t::open(save_report_t& report) {
    if (report.whole_set && !report.errors.empty())
        return false; // the set has failed: it is not kept, so nothing more is written
    m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        return true;
    fail(report, errno);
    return false;
}

void record_file_t::write_through(const char* data, size_t size) {
    while (size > 0 && m_error == 0) {
        const size_t allowed = record_budget_allows(size);
        if (allowed == 0) {
            m_error = ENOSPC;
            return;
        }
        const ssize_t n = ::write(m_fd, data, allowed);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : ENOSPC;
            return;
        }
        data += n;
        size -= size_t(n);
    }
}

void record_file_t::flush() {
    write_through(m_pending.data(), m_pending.size());
    m_pending.clear();
}

void record_file_t::write(const void* data, size_t size) {
    if (m_fd < 0 || m_error != 0)
        return;
    if (size < pending_limit) {
        m_pending.append(static_cast<const char*>(data), size);
        if (m_pending.size() >= pending_limit)
            flush();
        return;
    }
    flush();
    write_through(static_cast<const char*>(data), size);
}

bool record_file_t::commit(save_report_t& report) {
    if (m_fd < 0)
        return false;
    flush();
    if (m_error == 0 && m_durable && ::fsync(m_fd) != 0)
        m_error = errno;
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
    if (m_error == 0 && report.whole_set) {
        report.pending.push_back({m_temporary, m_path}); // placed with the rest of its set
        return true;
    }
    if (m_error == 0 && ::rename(m_temporary.c_str(), m_path.c_str()) != 0)
        m_error = errno;
    if (m_error != 0) {
        ::unlink(m_temporary.c_str());
        fail(report, m_error);
        return false;
    }
    ++report.files_written;
    return true;
}
