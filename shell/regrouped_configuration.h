#pragma once
// The tree a regrouping applies (a sync-device system released on the systems page): the
// grouping of the boards and the system the systems page ticks, as the pages show them, and of
// everything else what is applied. The other pages' edits that were not applied stay out of it,
// so that a Release neither programs nor stores them; the pages go on showing them.

#include "config/page_tree.h"
#include "model/config_tree.h"

// The applied tree with the shown tree's systems identity. A system keeps its applied node when
// its pages can show it (the same boards and on-board FFT entries); a system the applied tree
// does not have, or has with other boards, takes the node its pages show.
HostNode<Config_types> regrouped_configuration(const HostNode<Config_types>& applied,
                                               const HostNode<Config_types>& shown, const HostPages& pages);
