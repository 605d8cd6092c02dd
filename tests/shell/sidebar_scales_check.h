#pragma once
// The sidebar's scale lists against the scales the graphs draw, in the lists' own texts: what
// the window tests of the sidebar and of the systems check after a layout is applied.

#include "display_manager/display_manager_widget.h"
#include "display_manager/scale_lists.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window.h"

#include <QComboBox>
#include <QTabWidget>

#include <string>

namespace sidebar_scales {

// What a list shows against what the graph draws, in the list's texts; empty when they agree (a
// list that shows nothing for a scale it has no item of does not).
inline std::string sidebar_scale_mismatch(const QComboBox* list, double per_division, const std::string& what) {
    const int shown = list->currentIndex();
    const int drawn = list->findData(scale_key(per_division), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (shown == drawn && drawn >= 0)
        return {};
    const auto text = [list](int row) { return row < 0 ? std::string("nothing") : list->itemText(row).toStdString(); };
    const std::string drawn_text =
        drawn < 0 ? scale_key(per_division).trimmed().toStdString() + " per division (no item)" : text(drawn);
    return what + ": the list reads " + text(shown) + ", the graph draws " + drawn_text + "\n";
}

// Every list of the two signal tabs (the horizontal one, each shown channel's vertical one)
// against the scales of its graph.
inline std::string sidebar_scales_against_graphs(Orvane& window) {
    std::string mismatches;
    for (Graph1DSignalTab* tab : {window.main_menu()->time_domain_tab(), window.main_menu()->fft_tab()}) {
        const std::string name = tab->graph_type() == Graph_type::time_domain ? "time domain" : "FFT";
        const DisplayConfig_1d drawn =
            window.display_manager()->graph_1d(int(tab->graph_type()))->getDisplayConfig_1d();
        mismatches += sidebar_scale_mismatch(tab->horizontal_scale(),
                                             drawn.horizontalRange_displayUnits / graticule_horizontal_divisions,
                                             name + " horizontal");
        for (int i = 0; i < tab->channel_tabs()->count(); ++i) {
            auto* channel = qobject_cast<ChannelVerticalDivTab*>(tab->channel_tabs()->widget(i));
            if (!channel)
                continue;
            const double span = drawn.verticalScale[channel->tab_id()].verticalRange_displayUnits;
            mismatches += sidebar_scale_mismatch(channel->vertical_scale(), span / graticule_vertical_divisions,
                                                 name + " vertical of trace " + std::to_string(channel->tab_id()));
        }
    }
    return mismatches;
}

} // namespace sidebar_scales
