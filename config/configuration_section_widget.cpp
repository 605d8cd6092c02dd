// The configuration page base.

#include "config/configuration_section_widget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int button_width = 60;

QPushButton* make_button(const QString& text, bool is_default) {
    auto* button = new QPushButton(text);
    if (is_default)
        button->setDefault(true);
    else
        button->setAutoDefault(false);
    button->setFixedWidth(button_width);
    return button;
}

} // namespace

ConfigurationSectionWidget::ConfigurationSectionWidget(QWidget* parent) : QDialog(parent) {
    QPushButton* ok = make_button(tr("Ok"), true);
    QPushButton* cancel = make_button(tr("Cancel"), false);
    QPushButton* apply = make_button(tr("Apply"), false);
    ok->setObjectName("okButton");
    cancel->setObjectName("cancelButton");
    apply->setObjectName("applyButton");

    // Right to left, so that the row reads Ok, Cancel, Apply pushed to the right edge.
    auto* row = new QHBoxLayout;
    row->setDirection(QBoxLayout::RightToLeft);
    row->setSpacing(6);
    row->addWidget(apply);
    row->addWidget(cancel);
    row->addWidget(ok);
    row->addStretch(0);

    // No parent: the page's form takes it over when it places it.
    buttonsLayout = new QVBoxLayout;
    buttonsLayout->addLayout(row);

    live_pages().insert(this);

    connect(ok, &QPushButton::clicked, this, &ConfigurationSectionWidget::onOkConfig);
    connect(cancel, &QPushButton::clicked, this, &ConfigurationSectionWidget::onCancelConfig);
    connect(apply, &QPushButton::clicked, this, &ConfigurationSectionWidget::onApplyConfig);
}

ConfigurationSectionWidget::~ConfigurationSectionWidget() {
    live_pages().erase(this);
    // A page whose form never placed the row (host, board information) frees it here: nothing
    // else owns the layout or its buttons then.
    if (!buttonsLayout->parent()) {
        if (QLayoutItem* item = buttonsLayout->itemAt(0); item && item->layout()) {
            QLayout* row = item->layout();
            for (int i = 0; i < row->count(); ++i)
                delete row->itemAt(i)->widget();
        }
        delete buttonsLayout;
    }
}

std::set<ConfigurationSectionWidget*>& ConfigurationSectionWidget::live_pages() {
    static std::set<ConfigurationSectionWidget*> pages;
    return pages;
}

const std::set<ConfigurationSectionWidget*>& ConfigurationSectionWidget::instances() {
    return live_pages();
}

void ConfigurationSectionWidget::onOkConfig() {
    emit configOk();
    onConfigChanged();
    accept();
    close();
}

void ConfigurationSectionWidget::onApplyConfig() {
    emit configApply();
    onConfigChanged();
}

void ConfigurationSectionWidget::onCancelConfig() {
    emit configCancel();
    close();
}

void ConfigurationSectionWidget::onConfigChanged() {
    emit configChanged();
}

void ConfigurationSectionWidget::closeEvent(QCloseEvent* event) {
    if (event->spontaneous())
        emit configCancel();
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): QDialog's rejects; configCancel answers the close
    QWidget::closeEvent(event);
}

void ConfigurationSectionWidget::reject() {
    emit configCancel();
    QDialog::reject();
}

#include "moc_configuration_section_widget.cpp"
