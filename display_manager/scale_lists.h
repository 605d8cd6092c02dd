#pragma once
// The lists of per-division scales that the display settings tabs and the sidebar offer: for a
// number of decades, the mantissas 1, 2 and 5 times a power of ten, each item written as the
// count, a blank, the SI prefix and the unit ("500 ns", "2 Ksamples"), and keyed by its value in
// base units in one-digit exponent form with a line feed ("5e-07\n"). A view is shown in such a
// list by formatting its per-division value the same way, so only a value that prints
// identically finds its item.

#include <QString>

#include <optional>
#include <vector>

// The graticule the graphs draw is ten divisions wide and eight high, and the graphs round a
// vertical span to 1, 2 or 5 units times eight. A scale list entry of v per division therefore
// asks for a span of v times the division count, and a span read back from a graph shows as
// span / count: with any other vertical count the lists would ask for spans the graphs change
// and read back spans that match no entry.
constexpr int graticule_vertical_divisions = 8;
constexpr int graticule_horizontal_divisions = 10;

struct scale_item_t {
    QString text;
    QString data; // scale_key of the value per division
};

// The key of a per-division value: "{:.0e}" and a line feed.
QString scale_key(double per_division);

// The value a key stands for (the line feed ignored); 0 for a text that is no number.
double scale_value(const QString& key);

// `decades` decades from `first_multiplier` x 10^`first_power`: the multiplier goes up ten times
// a decade and, on reaching 1000, back to 1 with the exponent raised by 3 (so the prefix
// changes). For each decade the mantissas 1, 2 and 5 in this order.
std::vector<scale_item_t> decade_scale_items(int first_multiplier, int first_power, int decades, const QString& unit);

// The item of a key of the series the graphs draw (1, 2 or 5 times a power of ten), written as
// decade_scale_items writes it ("50 V", "200 µV"); nothing for a key of any other value.
std::optional<scale_item_t> series_scale_item(const QString& key, const QString& unit);
