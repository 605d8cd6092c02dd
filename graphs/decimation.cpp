// Plain subsampling plan of a record file's visible records.
#include "graphs/decimation.h"

#include <algorithm>
#include <cmath>

thinning_t plan_thinning(uint32_t records, int32_t spr, double record_span, double centre, double range, bool whole) {
    thinning_t t;
    if (whole) {
        t.first = 0;
        t.last = records;
    } else {
        const double left = (centre - range * 0.5) / record_span;
        const double right = std::ceil((centre + range * 0.5) / record_span);
        // NaN and views left of the file start at record 0; views right of it end at the last.
        t.first = std::isnan(left) || left <= 0 ? 0 : left >= double(records) ? records : uint32_t(left);
        t.last = std::isnan(right) || right <= 0 ? 0 : right >= double(records) ? records : uint32_t(right);
    }
    // A view wholly outside the file crosses the two indices: nothing of the frame is shown.
    if (t.last < t.first)
        t.last = t.first;
    t.offset = double(t.first) * record_span;
    const uint64_t n = uint64_t(t.last - t.first) * uint64_t(std::max(spr, 0));
    t.factor = std::max<uint64_t>(1, (n + max_thinned_points - 1) / max_thinned_points);
    t.points = int32_t(n / t.factor);
    return t;
}
