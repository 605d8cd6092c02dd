#pragma once
// A stand-in for the main window's services: it holds an applied configuration, records what
// the wizard asks of it, and lets a test play the user in the sections the wizard opens.

#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class fake_main_window : public QObject, public StreamToMemoryMainWindow {
    Q_OBJECT
  public:
    explicit fake_main_window(HostNode<Config_types> tree) : applied(std::move(tree)) {}

    const HostNode<Config_types>& applied_configuration() const override { return applied; }
    void set_and_apply_config(const HostNode<Config_types>& config) override {
        calls.push_back("set_and_apply_config");
        applied_by_set.push_back(config);
        apply(config);
    }
    void open_acquire_section(bool modal) override { open("acquire", modal, on_acquire); }
    void open_clock_section(bool modal) override { open("clock", modal, on_clock); }
    void open_trigger_section(bool modal) override { open("trigger", modal, on_trigger); }
    void open_display_section(bool modal) override { open("display", modal, on_display); }
    void open_channel_section(int channel_index, bool modal) override {
        open("channels " + std::to_string(channel_index), modal, on_channels);
    }
    void focus_display_buffers_per_frame() override { calls.push_back("focus buffers per frame"); }
    QMetaObject::Connection on_config_applied(QObject* context, std::function<void()> slot,
                                              Qt::ConnectionType type) override {
        return connect(this, &fake_main_window::configApplied, context, std::move(slot), type);
    }

    // What an Apply does: the tree becomes the applied one and the window says so.
    void apply(const HostNode<Config_types>& tree) {
        applied = tree;
        emit configApplied();
    }

    // How many connections listen to the applies.
    int apply_listeners() const { return receivers(SIGNAL(configApplied())); }

    HostNode<Config_types> applied;
    std::vector<std::string> calls; // "acquire modal", "focus buffers per frame", ...
    std::vector<HostNode<Config_types>> applied_by_set;
    // What the user does in each section while it is open; nothing by default.
    std::function<void()> on_acquire, on_clock, on_trigger, on_display, on_channels;

  signals:
    void configApplied();

  private:
    void open(const std::string& section, bool modal, const std::function<void()>& user) {
        calls.push_back(section + (modal ? " modal" : " modeless"));
        if (user)
            user();
    }
};
