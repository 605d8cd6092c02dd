// The per-division scale lists of the display settings tabs and the sidebar.

#include "display_manager/scale_lists.h"

#include "model/number_format.h"

#include <fmt/format.h>

#include <cmath>

QString scale_key(double per_division) {
    return QString::fromStdString(fmt::format("{:.0e}\n", per_division));
}

double scale_value(const QString& key) {
    return key.trimmed().toDouble();
}

std::vector<scale_item_t> decade_scale_items(int first_multiplier, int first_power, int decades, const QString& unit) {
    std::vector<scale_item_t> items;
    int m = first_multiplier;
    int e = first_power;
    for (int decade = 0; decade < decades; ++decade) {
        for (const int mantissa : {1, 2, 5}) {
            const long count = std::lround(double(m) * mantissa);
            const double value = double(count) * std::pow(10.0, e);
            items.push_back(
                {QString::number(count) + " " + QString::fromStdString(si_prefix(e)) + unit, scale_key(value)});
        }
        m *= 10;
        if (m == 1000) {
            m = 1;
            e += 3;
        }
    }
    return items;
}
