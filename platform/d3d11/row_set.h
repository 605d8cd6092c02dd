#pragma once
// A set of rows of a picture, each with the columns [left, right) it was marked in: the software
// device's one record of where a picture changed. A texture keeps one of the rows written since
// its record was last reset (a swap chain's present compares only those with what it showed
// before), and a window's surface keeps one of what it has still to put on screen. Internal to the
// software device.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace d3d11::detail {

class row_set {
  public:
    struct span {
        int left = 0, right = 0; // empty when left ≥ right
        bool empty() const { return left >= right; }
    };
    // A band of rows [top, bottom) across columns [left, right).
    struct band {
        int top = 0, bottom = 0, left = 0, right = 0;
    };
    // The most bands for_each_band gives: a window system is given a bounded number of
    // rectangles a flush.
    static constexpr std::size_t most_bands = 64;

    // `height` rows, every one marked: nothing is known of them yet.
    explicit row_set(int height = 0) : m_rows(std::size_t(std::max(height, 0))) {}
    int height() const { return int(m_rows.size()); }
    // A new height; every row marked (nothing is known of the rows of another size).
    void resize(int height) {
        m_rows.assign(std::size_t(std::max(height, 0)), span{});
        m_all = true;
    }
    // Nothing marked.
    void clear() {
        std::fill(m_rows.begin(), m_rows.end(), span{});
        m_all = false;
        m_any = false;
    }
    // Every row across every column.
    void mark_all() { m_all = true; }
    bool all() const { return m_all; }
    bool empty() const { return !m_all && !m_any; }

    // Rows [first, end) across columns [left, right) (cut to the set's rows).
    void mark(int first, int end, int left, int right) {
        if (m_all || left >= right)
            return;
        first = std::max(first, 0);
        end = std::min(end, height());
        for (int y = first; y < end; ++y) {
            span& s = m_rows[std::size_t(y)];
            s = s.empty() ? span{left, right} : span{std::min(s.left, left), std::max(s.right, right)};
            m_any = true;
        }
    }
    void unite(const row_set& other) {
        if (other.m_all || other.height() != height()) {
            m_all = true;
            return;
        }
        for (int y = 0; y < height() && other.m_any; ++y) {
            const span& s = other.m_rows[std::size_t(y)];
            mark(y, y + 1, s.left, s.right);
        }
    }
    // Keeps of each row only the columns `other` marked in it too.
    void intersect(const row_set& other) {
        if (other.m_all || other.height() != height())
            return;
        if (m_all) {
            *this = other;
            return;
        }
        m_any = false;
        for (std::size_t y = 0; y < m_rows.size(); ++y) {
            span& s = m_rows[y];
            const span& o = other.m_rows[y];
            s = {std::max(s.left, o.left), std::min(s.right, o.right)};
            if (s.empty())
                s = {};
            m_any = m_any || !s.empty();
        }
    }
    // The columns marked in row y: every column (as far as an int reaches) when all are.
    span row(int y) const { return m_all ? span{0, std::numeric_limits<int>::max()} : m_rows[std::size_t(y)]; }

    // f(band) for the bands of consecutive marked rows in order, each across the columns of any of
    // its rows, cut to `width` columns; past most_bands - 1 bands the last is stretched over the
    // rest.
    template <typename F> void for_each_band(int width, F&& f) const {
        band current{};
        bool open = false;
        std::size_t count = 0;
        for (int y = 0; y < height(); ++y) {
            span s = row(y);
            s = {std::max(s.left, 0), std::min(s.right, width)};
            if (s.empty())
                continue;
            if (open && (current.bottom == y || count >= most_bands)) {
                current = {current.top, y + 1, std::min(current.left, s.left), std::max(current.right, s.right)};
                continue;
            }
            if (open)
                f(current);
            current = {y, y + 1, s.left, s.right};
            open = true;
            ++count;
        }
        if (open)
            f(current);
    }

  private:
    std::vector<span> m_rows;
    bool m_all = true; // a new set knows nothing yet
    bool m_any = false;
};

} // namespace d3d11::detail
