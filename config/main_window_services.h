#pragma once
// What the systems page's neighbours and the wizards need of the main window, as an interface
// the main window implements, so that they can be built and tested against a stand-in.

#include "model/config_tree.h"

#include <QMetaObject>
#include <QObject>

#include <functional>

class MainWindowServices {
  public:
    virtual ~MainWindowServices() = default;

    // The configuration the window last applied.
    virtual const HostNode<Config_types>& applied_configuration() const = 0;
    // Shows the configuration in every page and applies it.
    virtual void set_and_apply_config(const HostNode<Config_types>& config) = 0;

    // Open a section of the current system (hidden first), modally when asked.
    virtual void open_acquire_section(bool modal) = 0;
    virtual void open_clock_section(bool modal) = 0;
    virtual void open_trigger_section(bool modal) = 0;
    virtual void open_display_section(bool modal) = 0;
    // The channel section at the tab of the channel index.
    virtual void open_channel_section(int channel_index, bool modal) = 0;

    // Calls `slot` in `context`'s thread at the end of every apply of the configuration, queued
    // when asked; the connection goes with `context`.
    virtual QMetaObject::Connection on_config_applied(QObject* context, std::function<void()> slot,
                                                      Qt::ConnectionType type = Qt::AutoConnection) = 0;
};
