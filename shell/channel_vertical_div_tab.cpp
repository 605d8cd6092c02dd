// The vertical-division page of one channel output or reference trace.

#include "shell/channel_vertical_div_tab.h"

#include "display_manager/scale_lists.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Texts are looked up in the "QWidget" context, not under this class's name; a translation filed
// elsewhere would not be found.
QString vertical_div_tr(const char* text) {
    return QCoreApplication::translate("QWidget", text);
}

QPushButton* vertical_div_zoom_button(const char* icon, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIcon(QIcon(icon));
    return button;
}

} // namespace

CustomButton::CustomButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

// Takes the height from the normal hint but only the text's width plus 10 pixels, so that a short
// caption such as "..." does not get the style's usual button width.
QSize CustomButton::sizeHint() const {
    const QSize plain = QPushButton::sizeHint();
    return {QFontMetrics(font()).horizontalAdvance(text()) + 10, plain.height()};
}

// A reference label loses its "Ref" prefix: "Ref1" becomes "Reference 1", and a label without the
// prefix is kept whole. For channels, "A" gives "Input Ch A" in the time domain and "Ch A - FFT"
// otherwise, while "A'" gives "Ch A - CPU FFT". The time-domain test comes first, so there a
// trailing apostrophe stays in the title.
QString vertical_div_tab_title(Graph_type graph_type, const std::string& label, bool is_channel) {
    const QString text = QString::fromStdString(label);
    if (!is_channel) {
        const QString rest = text.size() > 2 && text.startsWith("Ref") ? text.mid(3) : text;
        return vertical_div_tr("Reference ") + rest;
    }
    if (graph_type == Graph_type::time_domain)
        return vertical_div_tr("Input Ch ") + text;
    if (text.endsWith('\''))
        return vertical_div_tr("Ch ") + text.chopped(1) + vertical_div_tr(" - CPU FFT");
    return vertical_div_tr("Ch ") + text + vertical_div_tr(" - FFT");
}

ChannelVerticalDivTab::ChannelVerticalDivTab(uint64_t window_id, Graph_type graph_type, std::string label,
                                             uint8_t tab_id, rgb_color_t colour, channel_identity_t identity,
                                             QWidget* parent)
    : QWidget(parent), m_tab_id(tab_id), m_colour(colour), m_label(std::move(label)), m_graph_type(graph_type),
      m_identity(identity), m_window_id(window_id) {
    // An explicit hide keeps the page from appearing along with its parent; it has to be shown by
    // a call of its own.
    hide();
    // Only a channel's page in window 0 gets the Disable box and the settings button. All other
    // pages go without, so later code tests both pointers before using them.
    const bool controls = window_id == 0 && identity.is_channel;
    auto* layout = new QVBoxLayout(this);

    auto* title_row = new QHBoxLayout;
    m_title = new QLabel(vertical_div_tab_title(graph_type, m_label, identity.is_channel), this);
    // Uses the same apostrophe mark as the title, so the tool tip appears exactly on the pages
    // titled "CPU FFT".
    if (identity.is_channel && graph_type != Graph_type::time_domain && m_label.ends_with('\''))
        m_title->setToolTip(vertical_div_tr("Calculated with FFTW algorithm"));
    title_row->addWidget(m_title);
    title_row->addItem(new QSpacerItem(15, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (controls) {
        m_disable_box = new QCheckBox(vertical_div_tr("Disable"), this);
        title_row->addWidget(m_disable_box);
    }
    layout->addLayout(title_row);

    auto* scale_row = new QHBoxLayout;
    scale_row->setSpacing(3);
    m_vertical_scale = new QComboBox(this);
    m_zoom_out_button = vertical_div_zoom_button(":/res/sinesmall.png", this);
    m_zoom_in_button = vertical_div_zoom_button(":/res/sine.png", this);
    scale_row->addWidget(m_vertical_scale);
    scale_row->addWidget(m_zoom_out_button);
    scale_row->addWidget(m_zoom_in_button);
    if (controls) {
        m_settings_button = new CustomButton("...", this);
        scale_row->addWidget(m_settings_button);
    }
    layout->addLayout(scale_row);
    layout->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Six decades from 100 µV (or 1 dB), less the two smallest and the largest entry.
    const bool volts = graph_type == Graph_type::time_domain;
    // graph_unit reads m_graph_type, which the initializer list has already set by now.
    const auto items = volts ? decade_scale_items(100, -6, 6, graph_unit()) : decade_scale_items(1, 0, 6, graph_unit());
    for (const auto& item : items)
        m_vertical_scale->addItem(item.text, item.data);
    // After the first removal the next entry moves up to index 0, so the repeated line removes the
    // second one. The last index is worked out afterwards from the shortened list.
    m_vertical_scale->removeItem(0);
    m_vertical_scale->removeItem(0);
    m_vertical_scale->removeItem(m_vertical_scale->count() - 1);
    m_vertical_scale->setCurrentIndex(0);

    // Connected only now: building the list is no request.
    connect(m_vertical_scale, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            publish_scaling(display_scaling_operation::set_vertical_range,
                            scale_value(m_vertical_scale->itemData(index).toString()) * graticule_vertical_divisions);
    });
    // The zoom buttons publish a request and leave the list alone; the list follows when
    // select_scale is called with the resulting scale.
    connect(m_zoom_out_button, &QPushButton::clicked, this,
            [this] { publish_scaling(display_scaling_operation::vertical_zoom_out, 0); });
    connect(m_zoom_in_button, &QPushButton::clicked, this,
            [this] { publish_scaling(display_scaling_operation::vertical_zoom_in, 0); });
    if (m_disable_box)
        connect(m_disable_box, &QCheckBox::toggled, this, &ChannelVerticalDivTab::on_disable_toggled);
    if (m_settings_button)
        connect(m_settings_button, &QPushButton::clicked, this, [this] {
            const main_menu_signal_t command{6, int32_t(m_identity.channel_number), true};
            hub::publish<notification_t::main_menu_signal>(command, 0, m_window_id);
        });
}

// Null on pages built without the channel controls, so callers have to check.
QPushButton* ChannelVerticalDivTab::settings_button() const {
    return m_settings_button;
}

// The value counts for set_vertical_range, where the list's scale per division has been multiplied
// by the number of divisions to give the full height. The zoom operations send 0.
void ChannelVerticalDivTab::publish_scaling(display_scaling_operation operation, double value) const {
    const update_display_scaling_t request{m_window_id, int32_t(m_graph_type), int32_t(m_tab_id), int32_t(operation),
                                           value};
    hub::publish<notification_t::display_scaling_changed>(request, 0, m_window_id);
}

// Greys out this page's scale controls before telling the others. The settings button stays usable
// while the channel is disabled.
void ChannelVerticalDivTab::on_disable_toggled(bool disabled) {
    m_vertical_scale->setEnabled(!disabled);
    m_zoom_in_button->setEnabled(!disabled);
    m_zoom_out_button->setEnabled(!disabled);
    disable_channel_t notice;
    notice.channel = static_cast<qvx::channel_t>(m_identity.channel_number); // event 15: the number
    notice.disabled = disabled;
    notice.system_id = m_identity.system_id;
    notice.board_id = m_identity.board_id;
    hub::publish<notification_t::menu_channel_disabled>(notice, 0, m_window_id);
}

// Makes the list show a scale that was set elsewhere, without publishing a request in return.
void ChannelVerticalDivTab::select_scale(const std::string& data) {
    const QString key = QString::fromStdString(data);
    int index = m_vertical_scale->findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Placed before the insertion as well as the selection, since both can change the current
    // index. An unblocked signal would publish set_vertical_range and send the scale back as if
    // the user had chosen it.
    QSignalBlocker block(m_vertical_scale);
    if (index < 0) {
        // A scale of the graphs' series beyond the list's ends (a large system's stacked lanes, a
        // zoom past the last entry) gets an item of its own, in its place, so that the list
        // always reads what the graph draws.
        const auto item = series_scale_item(key, graph_unit());
        // A key that yields no item leaves the list and its selection untouched.
        if (!item)
            return;
        const double value = scale_value(key);
        // Finds the first entry that is not smaller, which relies on the list being in ascending
        // order and keeps it so. With entries 1, 2 and 5, a value of 10 runs to index 3 and is
        // appended, while 0.5 stops at index 0.
        index = 0;
        while (index < m_vertical_scale->count() && scale_value(m_vertical_scale->itemData(index).toString()) < value)
            ++index;
        m_vertical_scale->insertItem(index, item->text, item->data);
    }
    m_vertical_scale->setCurrentIndex(index);
}

// Serves both the list built in the constructor and the items added by select_scale, so their
// texts carry the same unit.
QString ChannelVerticalDivTab::graph_unit() const {
    return m_graph_type == Graph_type::time_domain ? vertical_div_tr("V") : vertical_div_tr("dB");
}

#include "moc_channel_vertical_div_tab.cpp"
