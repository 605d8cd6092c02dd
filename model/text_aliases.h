#pragma once
// Display-text aliases: the process-wide pair of dictionaries between the board layer's English
// names and the translated texts the user interface shows.
//
// To show an enumeration value, a page prints it with the board layer and maps the English name
// to its translation (`to_display`); to read a choice back, it maps the shown text to the
// English name (`to_key`) and parses that. The main window fills the dictionaries once from
// `ui_label_table()` and clears them when it closes. GUI thread only: there is no lock.

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QString>

#include <fmt/format.h>

#include "board/enums.h"

class text_aliases {
  public:
    using pairs_t = std::vector<std::pair<std::string, std::string>>; // (English name, translated text)

    // The one instance, created empty on first use.
    static text_aliases& instance();

    // For each pair in order: translated text -> English name, English name -> translated text;
    // a later pair replaces an earlier one with the same text.
    static void load(pairs_t pairs);

    // The English name of a shown text; the text itself when it has none (or an empty one).
    static std::string to_key(const std::string& text);

    // The translated text of an English name; the name itself when it has none (or an empty one).
    static std::string to_display(const std::string& text);

    // Empties both dictionaries.
    static void clear();

  private:
    text_aliases() = default;

    std::unordered_map<std::string, std::string> forward_; // translated text -> English name
    std::unordered_map<std::string, std::string> reverse_; // English name -> translated text
};

// The translatable labels: 50 pairs of a board-layer display name and its translation (context
// "QObject"), in UTF-8. Built anew on each call, so it follows the installed translator.
text_aliases::pairs_t ui_label_table();

// The shown text of a board-layer enumeration value: its display name, translated. A value
// without a name row raises std::ios_base::failure.
template <class T> QString to_display_text(T value) {
    return QString::fromStdString(text_aliases::to_display(fmt::format("{}", value)));
}

// The value of a shown text: mapped back to its English name and read with the board layer's
// reader (display name or key) of T, an AutoDMA mode unless T says otherwise. A text that names
// no value raises std::ios_base::failure.
template <class T = qvx::adma_mode_t> int32_t from_display_text(const QString& text) {
    std::istringstream is(text_aliases::to_key(text.toStdString()));
    is.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    // The stream writes it or raises.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    T value{};
    is >> value;
    return static_cast<int32_t>(value);
}
