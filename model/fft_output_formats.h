#pragma once
// The output formats of a board's on-board FFT: which spectrum component(s) it delivers per
// bin, in which sample type, and the code the board API expects for that choice. Only the
// combinations in the board API's format table can be built; the configuration stores a
// format by its display name and finds it again with from_name.

#include <QString>

#include <cstdint>

// Sample types of an FFT output: 0 none, 1 U8, 2 U16, 3 U32, 4 U64, 5 S8, 6 S16, 7 S32,
// 8 S64, 9 Float, 10 Double. The name of 0 is empty; any type outside 0..10 throws
// std::runtime_error ("Invalid data type", translated).
QString type_name(int32_t type);
// Width of one sample of the type in bytes; 0 for none and for unknown types.
int32_t type_width(int32_t type);
// Spectrum components: 1 Real, 2 Imag, 3 Log, 4 Amp2, 5 Phase, 6 Amp; any other value has
// the empty name.
QString component_name(int32_t component);

struct Fft_output_format {
    int32_t component_1 = 0;
    int32_t component_2 = 0; // 0: no second output
    int32_t type_1 = 0;
    int32_t type_2 = 0; // 0: no second output
    QString name = QStringLiteral("?");
    int32_t bytes_per_sample = 0; // per FFT bin, both outputs together
    int32_t empty_type_count = 0; // type slots that are 0
    int32_t code = 0;             // the board API's output-format code

    // A placeholder named "?" that matches no known format.
    Fft_output_format() = default;
    // Names the format and looks up its code. Throws std::runtime_error ("Invalid data type")
    // for a type outside 0..10 that takes part in the name, and ("Unknown output format")
    // when the board API has no code for the combination.
    Fft_output_format(int32_t type_1, int32_t component_1, int32_t type_2 = 0, int32_t component_2 = 0);

    // The known format whose display name equals the text exactly (case-sensitive). Throws
    // std::runtime_error ("Unknown output format") when there is none.
    static Fft_output_format from_name(const QString& name);

    // Name, width and code follow from the types and components, so only those compare.
    friend bool operator==(const Fft_output_format& a, const Fft_output_format& b) {
        return a.component_1 == b.component_1 && a.component_2 == b.component_2 && a.type_1 == b.type_1 &&
               a.type_2 == b.type_2;
    }
};
