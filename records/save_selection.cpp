// The save formats and their texts.
#include "records/save_selection.h"

#include <array>
#include <utility>

namespace {

// Listed in the order of the dialog's format list; the format is found from the text.
const std::array<std::pair<const char*, Save_records_format>, 7> format_rows{{
    {"*.json", Save_records_format::json},
    {"*.txt", Save_records_format::txt},
    {"*.bin", Save_records_format::bin},
    {"*.csv (Volts)", Save_records_format::csv_volts},
    {"*.csv (Samples)", Save_records_format::csv_samples},
    {"*.mat (Volts)", Save_records_format::mat_volts},
    {"*.mat (Samples)", Save_records_format::mat_samples},
}};

} // namespace

QStringList save_format_texts() {
    QStringList texts;
    for (const auto& [text, format] : format_rows)
        texts << QString::fromLatin1(text);
    return texts;
}

Save_records_format save_format_from_text(const QString& text) {
    for (const auto& [row, format] : format_rows)
        if (text == QLatin1String(row))
            return format;
    return Save_records_format::json;
}

void register_save_metatypes() {
    qRegisterMetaType<Save_records_format>("Save_records_format");
    qRegisterMetaType<Save_selection>("Save_selection");
}
