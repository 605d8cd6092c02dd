#pragma once
// The three texts of a frame (title, horizontal and vertical axis label), owned, at which
// both configurations of a display point: the display engine keeps them for the display, a
// display window for the display it has not created yet.

#include "display/display_types.h"

#include <string>

struct frame_texts {
    std::string title, horizontal_label, vertical_label;

    // Copies the texts (a null text counts as empty). They may point into this record (a
    // configuration read back and handed in again): the copies are made first.
    void assign(const char* title_text, const char* horizontal_text, const char* vertical_text) {
        std::string t = title_text ? title_text : "", h = horizontal_text ? horizontal_text : "",
                    v = vertical_text ? vertical_text : "";
        title = std::move(t);
        horizontal_label = std::move(h);
        vertical_label = std::move(v);
    }

    // Points a configuration's texts at these; valid until the next assign.
    template <typename Config> void point(Config& config) const {
        config.title = title.c_str();
        config.horizontalAxisLabel = horizontal_label.c_str();
        config.verticalAxisLabel = vertical_label.c_str();
    }
};
