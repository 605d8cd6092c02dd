/*
 * Shows the board API library's version in a read-only page. The host_info_t default constructor
 * queries the board library, the page takes the finished record, and the text is written once
 * while the form is built.
 */
#include "config/host_conf_widget.h"

#include "board/typed_calls.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

host_info_t::host_info_t() : number_of_systems(qvx::num_of_systems()), api_version(qvx::get_api_version().text) {}

// The info comes by value and is moved in, so the library calls are over before the page exists,
// and the page itself makes none.
HostConfWidget::HostConfWidget(host_info_t info, QWidget* parent)
    : ConfigurationSectionWidget(parent), m_info(std::move(info)) {
    setObjectName(QStringLiteral("HostConfWidget"));
    setWindowTitle(tr("Form"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto* form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    grid->addLayout(form, 0, 0);
    auto* label = new QLabel(tr("DLL Version"), this);
    label->setObjectName(QStringLiteral("label"));
    dllVersionLineEdit = new QLineEdit(this);
    dllVersionLineEdit->setObjectName(QStringLiteral("dllVersionLineEdit"));
    dllVersionLineEdit->setEnabled(false);
    dllVersionLineEdit->setText(QString::fromStdString(m_info.api_version)); // fromStdString decodes UTF-8
    form->addRow(label, dllVersionLineEdit);
    // The button row is left out: the page has nothing to apply.
}

#include "moc_host_conf_widget.cpp"
