#pragma once
// The host page: no settings, only the board API library's version. It shows no buttons.

#include "config/configuration_section_widget.h"

#include <cstdint>
#include <string>

class QLineEdit;

struct host_info_t {
    // Reads the number of systems, then the version; a failing version call raises
    // qvx::qvx_error and no host_info_t is built.
    host_info_t();
    host_info_t(uint32_t systems, std::string version) : number_of_systems(systems), api_version(std::move(version)) {}

    uint32_t number_of_systems = 0;
    std::string api_version; // UTF-8
};

class HostConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    HostConfWidget(host_info_t info, QWidget* parent);

  private:
    host_info_t m_info;
    QLineEdit* dllVersionLineEdit = nullptr;
};
