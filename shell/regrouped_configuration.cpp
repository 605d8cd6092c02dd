// The tree a regrouping applies: the systems page's part of the shown tree, the rest applied.

#include "shell/regrouped_configuration.h"

HostNode<Config_types> regrouped_configuration(const HostNode<Config_types>& applied,
                                               const HostNode<Config_types>& shown, const HostPages& pages) {
    HostNode<Config_types> tree = applied;
    tree.system_config = shown.system_config;
    tree.systems.clear();
    for (const auto& [id, node] : shown.systems) {
        const auto was = applied.systems.find(id);
        const auto group = pages.systems.find(id);
        bool keep = was != applied.systems.end() && group != pages.systems.end();
        if (keep) {
            try {
                group->second.check(was->second);
            } catch (const ApplyError&) {
                keep = false; // another system under the same id
            }
        }
        tree.systems.emplace(id, keep ? was->second : node);
    }
    return tree;
}
