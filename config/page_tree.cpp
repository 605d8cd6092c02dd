// The page tree's walkers.

#include "config/page_tree.h"

#include "config/acquire_conf_widget.h"
#include "config/auxio_conf_widget.h"
#include "config/clock_conf_widget.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/gpu_conf_widget.h"
#include "config/input_channel_conf_widget.h"
#include "config/system_conf_widget.h"
#include "config/trigger_conf_widget.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/dsp2d_display_conf_widget.h"

namespace {

// The same keys in the same (ascending) order.
template <class A, class B> bool page_tree_same_keys(const A& a, const B& b) {
    if (a.size() != b.size())
        return false;
    auto i = a.begin();
    for (auto j = b.begin(); j != b.end(); ++i, ++j)
        if (i->first != j->first)
            return false;
    return true;
}

// Shows the record in the page when the window has it.
template <class Page, class Record> void page_tree_show(Page* page, const Record& record) {
    if (page)
        page->set_config(record);
}

// Reads the page into the record when the window has it; the record keeps its value otherwise.
template <class Page, class Record> void page_tree_collect(Page* page, Record& record) {
    if (page)
        record = page->get_config();
}

} // namespace

BoardNode BoardPages::get_config() const {
    BoardNode node;
    for (const auto& [channel, page] : channels)
        if (page)
            node.channels[channel] = page->get_config();
    return node;
}

void SystemPages::check(const SystemNode& node) const {
    if (!page_tree_same_keys(node.boards, boards))
        throw ApplyError("Boards do not match.");
    if (!page_tree_same_keys(node.ffts, ffts))
        throw ApplyError("FFTs do not match.");
}

void SystemPages::set_config(SystemNode node) const {
    check(node);
    page_tree_show(clock, node.clock);
    page_tree_show(acquire, node.acquire);
    // The FFT pages' lengths start at the record length: they learn the one just shown before
    // they are shown their own records.
    if (acquire)
        acquire->publish_record_length();
    page_tree_show(trigger, node.trigger);
    page_tree_show(gpu, node.gpu);
    page_tree_show(cpufft, node.cpufft);
    page_tree_show(auxio, node.auxio);
    for (const auto& [board_id, board] : boards) {
        const auto& stored = node.boards.at(board_id).channels;
        for (const auto& [channel, page] : board.channels) {
            const auto found = stored.find(channel);
            page_tree_show(page, found != stored.end() ? found->second : Channel_configuration{});
        }
    }
    for (const auto& [key, page] : ffts)
        page_tree_show(page, node.ffts.at(key));
}

SystemNode SystemPages::get_config() const {
    // First, so that the FFT pages collected below hold the record length collected with them.
    if (acquire)
        acquire->finish_record_length_edit();
    SystemNode node;
    for (const auto& [board_id, board] : boards)
        node.boards[board_id] = board.get_config();
    for (const auto& [key, page] : ffts)
        if (page)
            node.ffts[key] = page->get_config();
    page_tree_collect(clock, node.clock);
    page_tree_collect(acquire, node.acquire);
    page_tree_collect(trigger, node.trigger);
    page_tree_collect(gpu, node.gpu);
    page_tree_collect(cpufft, node.cpufft);
    page_tree_collect(auxio, node.auxio);
    return node;
}

void DisplayPages::set_config(DisplayNode<Config_types> node) const {
    page_tree_show(display, node.data);
    page_tree_show(td, node.td);
    page_tree_show(dsp1d, node.dsp1d);
    page_tree_show(dsp2d, node.dsp2d);
}

DisplayNode<Config_types> DisplayPages::get_config() const {
    DisplayNode<Config_types> node;
    page_tree_collect(display, node.data);
    page_tree_collect(td, node.td);
    page_tree_collect(dsp1d, node.dsp1d);
    page_tree_collect(dsp2d, node.dsp2d);
    return node;
}

void HostPages::check(const HostNode<Config_types>& tree) const {
    if (!page_tree_same_keys(tree.systems, systems))
        throw ApplyError("Systems do not match.");
    for (const auto& [system_id, pages] : systems)
        pages.check(tree.systems.at(system_id));
}

namespace {

void page_tree_write(const HostPages& pages, const HostNode<Config_types>& tree) {
    page_tree_show(pages.system, tree.system_config);
    for (const auto& [system_id, group] : pages.systems)
        group.set_config(tree.systems.at(system_id));
    pages.display.set_config(tree.display);
    // The acquire page keeps its buffer count on a multiple of what one frame needs, which the
    // channel pages (channels enabled) and the display page (buffers per frame) tell it while
    // they are shown their records, after it was shown its own: shown again now, it keeps the
    // stored count instead of one snapped to the step of the tree shown before.
    for (const auto& [system_id, group] : pages.systems)
        page_tree_show(group.acquire, tree.systems.at(system_id).acquire);
}

} // namespace

void HostPages::set_config(HostNode<Config_types> tree) const {
    // Every check first: a tree that does not fit leaves every page as it was.
    check(tree);
    // A page may still refuse its part (a value it cannot hold): then every page is given back
    // what it showed, so that the next Apply does not collect a mix of two trees.
    const HostNode<Config_types> shown = get_config();
    try {
        page_tree_write(*this, tree);
    } catch (...) {
        try {
            page_tree_write(*this, shown);
        } catch (...) {
            // @ignored: what the pages showed they take back; nothing more can be done here.
        }
        throw;
    }
}

HostNode<Config_types> HostPages::get_config() const {
    HostNode<Config_types> tree;
    std::map<uint32_t, SystemNode> collected;
    for (const auto& [system_id, group] : systems)
        collected[system_id] = group.get_config();
    page_tree_collect(system, tree.system_config);
    tree.systems = std::move(collected);
    tree.display = display.get_config();
    return tree;
}
