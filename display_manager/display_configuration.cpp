// Conversions between the display node of the configuration tree and the display manager's
// copy of it, and their registration with Qt's type system.

#include "display_manager/display_configuration.h"

Display_configuration to_display_configuration(const DisplayNode<Config_types>& node) {
    return {node.data, node.td, node.dsp1d, node.dsp2d};
}

DisplayNode<Config_types> to_display_node(const Display_configuration& configuration) {
    DisplayNode<Config_types> node;
    node.data = configuration.data;
    node.td = configuration.td;
    node.dsp1d = configuration.dsp1d;
    node.dsp2d = configuration.dsp2d;
    return node;
}

void register_display_metatypes() {
    qRegisterMetaType<Display_configuration>("Display_configuration");
    qRegisterMetaType<DisplayNode<Config_types>>("DisplayNode<Config_types>");
}
