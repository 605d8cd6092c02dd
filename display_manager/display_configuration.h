#pragma once
// The display settings of one window as the display manager receives them: the same four
// records as the display node of the configuration tree, in a type of its own, so that a
// signal or a QVariant carrying the one can never be mistaken for the other. The main window
// makes one from the node it applied, record by record.

#include "model/config_tree.h"
#include "model/display_config.h"

#include <QMetaType>

struct Display_configuration {
    display_conf_t data;
    td_display_conf_t td;
    dsp1d_display_conf_t dsp1d;
    dsp2d_display_conf_t dsp2d;

    // Record by record in this order, stopping at the first difference; a NaN equals a NaN
    // (model/display_config.h).
    friend bool operator==(const Display_configuration&, const Display_configuration&) = default;
};

Display_configuration to_display_configuration(const DisplayNode<Config_types>& node);
DisplayNode<Config_types> to_display_node(const Display_configuration& configuration);

// Registers "Display_configuration" and "DisplayNode<Config_types>" for queued signals and
// QVariant; any thread, any number of times.
void register_display_metatypes();

Q_DECLARE_METATYPE(Display_configuration)
