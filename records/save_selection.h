#pragma once
// What the save dialog asks its worker to write: the format and the selection of records,
// samples and channels. Both are Qt metatypes and cross the thread by value.

#include <cstdint>
#include <optional>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QStringList>

enum class Save_records_format : int32_t {
    txt = 0,
    bin = 1,
    json = 2,
    csv_volts = 3,
    csv_samples = 4,
    mat_volts = 5,
    mat_samples = 6,
};

struct Save_selection {
    Save_records_format format = Save_records_format::json;
    std::optional<int32_t> first_record; // 1-based, inclusive
    std::optional<int32_t> last_record;
    std::optional<int32_t> first_sample; // 0-based, inclusive
    std::optional<int32_t> last_sample;
    std::vector<uint32_t> channels; // qvx::channel_t values; empty means every channel
    bool merged_channels = false;
    bool metadata_header = false;

    friend bool operator==(const Save_selection&, const Save_selection&) = default;
};

// The rows of the format list, in the order shown.
QStringList save_format_texts();
// The format of a row's text; any other text gives json.
Save_records_format save_format_from_text(const QString& text);

// Registers both types for queued signals.
void register_save_metatypes();

Q_DECLARE_METATYPE(Save_records_format)
Q_DECLARE_METATYPE(Save_selection)
