// The 2-D display settings tab.

#include "display_manager/dsp2d_display_conf_widget.h"

#include "display_manager/display_defaults.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <cmath>

namespace {

// Free functions have no tr() of their own, so the class name is passed as the translation
// context. Without a matching translation the text comes back unchanged.
QString dsp2d_form_tr(const char* text) {
    return QCoreApplication::translate("Dsp2dDisplayConfWidget", text);
}

// The range has to come before the value: a new spin box ends at 99.99 and would cut the start
// value 100 down to that. The box also rounds to its two default decimals, so 0.126 is read back
// as 0.13.
QDoubleSpinBox* make_spin(const char* name, double minimum, double value) {
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(name);
    spin->setRange(minimum, 10000);
    spin->setSingleStep(1);
    spin->setValue(value);
    return spin;
}

QComboBox* make_combo(const char* name, const QStringList& items, int index) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->addItems(items);
    combo->setCurrentIndex(index);
    return combo;
}

// A stored index without an item (a damaged file) leaves the selection as it was, so that the
// list never ends up without one.
void select_index(QComboBox* box, int index) {
    // With the six colour maps, 0 to 5 are accepted; -1 or 6 changes nothing.
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

// A spin box would show a NaN (a damaged file) as its maximum; it shows the reset value instead.
void set_number(QDoubleSpinBox* box, double value, double if_not_a_number) {
    // Only NaN is replaced. A number outside the range is clamped by the box itself, so 20000
    // shows as 10000.
    box->setValue(std::isnan(value) ? if_not_a_number : value);
}

} // namespace

// Subscribing comes last, so that a notice finds the controls, the channel list and the settings
// already built.
Dsp2dDisplayConfWidget::Dsp2dDisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent)
    : QWidget(parent), m_layout(std::move(layout)), m_window_id(window_id) {
    build_form();
    fill_channel_list();
    // The controls keep the form's first values: they are collected into channel 1 by the first
    // get_config, which is where the start-up colour map of channel 1 comes from.
    reset_settings();

    hub::subscribe<notification_t::image_view_updated>(this, &Dsp2dDisplayConfWidget::on_updated_image_view, 0,
                                                       m_window_id);
    hub::subscribe<notification_t::system_selection_changed>(this, &Dsp2dDisplayConfWidget::on_system_selection_changed,
                                                             0, m_window_id);
}

Dsp2dDisplayConfWidget::~Dsp2dDisplayConfWidget() = default;

void Dsp2dDisplayConfWidget::build_form() {
    // Installed on this widget, the layout makes it the parent of the controls created without
    // one, which are then deleted with it.
    auto* top = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    m_show_output = new QCheckBox(dsp2d_form_tr("Show 2D FFT"));
    m_show_output->setObjectName("show2dFftCheck");
    m_channels = new QComboBox;
    m_channels->setObjectName("selectedChannelCombo");
    auto* selected = new QFormLayout;
    selected->addRow(QObject::tr("Selected Channel"), m_channels);
    head->addWidget(m_show_output);
    head->addLayout(selected);
    top->addLayout(head);

    auto* colormap = new QGroupBox(dsp2d_form_tr("Colormap options"));
    colormap->setFlat(true);
    auto* cgrid = new QGridLayout(colormap);
    m_autoscale = new QCheckBox(dsp2d_form_tr("Autoscale"));
    m_autoscale->setObjectName("autoscaleCheck");
    // The position in this list is what a channel's cmap stores, so reordering the items would
    // change the meaning of saved settings. The same holds for the aspect ratio and orientation
    // lists.
    m_cmap = make_combo(
        "colormapCombo",
        {dsp2d_form_tr("Gray"), dsp2d_form_tr("Viridis"), dsp2d_form_tr("Magma"), dsp2d_form_tr("Inferno"), dsp2d_form_tr("Plasma"), dsp2d_form_tr("HSV")},
        1);
    // Nothing here keeps the minimum below the maximum; drawable_config_2d puts such a pair in
    // order.
    m_clim_min = make_spin("minLimitSpin", -10000, 0);
    m_clim_max = make_spin("maxLimitSpin", -10000, 100);
    const auto form_row = [](const QString& label, QWidget* field) {
        auto* row = new QFormLayout;
        row->addRow(label, field);
        return row;
    };
    cgrid->addWidget(m_autoscale, 0, 0);
    cgrid->addLayout(form_row(dsp2d_form_tr("Colormap"), m_cmap), 0, 1);
    cgrid->addLayout(form_row(dsp2d_form_tr("Min limit"), m_clim_min), 1, 0);
    cgrid->addLayout(form_row(dsp2d_form_tr("Max limit"), m_clim_max), 1, 1);
    top->addWidget(colormap);

    auto* display = new QGroupBox(dsp2d_form_tr("Display options"));
    display->setFlat(true);
    auto* dgrid = new QGridLayout(display);
    m_show_channel = new QCheckBox(QObject::tr("Show"));
    m_show_channel->setObjectName("showChannelCheck");
    m_show_channel->setChecked(true);
    m_aspect = make_combo("aspectRatioCombo", {dsp2d_form_tr("Equal"), dsp2d_form_tr("Square"), dsp2d_form_tr("Auto")}, 0);
    m_orientation = make_combo("orientationCombo",
                               {QString::fromUtf8("Rotation 0°"), QString::fromUtf8("Rotation 90°"),
                                QString::fromUtf8("Rotation 180°"), QString::fromUtf8("Rotation 270°")},
                               0);
    // The items are made from UTF-8 because of the degree sign, then replaced by their
    // translations in place, which leaves their indexes alone.
    for (int i = 0; i < m_orientation->count(); ++i)
        m_orientation->setItemText(i, dsp2d_form_tr(m_orientation->itemText(i).toUtf8().constData()));
    // The lower bound of 1 means that a stored pixel size of 0, as in a zero-filled entry, shows
    // as 1 and is stored as 1 from then on.
    m_pixel_height = make_spin("pixelHeightSpin", 1, 1);
    m_pixel_width = make_spin("pixelWidthSpin", 1, 1);
    dgrid->addWidget(m_show_channel, 0, 0);
    dgrid->addWidget(new QLabel(dsp2d_form_tr("Aspect ratio")), 1, 0);
    dgrid->addWidget(m_aspect, 1, 1);
    dgrid->addWidget(new QLabel(dsp2d_form_tr("Orientation")), 1, 2);
    dgrid->addWidget(m_orientation, 1, 3);
    dgrid->addWidget(new QLabel(dsp2d_form_tr("Pixel height")), 2, 0);
    dgrid->addWidget(m_pixel_height, 2, 1);
    dgrid->addWidget(new QLabel(dsp2d_form_tr("Pixel width")), 2, 2);
    dgrid->addWidget(m_pixel_width, 2, 3);
    top->addWidget(display);
    top->addStretch();
}

void Dsp2dDisplayConfWidget::fill_channel_list() {
    // Clearing and refilling move the current index, which would run on_channel_selected and store
    // the controls under a channel in the middle of the rebuild. reset_settings connects the list
    // again, so it has to follow.
    m_channels->disconnect();
    m_channels->clear();
    // Two boards of four channels give the items 1 to 8, each one above its position, which is
    // what selected_channel relies on.
    const int channels = m_layout.channels_per_board * m_layout.boards_in_system;
    for (int c = 1; c <= channels; ++c)
        m_channels->addItem(QString::number(c));
}

// Replaces the stored settings but leaves the controls alone; a caller that wants them shown calls
// show_channel afterwards. It connects the channel list unconditionally, so fill_channel_list must
// have dropped the earlier connection or each switch would be handled twice.
void Dsp2dDisplayConfWidget::reset_settings() {
    m_configs.clear();
    const int channels = m_layout.channels_per_board * m_layout.boards_in_system;
    for (int c = 1; c <= channels; ++c)
        m_configs[c] = display_defaults::reset_config_2d(uint32_t(c));
    m_shown_channel = selected_channel();
    connect(m_channels, &QComboBox::currentIndexChanged, this, &Dsp2dDisplayConfWidget::on_channel_selected);
}

// Position 0 is channel 1; an empty list has index -1 and gives 0.
int Dsp2dDisplayConfWidget::selected_channel() const {
    return m_channels->currentIndex() + 1;
}

config_2d_t& Dsp2dDisplayConfWidget::entry(int channel) {
    // An absent channel starts zero-filled (value-initialised).
    return m_configs[channel];
}

// Loading a channel that has no entry yet also creates one, through entry.
void Dsp2dDisplayConfWidget::show_channel(int channel) {
    const config_2d_t& c = entry(channel);
    m_show_channel->setChecked(c.show_channel);
    m_autoscale->setChecked(c.autoscale);
    select_index(m_cmap, c.cmap);
    set_number(m_clim_min, c.image_view.clim_min, 0);
    set_number(m_clim_max, c.image_view.clim_max, 100);
    select_index(m_aspect, c.aspect_ratio);
    select_index(m_orientation, c.orientation);
    set_number(m_pixel_height, c.pixel_height, 1);
    set_number(m_pixel_width, c.pixel_width, 1);
    // Remembers whose values the controls now hold, because the list no longer tells once the user
    // picks another channel.
    m_shown_channel = channel;
}

// Overwrites only what has a control. The four edge limits of the image view have none and keep
// what the entry held.
void Dsp2dDisplayConfWidget::store_controls(int channel) {
    config_2d_t& c = entry(channel);
    c.show_channel = m_show_channel->isChecked();
    c.autoscale = m_autoscale->isChecked();
    c.cmap = m_cmap->currentIndex();
    c.image_view.clim_min = m_clim_min->value();
    c.image_view.clim_max = m_clim_max->value();
    c.aspect_ratio = m_aspect->currentIndex();
    c.orientation = m_orientation->currentIndex();
    c.pixel_height = m_pixel_height->value();
    c.pixel_width = m_pixel_width->value();
}

// The list already stands on the new channel when this runs. Going from 2 to 5 stores the controls
// under m_shown_channel, 2, and then loads 5.
void Dsp2dDisplayConfWidget::on_channel_selected() {
    // The edits of the channel shown so far are kept, not lost with the switch.
    store_controls(m_shown_channel);
    show_channel(selected_channel());
}

// Replaces all entries without collecting the controls first, so edits not yet stored are dropped.
// The selected channel stays selected, and entries for channels beyond the list are kept and
// handed back by get_config.
void Dsp2dDisplayConfWidget::set_config(const dsp2d_display_conf_t& config) {
    m_configs.clear();
    for (const auto& [channel, c] : config.configs_2d)
        m_configs[int(channel)] = c;
    m_show_output->setChecked(config.show_output);
    show_channel(selected_channel());
}

// Not const, because the controls are first written into the selected channel's entry. That
// channel's values therefore come back rounded and clamped by the controls, the others as they
// were stored.
dsp2d_display_conf_t Dsp2dDisplayConfWidget::get_config() {
    store_controls(selected_channel());
    dsp2d_display_conf_t config;
    config.show_output = m_show_output->isChecked();
    for (const auto& [channel, c] : m_configs)
        config.configs_2d[uint32_t(channel)] = c;
    return config;
}

void Dsp2dDisplayConfWidget::on_updated_image_view(const update_image_view_t& notice) {
    if (notice.window_id != m_window_id)
        return;
    // A channel this layout does not have gets no entry.
    if (notice.channel < 1 || notice.channel > m_channels->count())
        return;
    // Replaces the whole view, colour limits included. The two limit boxes are refreshed below,
    // since the next get_config would otherwise write their old values over the notified ones.
    entry(notice.channel).image_view = notice.view;
    const config_2d_t& selected = entry(selected_channel());
    set_number(m_clim_min, selected.image_view.clim_min, 0);
    set_number(m_clim_max, selected.image_view.clim_max, 100);
}

void Dsp2dDisplayConfWidget::on_system_selection_changed(uint32_t system_id) {
    try {
        // Runs before anything is changed, so an exception leaves layout, list and settings
        // untouched.
        system_channels_t layout = system_channels_t::from_system_id(system_id);
        // An equal layout keeps the current settings; a different one discards them for reset
        // ones.
        if (layout == m_layout)
            return;
        m_layout = std::move(layout);
        fill_channel_list();
        reset_settings();
        // The controls show the new channel 1, so that the next get_config does not write the
        // old system's values into it.
        show_channel(selected_channel());
    } catch (const std::exception& error) {
        // A system the board API cannot describe keeps the settings shown.
        spdlog::warn("2-D display settings: system {} could not be described: {}", system_id, error.what());
    }
}

// Works on a copy, so the stored settings keep the values that were entered.
config_2d_t drawable_config_2d(config_2d_t config) {
    image_view_t& v = config.image_view;
    if (!std::isfinite(v.clim_min))
        v.clim_min = 0;
    // The minimum is repaired first because the maximum may be derived from it: 50 and 20 become
    // 50 and 51. The negated comparison is also true for NaN, which a plain <= would let through.
    if (!(v.clim_max > v.clim_min) || !std::isfinite(v.clim_max))
        v.clim_max = v.clim_min + 1;
    // Testing the differences catches infinite edges as well as a span too large to represent. One
    // bad axis resets both: left 5 and right 5 give 0 to 1 in each direction, even if lower and
    // upper were usable.
    if (!(v.upperLimit > v.lowerLimit) || !(v.rightLimit > v.leftLimit) ||
        !std::isfinite(v.upperLimit - v.lowerLimit) || !std::isfinite(v.rightLimit - v.leftLimit)) {
        v.lowerLimit = 0;
        v.upperLimit = 1;
        v.leftLimit = 0;
        v.rightLimit = 1;
    }
    // Written as a negation so that NaN, like 0 or 0.5, becomes 1.
    if (!(config.pixel_height >= 1))
        config.pixel_height = 1;
    if (!(config.pixel_width >= 1))
        config.pixel_width = 1;
    return config;
}

#include "moc_dsp2d_display_conf_widget.cpp"
