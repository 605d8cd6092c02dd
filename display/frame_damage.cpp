// Damage: adding and uniting runs, coarsening them to a bound and mapping them through a quad.
#include "display/frame_damage.h"

#include <algorithm>
#include <cmath>

// Keeps a picture's changes as row-sorted runs that share no row, and turns them into fewer runs
// or into window pixels. All insertion goes through add, which holds that order; unite and mapped
// build on it, and coarsen relies on it to compare neighbours only.
frame_damage frame_damage::whole(int32_t width, int32_t height) {
    frame_damage d;
    d.add({0, height, 0, width});
    return d;
}

void frame_damage::add(const run& r) {
    if (r.empty())
        return;
    // The common case, rows coming in order: after the last run.
    if (m_runs.empty() || r.first >= m_runs.back().end) {
        // A run that merely touches the last one stays separate; coarsen joins such pairs in its
        // first pass, at gap 0.
        m_runs.push_back(r);
        return;
    }
    // The runs sharing a row with r lie together: [low, high).
    const auto low = std::partition_point(m_runs.begin(), m_runs.end(), [&](const run& a) { return a.end <= r.first; });
    const auto high = std::partition_point(low, m_runs.end(), [&](const run& a) { return a.first < r.end; });
    if (low == high) {
        m_runs.insert(low, r);
        return;
    }
    // Rows [0, 4) columns [0, 10) and rows [6, 8) columns [20, 30), given rows [3, 7) columns [5,
    // 12), become rows [0, 8) columns [0, 30).
    run joined = r;
    for (auto it = low; it != high; ++it)
        joined = {std::min(joined.first, it->first), std::max(joined.end, it->end), std::min(joined.left, it->left),
                  std::max(joined.right, it->right)};
    *low = joined;
    m_runs.erase(low + 1, high);
}

void frame_damage::unite(const frame_damage& other) {
    for (const run& r : other.m_runs)
        add(r);
}

void frame_damage::coarsen(size_t most) {
    // One run cannot be joined further, so a limit of 0 would never end the loop.
    most = std::max<size_t>(most, 1);
    // The gap grows 0, 1, 2, 4. A pass is always finished, so the result can fall well below the
    // limit.
    for (int32_t gap = 0; m_runs.size() > most; gap = gap == 0 ? 1 : 2 * gap) {
        size_t kept = 0;
        for (size_t i = 1; i < m_runs.size(); ++i) {
            run& last = m_runs[kept];
            const run& next = m_runs[i];
            if (next.first - last.end <= gap)
                last = {last.first, next.end, std::min(last.left, next.left), std::max(last.right, next.right)};
            else
                m_runs[++kept] = next;
        }
        m_runs.resize(kept + 1);
    }
}

namespace {

// The pixels [first, end) of an axis that texels [first, end) reach, a pixel added either side.
std::pair<int32_t, int32_t> damage_mapped_span(const damage_axis& axis, int32_t first, int32_t end) {
    // A negative scale swaps the ends: origin 100 and scale -2 take texels [10, 20) to 80 and 60,
    // widened to [59, 81).
    const double a = axis.origin + double(first) * axis.scale, b = axis.origin + double(end) * axis.scale;
    const double low = std::floor(std::min(a, b)) - 1.0, high = std::ceil(std::max(a, b)) + 1.0;
    // Clamping before the cast keeps far-off values within int32_t; a span outside the quad
    // collapses to empty and add drops it.
    const auto from = int32_t(std::clamp(low, double(axis.covered_first), double(axis.covered_end)));
    const auto to = int32_t(std::clamp(high, double(axis.covered_first), double(axis.covered_end)));
    return {from, to};
}

} // namespace

frame_damage frame_damage::mapped(const damage_axis& columns, const damage_axis& rows) const {
    frame_damage out;
    for (const run& r : m_runs) {
        const auto [first, end] = damage_mapped_span(rows, r.first, r.end);
        const auto [left, right] = damage_mapped_span(columns, r.left, r.right);
        out.add({first, end, left, right});
    }
    out.coarsen();
    return out;
}

int64_t frame_damage::pixels() const {
    int64_t n = 0;
    for (const run& r : m_runs)
        n += int64_t(r.end - r.first) * int64_t(r.right - r.left);
    return n;
}

int64_t frame_damage::rows() const {
    int64_t n = 0;
    for (const run& r : m_runs)
        n += r.end - r.first;
    return n;
}
