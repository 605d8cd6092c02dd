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

std::optional<scale_item_t> series_scale_item(const QString& key, const QString& unit) {
    // The key's own form, "<mantissa>e<exponent>\n": a value of the series has mantissa 1, 2 or 5.
    if (!key.endsWith('\n'))
        return std::nullopt;
    const QString number = key.chopped(1);
    const qsizetype e = number.indexOf('e');
    if (e != 1 || !QStringLiteral("125").contains(number.at(0)))
        return std::nullopt;
    bool ok = false;
    const int exponent = number.mid(e + 1).toInt(&ok);
    if (!ok || exponent < -24 || exponent > 24)
        return std::nullopt;
    // The prefix of the exponent's thousand, the count what is left of the exponent (1 to 500).
    const int thousands = exponent >= 0 ? exponent / 3 * 3 : -((-exponent + 2) / 3 * 3);
    const long count = std::lround((number.at(0).digitValue()) * std::pow(10.0, exponent - thousands));
    return scale_item_t{QString::number(count) + " " + QString::fromStdString(si_prefix(thousands)) + unit, key};
}
