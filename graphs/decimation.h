#pragma once
// Thinning of a whole record file for display: which records the view shows and how far apart
// the drawn samples lie, so that one channel never draws more than max_thinned_points points
// however many records the file holds.

#include <cstdint>

inline constexpr uint64_t max_thinned_points = 8192;

struct thinning_t {
    uint32_t first = 0;  // first visible record
    uint32_t last = 0;   // one past the last visible record
    double offset = 0;   // horizontal position of the first visible record, display units
    uint64_t factor = 1; // every factor-th sample is drawn
    int32_t points = 0;  // samples drawn
};

// The plan for a frame of `records` records of `spr` samples, each `record_span` display units
// wide, seen through a view of `range` units about `centre`; `whole` takes every record
// whatever the view. A view that covers no record (before the first or after the last) gives
// first = last and no points.
thinning_t plan_thinning(uint32_t records, int32_t spr, double record_span, double centre, double range, bool whole);
