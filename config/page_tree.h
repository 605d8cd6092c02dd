#pragma once
// The page tree of a window: its configuration pages grouped as the configuration tree is (one
// group for the host, one per system, one per board, one for the display), and the two walkers
// that show a whole tree in the pages and collect one from them. Each page converts its own
// record; this is only the grouping, the order of the calls and the checks.
//
// Showing a tree is all or nothing: the tree is checked against every system, board and
// on-board FFT entry of the pages before any page is written, and when a page refuses its
// record part-way (a value it cannot hold), every page is given back what it showed before.
//
// The groups are plain records of non-owning pointers (the pages belong to their window through
// Qt parenting), so they may be copied freely. A null pointer is a page the window does not
// have (a record-viewer window has few): it is neither written nor read.

#include "model/config_tree.h"

#include <cstdint>
#include <map>
#include <stdexcept>

class AcquireConfWidget;
class AuxioConfWidget;
class BoardConfWidget;
class ClockConfWidget;
class CpuFftConfWidget;
class DisplayConfWidget;
class Dsp1dDisplayConfWidget;
class Dsp2dDisplayConfWidget;
class FftConfWidget;
class GpuConfWidget;
class HostConfWidget;
class InputChannelConfWidget;
class SystemConfWidget;
class TdDisplayConfWidget;
class TriggerConfWidget;

// A tree whose systems, boards or on-board FFT entries are not those of the pages:
// "Systems do not match.", "Boards do not match." or "FFTs do not match.".
class ApplyError : public std::runtime_error {
  public:
    explicit ApplyError(const std::string& what) : std::runtime_error(what) {}
};

struct BoardPages {
    BoardConfWidget* board = nullptr;                // shows board facts only, nothing of the tree
    std::map<int, InputChannelConfWidget*> channels; // channel id to its page

    // The channels as their pages show them; the element is the empty record.
    BoardNode get_config() const;
};

struct SystemPages {
    ClockConfWidget* clock = nullptr;
    AcquireConfWidget* acquire = nullptr;
    TriggerConfWidget* trigger = nullptr;
    std::map<uint32_t, FftConfWidget*> ffts; // the system's on-board FFT page under 0, when it has one
    GpuConfWidget* gpu = nullptr;
    CpuFftConfWidget* cpufft = nullptr;
    AuxioConfWidget* auxio = nullptr;
    std::map<uint32_t, BoardPages> boards; // board id to its pages

    // Throws ApplyError "Boards do not match." or "FFTs do not match." (boards first) when the
    // node's board ids or FFT keys are not the group's; touches no page.
    void check(const SystemNode& node) const;
    // Checks, then shows the node: clock, acquire, trigger, GPU, CPU FFT and AUX I/O, then the
    // channels board by board, then the on-board FFT. A channel the node lacks is shown as a
    // value-initialised record; entries without a page are ignored. A page's exception passes
    // through and leaves the pages written before it as they are (HostPages restores them).
    void set_config(SystemNode node) const;
    SystemNode get_config() const;
};

struct DisplayPages {
    DisplayConfWidget* display = nullptr;
    TdDisplayConfWidget* td = nullptr;
    Dsp1dDisplayConfWidget* dsp1d = nullptr;
    Dsp2dDisplayConfWidget* dsp2d = nullptr;

    // The display page, then the time-domain, FFT and 2-D tabs.
    void set_config(DisplayNode<Config_types> node) const;
    DisplayNode<Config_types> get_config() const;
};

struct HostPages {
    HostConfWidget* host = nullptr; // shows the board API's version only
    SystemConfWidget* system = nullptr;
    std::map<uint32_t, SystemPages> systems; // system id to its pages
    DisplayPages display;

    // Throws ApplyError when the tree's systems (ids, in ascending order), or the boards or FFT
    // entries of any of them, are not the pages'. Touches no page.
    void check(const HostNode<Config_types>& tree) const;
    // Checks the whole tree, then shows it: the systems page, each system in ascending id, and
    // the display pages last. When a page throws on the way, every page is shown again what it
    // showed before and the exception passes on.
    void set_config(HostNode<Config_types> tree) const;
    HostNode<Config_types> get_config() const;
};
