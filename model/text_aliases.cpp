// The display-text alias dictionaries and the table of translatable labels.
#include "model/text_aliases.h"

#include <QObject>

namespace {

// Translates display text in both directions through two maps held by one shared object, and
// builds the list of label pairs that can fill them. load() enters each pair in both maps,
// to_key() and to_display() look text up, and clear() empties both. A text without an entry, or
// with an empty one, comes back unchanged, so lookups work before anything is loaded and
// untranslated labels stay readable. The label table is not loaded by itself: a caller has to pass
// it to load().
std::string mapped(const std::unordered_map<std::string, std::string>& map, const std::string& text) {
    const auto found = map.find(text);
    return found != map.end() && !found->second.empty() ? found->second : text;
}

// The board layer's display names that the pages show translated, in the order the
// translation files list them. "External" is both a clock source and a trigger source.
constexpr const char* ui_labels[] = {
    // AutoDMA modes
    QT_TRANSLATE_NOOP("QObject", "Traditional"),
    QT_TRANSLATE_NOOP("QObject", "Continuous"),
    QT_TRANSLATE_NOOP("QObject", "NPT"),
    QT_TRANSLATE_NOOP("QObject", "Triggered streaming"),
    // trigger slopes
    QT_TRANSLATE_NOOP("QObject", "Positive"),
    QT_TRANSLATE_NOOP("QObject", "Negative"),
    // clock edges and the dual-edge sampling option
    QT_TRANSLATE_NOOP("QObject", "Rising"),
    QT_TRANSLATE_NOOP("QObject", "Falling"),
    QT_TRANSLATE_NOOP("QObject", "Dual-edge sampling"),
    // clock sources
    QT_TRANSLATE_NOOP("QObject", "Internal"),
    QT_TRANSLATE_NOOP("QObject", "External"),
    QT_TRANSLATE_NOOP("QObject", "Fast external"),
    QT_TRANSLATE_NOOP("QObject", "Medium external"),
    QT_TRANSLATE_NOOP("QObject", "Slow external"),
    QT_TRANSLATE_NOOP("QObject", "External AC"),
    QT_TRANSLATE_NOOP("QObject", "External DC"),
    QT_TRANSLATE_NOOP("QObject", "External 10MHz reference"),
    QT_TRANSLATE_NOOP("QObject", "Internal 10MHz reference"),
    QT_TRANSLATE_NOOP("QObject", "External 10MHz PXI"),
    QT_TRANSLATE_NOOP("QObject", "Internal /4"),
    QT_TRANSLATE_NOOP("QObject", "Internal /5"),
    QT_TRANSLATE_NOOP("QObject", "Master"),
    QT_TRANSLATE_NOOP("QObject", "Internal set VCO"),
    // trigger operations
    QT_TRANSLATE_NOOP("QObject", "J"),
    QT_TRANSLATE_NOOP("QObject", "K"),
    QT_TRANSLATE_NOOP("QObject", "J OR K"),
    QT_TRANSLATE_NOOP("QObject", "J AND K"),
    QT_TRANSLATE_NOOP("QObject", "J XOR K"),
    QT_TRANSLATE_NOOP("QObject", "J AND NOT K"),
    QT_TRANSLATE_NOOP("QObject", "NOT J AND K"),
    // trigger sources
    QT_TRANSLATE_NOOP("QObject", "External"),
    QT_TRANSLATE_NOOP("QObject", "Disabled"),
    QT_TRANSLATE_NOOP("QObject", "Channel A"),
    QT_TRANSLATE_NOOP("QObject", "Channel B"),
    QT_TRANSLATE_NOOP("QObject", "Channel C"),
    QT_TRANSLATE_NOOP("QObject", "Channel D"),
    QT_TRANSLATE_NOOP("QObject", "Channel E"),
    QT_TRANSLATE_NOOP("QObject", "Channel F"),
    QT_TRANSLATE_NOOP("QObject", "Channel G"),
    QT_TRANSLATE_NOOP("QObject", "Channel H"),
    QT_TRANSLATE_NOOP("QObject", "Channel I"),
    QT_TRANSLATE_NOOP("QObject", "Channel J"),
    QT_TRANSLATE_NOOP("QObject", "Channel K"),
    QT_TRANSLATE_NOOP("QObject", "Channel L"),
    QT_TRANSLATE_NOOP("QObject", "Channel M"),
    QT_TRANSLATE_NOOP("QObject", "Channel N"),
    QT_TRANSLATE_NOOP("QObject", "Channel O"),
    QT_TRANSLATE_NOOP("QObject", "Channel P"),
    // pack mode and FFT window
    QT_TRANSLATE_NOOP("QObject", "Default"),
    QT_TRANSLATE_NOOP("QObject", "None"),
};

} // namespace

// The object is created on first use, which the language makes thread safe. The maps have no lock,
// so load() and clear() must not overlap with lookups on another thread.
text_aliases& text_aliases::instance() {
    static text_aliases aliases;
    return aliases;
}

void text_aliases::load(pairs_t pairs) {
    auto& self = instance();
    // Pairs are added to what is already there, and a later pair replaces an earlier one with the
    // same key. A change of language therefore needs clear() first, or old translations would
    // still map to their keys. If two English texts share one translation, to_key() yields the one
    // loaded last.
    for (auto& [english, translated] : pairs) {
        self.forward_[translated] = english;
        self.reverse_[english] = translated;
    }
}

std::string text_aliases::to_key(const std::string& text) {
    return mapped(instance().forward_, text);
}

std::string text_aliases::to_display(const std::string& text) {
    return mapped(instance().reverse_, text);
}

// Both maps are emptied together, since an entry left in one would translate in one direction
// only.
void text_aliases::clear() {
    auto& self = instance();
    self.forward_.clear();
    self.reverse_.clear();
}

text_aliases::pairs_t ui_label_table() {
    text_aliases::pairs_t pairs;
    pairs.reserve(std::size(ui_labels));
    // tr() looks each label up at the time of the call, so the table reflects the translators
    // installed then and must be built again after a language change. Without a translation tr()
    // returns the label itself, giving a pair of equal texts. The lookup context is QObject, the
    // same one the labels are marked with. "External" is listed twice and yields two equal pairs,
    // which is harmless because load() overwrites the first with the same values.
    for (const char* label : ui_labels)
        pairs.emplace_back(label, QObject::tr(label).toStdString());
    return pairs;
}
