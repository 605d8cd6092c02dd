// The 1-D display settings tabs.

#include "display_manager/display_1d_conf_widgets.h"

#include "display_manager/display_defaults.h"
#include "display_manager/scale_lists.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

namespace {

// The hub's scaling actions these tabs send.
constexpr int32_t action_set_range = 2;
constexpr int32_t action_set_centre = 6;

// Sliders hold thousandths.
constexpr int slider_steps = 1000;

// The form's texts are shared by both tabs.
QString form_tr(const char* text) {
    return QCoreApplication::translate("TdDisplayConfWidget", text);
}

// A slider position for a fraction; rounded, so that every position reads back as itself.
int slider_value(double fraction) {
    // A fraction finer than a step loses its last digits: 0.1234 becomes position 123, which
    // get_common reads back as 0.123.
    const double v = std::round(fraction * slider_steps);
    if (!(v >= 0)) // NaN, negative
        return 0;
    // The limit is applied while the value is still a double, because converting infinity or a
    // very large number to int is undefined. A fraction of 1.7 gives 1700 and is held at 1000.
    return v > slider_steps ? slider_steps : int(v);
}

// Hiding takes the row out of the popup only. It stays in the model, so the rows after it keep
// their numbers and code can still select it. A combo box whose view is not a QListView is left
// alone.
void set_row_hidden(QComboBox* box, int row, bool hidden) {
    if (auto* view = qobject_cast<QListView*>(box->view()))
        view->setRowHidden(row, hidden);
}

} // namespace

// The order matters: build_form creates the widgets that fill_lists fills and that findChild looks
// up by object name. The combo box slots are connected after the first fill, so building the tab
// neither moves the scale list nor publishes a range.
Display_1d_conf_widget::Display_1d_conf_widget(const kind_t& kind, system_channels_t layout, uint64_t window_id,
                                               QWidget* parent)
    : QWidget(parent), m_kind(kind), m_layout(std::move(layout)), m_window_id(window_id) {
    m_follow = true;
    build_form();
    fill_lists();
    connect(findChild<QPushButton*>("setReferenceButton"), &QPushButton::clicked, this,
            &Display_1d_conf_widget::on_set_reference);

    hub::subscribe<notification_t::graph_view_updated>(this, &Display_1d_conf_widget::on_updated_graph_view, 0,
                                                       m_window_id);
    // Until a configuration is loaded or the window publishes a view, get_common returns this
    // start view: the kind's span centred on 0, with no vertical ranges.
    m_view.horizontal_offset = 0;
    m_view.horizontal_scaling = m_kind.horizontal_scaling;
    fill_scale_list();

    connect(m_channels, &QComboBox::currentIndexChanged, this, [this] { follow_view(); });
    // This fires for changes made by code as well as by the user, which is why follow_view blocks
    // the list's signals while it selects an item.
    connect(m_scales, &QComboBox::currentIndexChanged, this, [this] { on_scale_selected(); });
    connect(findChild<QPushButton*>("applyToAllButton"), &QPushButton::clicked, this,
            &Display_1d_conf_widget::on_apply_to_all);
    // The row number is sent as the trace id. That works because row 0 is "Ref" and the rows below
    // it follow the order of the buffer ids.
    connect(findChild<QPushButton*>("scaleToSignalButton"), &QPushButton::clicked, this, [this] {
        hub::publish<notification_t::autoscale_requested>(autoscale_channel_t{m_kind.graph, m_channels->currentIndex()},
                                                          0, m_window_id);
    });
    connect(findChild<QPushButton*>("equidistantButton"), &QPushButton::clicked, this, [this] { stack_vertically(); });
    // The stacking methods read this copy through outputs(), so it has to be renewed whenever
    // m_layout changes.
    m_outputs = m_layout.outputs_per_channel;
    hub::subscribe<notification_t::system_selection_changed>(this, &Display_1d_conf_widget::on_system_selection_changed,
                                                             0, m_window_id);
    connect(m_references, &QComboBox::currentIndexChanged, this, &Display_1d_conf_widget::on_reference_selected);
}

void Display_1d_conf_widget::build_form() {
    auto* top = new QVBoxLayout(this);
    m_show_row = new QHBoxLayout;
    // The row is still empty here. The derived constructors add their check boxes through
    // show_row() once the base constructor has returned.
    top->addLayout(m_show_row);

    auto* data = new QGroupBox(form_tr("Display data"));
    data->setFlat(true);
    auto* grid = new QGridLayout(data);
    m_style = new QComboBox;
    m_style->setObjectName("styleCombo");
    // The item order is the stored format: get_common saves the row number as output_style, so
    // inserting or moving an item changes the meaning of saved configurations.
    m_style->addItems({form_tr("Marker"), form_tr("Line"), form_tr("Marker and Line")});
    m_style->setCurrentIndex(1);
    m_line_width = new QSpinBox;
    m_line_width->setObjectName("lineWidthSpin");
    // The spin box also limits what set_common loads: a width of 0 shows as 1 and one of 9 as 5,
    // and that limited value is what get_common then saves.
    m_line_width->setRange(1, 5);
    m_line_width->setValue(1);
    m_marker_size = new QSpinBox;
    m_marker_size->setObjectName("markerSizeSpin");
    m_marker_size->setRange(1, 5);
    m_marker_size->setValue(4);
    const auto make_slider = [](const char* name, int value) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(name);
        slider->setRange(0, slider_steps);
        slider->setSingleStep(1);
        slider->setValue(value);
        return slider;
    };
    m_persistence = make_slider("persistenceSlider", 0);
    m_saturation = make_slider("saturationSlider", slider_steps);
    grid->addWidget(new QLabel(form_tr("Marker style")), 0, 0);
    grid->addWidget(m_style, 0, 1);
    grid->addWidget(new QLabel(form_tr("Line Width")), 0, 2);
    grid->addWidget(m_line_width, 0, 3);
    grid->addWidget(new QLabel(form_tr("Marker size")), 1, 0);
    grid->addWidget(m_marker_size, 1, 1);
    grid->addWidget(new QLabel(form_tr("Persistence")), 2, 0);
    // The slider spans two columns so that the captions in the row below sit under its left and
    // right ends.
    grid->addWidget(m_persistence, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QObject::tr("No persistence")), 3, 1);
    auto* infinite = new QLabel(QObject::tr("Infinite persistence"));
    infinite->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(infinite, 3, 2);
    grid->addWidget(new QLabel(form_tr("Saturation")), 4, 0);
    grid->addWidget(m_saturation, 4, 1, 1, 2);
    top->addWidget(data);

    auto* scaling = new QGroupBox(form_tr("Scaling"));
    scaling->setFlat(true);
    auto* sgrid = new QGridLayout(scaling);
    const auto make_button = [](const QString& text, const char* name) {
        auto* button = new QPushButton(text);
        // The constructor finds the buttons by these names. A name changed in one place only makes
        // findChild return null, and the button is then never connected.
        button->setObjectName(name);
        return button;
    };
    m_channels = new QComboBox;
    m_channels->setObjectName("channelCombo");
    m_scales = new QComboBox;
    m_scales->setObjectName("scaleCombo");
    sgrid->addWidget(m_channels, 0, 0);
    sgrid->addWidget(make_button(form_tr("Scale to signal"), "scaleToSignalButton"), 0, 1);
    sgrid->addWidget(make_button(form_tr("Vertically equidistant"), "equidistantButton"), 0, 2);
    sgrid->addWidget(m_scales, 1, 0);
    sgrid->addWidget(make_button(form_tr("Apply to all channels"), "applyToAllButton"), 1, 1);
    top->addWidget(scaling);

    auto* reference = new QGroupBox(form_tr("Reference"));
    reference->setFlat(true);
    auto* rgrid = new QGridLayout(reference);
    m_references = new QComboBox;
    m_references->setObjectName("referenceCombo");
    // Slots are numbered from 1, so slot n is row n - 1; the handlers below add 1 to the row.
    m_references->addItems({"Ref 1", "Ref 2", "Ref 3", "Ref 4"});
    m_references->setFixedWidth(80);
    auto* ref_row = new QFormLayout;
    ref_row->addRow(form_tr("Reference channel"), m_references);
    m_show_reference = new QCheckBox(form_tr("Show"));
    m_show_reference->setObjectName("showReferenceCheck");
    m_sources = new QComboBox;
    m_sources->setObjectName("sourceCombo");
    m_sources->setFixedWidth(80);
    auto* source_row = new QFormLayout;
    source_row->addRow(form_tr("Source of reference"), m_sources);
    rgrid->addLayout(ref_row, 0, 0);
    rgrid->addWidget(m_show_reference, 0, 1);
    rgrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    rgrid->addLayout(source_row, 1, 0);
    rgrid->addWidget(make_button(form_tr("Set"), "setReferenceButton"), 1, 1);
    rgrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    top->addWidget(reference);
    top->addStretch();
}

// Rebuilds both trace lists from m_layout, which must already hold the new layout. The row order
// is a contract with the buffer ids: in the channel list the row is the id, and in the source
// list, which has no "Ref" row, the id is the row plus 1.
void Display_1d_conf_widget::fill_lists() {
    const int channels = m_layout.channels_per_board * m_layout.boards_in_system;
    const int outputs = m_layout.outputs_per_channel;
    const auto item_tr = [this](const char* text) { return QCoreApplication::translate(m_kind.class_name, text); };
    // Channel list: outputs counted from 0, as the board numbers them.
    const auto trace_text = [&](int c, int j, const QString& prefix) {
        QString text = prefix + QString::number(c);
        // The output is named only when there is a choice: "Ch 3" with one output per channel, "Ch
        // 3 - Out 1" with two or more.
        if (outputs > 1)
            text += " - Out " + QString::number(j);
        return text;
    };
    {
        // Clearing the list and adding its first item both change the current row. Blocked, they
        // do not run follow_view on a half-built list.
        QSignalBlocker block(m_channels);
        m_channels->clear();
        m_channels->addItem(item_tr("Ref"));
        // The CPU traces follow all the board traces. With four channels of one output, rows 1 to
        // 4 are the board's and rows 5 to 8 the CPU's.
        for (int pass = 0; pass < (m_kind.cpu_traces ? 2 : 1); ++pass)
            for (int c = 1; c <= channels; ++c)
                for (int j = 0; j < outputs; ++j)
                    m_channels->addItem(trace_text(c, j, item_tr("Ch ")) + (pass ? " - CPU" : ""));
    }
    set_row_hidden(m_channels, 0, true);
    // The refilled list stands on the hidden "Ref" row, so the first trace is selected instead.
    // The blocker's scope has ended, so on a later rebuild this change reaches follow_view and the
    // scale list shows that trace's range.
    m_channels->setCurrentIndex(1);

    // Source list: outputs counted from 1, as the user numbers them.
    m_sources->clear();
    const QString ch = form_tr("Ch ");
    for (int c = 1; c <= channels; ++c)
        for (int j = 1; j <= outputs; ++j)
            m_sources->addItem(trace_text(c, j, ch));
    // Only the wording differs from the channel list, with "CPU" before the output. The order is
    // the same, so row and id stay in step.
    if (m_kind.cpu_traces)
        for (int c = 1; c <= channels; ++c)
            for (int j = 1; j <= outputs; ++j)
                m_sources->addItem(ch + QString::number(c) + " - CPU" +
                                   (outputs > 1 ? " - Out " + QString::number(j) : QString()));
}

void Display_1d_conf_widget::fill_scale_list() {
    QSignalBlocker block(m_scales);
    for (const auto& item : decade_scale_items(m_kind.first_multiplier, m_kind.first_power, 6, m_kind.unit))
        m_scales->addItem(item.text, item.data);
    m_scales->removeItem(0);
    // The rows move up after each removal, so removing row 0 twice drops the first two items.
    m_scales->removeItem(0);
    m_scales->removeItem(m_scales->count() - 1);
}

// The item's data is text holding the value per division, and the request carries the full range:
// 0.1 per division is sent as 0.8. With no item selected the text would parse as 0, so both
// callers check the selection first.
void Display_1d_conf_widget::publish_range(int32_t channel) const {
    const double value = m_scales->currentData().toString().toDouble();
    update_display_scaling_t request{m_window_id, m_kind.graph, channel, action_set_range, divisions * value};
    hub::publish<notification_t::display_scaling_changed>(request, 0, m_window_id);
}

void Display_1d_conf_widget::publish_centre(int32_t buffer_id, double value) const {
    update_display_scaling_t request{m_window_id, m_kind.graph, buffer_id, action_set_centre, value};
    hub::publish<notification_t::display_scaling_changed>(request, 0, m_window_id);
}

// Counts channels, not traces, and skips entries set to false; the stacking methods multiply the
// result by the outputs per channel.
int Display_1d_conf_widget::plotted_count() const {
    int count = 0;
    for (const auto& [channel, on] : m_plot_channels)
        count += on ? 1 : 0;
    return count;
}

double Display_1d_conf_widget::scaling_of(uint8_t buffer_id) const {
    // A trace the window has not reported yet has no range; it is not added to the view, which
    // would otherwise change the saved configuration by a click.
    const auto it = m_view.vertical.find(buffer_id);
    // With a range of 0 the stacking formulas give a centre of 0, so an unreported trace is
    // centred on its zero.
    return it == m_view.vertical.end() ? 0.0 : it->second.scaling;
}

void Display_1d_conf_widget::on_scale_selected() {
    if (m_scales->currentIndex() >= 0)
        publish_range(m_channels->currentIndex());
}

void Display_1d_conf_widget::on_apply_to_all() {
    if (m_scales->currentIndex() < 0)
        return;
    // publish_range reads the scale list anew for each row. If a view update arrived during the
    // loop, follow_view could select another item and the remaining rows would get a different
    // range. The flag holds the list still, while on_updated_graph_view goes on storing the view.
    m_follow = false;
    // The rows include "Ref" even while it is hidden, and the CPU traces where the tab has them.
    for (int i = 0; i < m_channels->count(); ++i)
        publish_range(i);
    m_follow = true;
}

// Runs when another channel is selected and when a new view arrives, and puts the scale list on
// that trace's range.
void Display_1d_conf_widget::follow_view() {
    if (!m_follow || m_channels->currentIndex() < 0)
        return;
    const auto it = m_view.vertical.find(uint8_t(m_channels->currentIndex()));
    if (it == m_view.vertical.end())
        return;
    // The list shows the range per division, with the same division count a selection sends;
    // showing the view is not a request, so it sends nothing back.
    const int item = m_scales->findData(scale_key(it->second.scaling / divisions));
    // A range that matches no item leaves the previous item selected.
    if (item >= 0) {
        QSignalBlocker block(m_scales);
        m_scales->setCurrentIndex(item);
    }
}

void Display_1d_conf_widget::on_updated_graph_view(const update_graph_view_t& notice) {
    // The notice may concern another window or the other 1-D graph. Storing it would put foreign
    // ranges into this tab's saved configuration.
    if (notice.window_id != m_window_id || notice.graph_type != m_kind.graph)
        return;
    // The whole map is replaced, so a trace absent from the notice loses its range here and
    // scaling_of returns 0 for it.
    m_view.vertical = notice.view.vertical;
    m_view.horizontal_scaling = notice.view.horizontal_scaling;
    m_view.horizontal_offset = notice.view.horizontal_offset;
    follow_view();
}

void Display_1d_conf_widget::on_system_selection_changed(uint32_t system_id) {
    try {
        system_channels_t layout = system_channels_t::from_system_id(system_id);
        // An unchanged layout keeps the lists as they are, and with them the user's selected
        // channel and source.
        if (layout == m_layout)
            return;
        m_layout = std::move(layout);
        fill_lists();
        m_outputs = m_layout.outputs_per_channel;
    } catch (const std::exception& error) {
        // A system the board API cannot describe keeps the lists of the one shown.
        spdlog::warn("1-D display settings: system {} could not be described: {}", system_id, error.what());
    }
}

void Display_1d_conf_widget::on_set_reference() {
    // The slot is marked shown only when the main window reports it written
    // (receive_reference): a failed store leaves it as it was.
    const int r = m_references->currentIndex();
    // Rows count from 0, ids and slots from 1. With four channels of one output on the FFT tab,
    // row 5 is the CPU trace of channel 2 and is sent as id 6.
    emit set_reference(uint8_t(m_sources->currentIndex() + 1), uint8_t(r + 1));
}

void Display_1d_conf_widget::receive_reference(uint8_t n) {
    if (n == m_references->currentIndex() + 1)
        m_show_reference->setChecked(true);
    // A slot that is not on display is only remembered; on_reference_selected ticks the box when
    // the user turns to it.
    m_shown_references[n] = true;
}

void Display_1d_conf_widget::on_reference_selected(int index) {
    // The lookup adds an unknown slot as false, so the first visit to "Ref 3" clears the box and
    // also puts slot 3 into the map that get_common returns.
    m_show_reference->setChecked(m_shown_references[uint8_t(index + 1)]);
}

void Display_1d_conf_widget::show_ref_row_as_ticked() {
    if (m_show_reference->isChecked()) {
        set_row_hidden(m_channels, 0, false);
        return;
    }
    set_row_hidden(m_channels, 0, true);
    // Hiding a row does not deselect it. Without this step the tab would go on scaling the
    // reference after its row had gone.
    if (m_channels->currentIndex() == 0)
        m_channels->setCurrentIndex(1);
}

// Loads the widgets and the stored copies without publishing anything to the hub; setting the
// graphs is left to others.
void Display_1d_conf_widget::set_common(const config_1d_t& config, const std::map<uint8_t, bool>& show_references) {
    // A style without an item (a damaged file) keeps the one shown.
    if (config.output_style < uint32_t(m_style->count()))
        m_style->setCurrentIndex(int(config.output_style));
    m_marker_size->setValue(config.marker_size);
    m_line_width->setValue(config.line_width);
    m_saturation->setValue(slider_value(config.saturation));
    m_persistence->setValue(slider_value(config.persistence));
    const auto shown = show_references.find(uint8_t(m_references->currentIndex() + 1));
    // A slot missing from the configuration counts as not shown.
    m_show_reference->setChecked(shown != show_references.end() && shown->second);
    show_ref_row_as_ticked();
    m_view = config.graph_view;
    m_shown_references = show_references;
}

// Not const, because the tick of the slot on display lives only in the check box until it is
// written into m_shown_references here. That must happen before the map is copied out; the other
// slots come from the map as remembered.
void Display_1d_conf_widget::get_common(config_1d_t& config, std::map<uint8_t, bool>& show_references) {
    config.output_style = uint32_t(m_style->currentIndex());
    config.marker_size = m_marker_size->value();
    config.line_width = m_line_width->value();
    config.saturation = double(m_saturation->value()) / slider_steps;
    config.persistence = float(m_persistence->value()) / slider_steps;
    m_shown_references[uint8_t(m_references->currentIndex() + 1)] = m_show_reference->isChecked();
    show_references = m_shown_references;
    show_ref_row_as_ticked();
    // The axis view is the copy last loaded or last published by the window, not something read
    // from the widgets.
    config.graph_view = m_view;
}

// ---- time domain

TdDisplayConfWidget::TdDisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent)
    : Display_1d_conf_widget(
          {"TdDisplayConfWidget", 0, display_defaults::td_horizontal_scaling, 100, -6, QStringLiteral("V"), false},
          std::move(layout), window_id, parent) {
    m_show_output = new QCheckBox(QCoreApplication::translate("TdDisplayConfWidget", "Show Time-Domain"));
    m_show_output->setObjectName("showOutputCheck");
    m_show_output->setChecked(true);
    show_row()->addWidget(m_show_output);
}

void TdDisplayConfWidget::set_config(const td_display_conf_t& config) {
    m_show_output->setChecked(config.show_output);
    set_common(config.config_1d, config.show_references);
}

td_display_conf_t TdDisplayConfWidget::get_config() {
    td_display_conf_t config;
    config.show_output = m_show_output->isChecked();
    get_common(config.config_1d, config.show_references);
    return config;
}

void TdDisplayConfWidget::stack_vertically() {
    const auto& plotted = plot_channels();
    const int O = outputs();
    const double M = double(plotted_count()) * O;
    // The size includes channels that are not plotted, and the loop expects the keys to run from 1
    // to this number.
    const uint32_t E = uint32_t(plotted.size());
    int k = 0;
    for (uint32_t c = 1; c <= E; ++c) {
        const auto it = plotted.find(c);
        if (it == plotted.end() || !it->second)
            continue;
        for (int j = 0; j < O; ++j) {
            // The same numbering as the channel list: with two outputs, channel 3 and j = 1 give
            // id 6.
            const auto f = uint8_t((c - 1) * O + j + 1);
            const double S = scaling_of(f);
            publish_centre(f, S / (2 * M) - S / 2 + k * S / M);
            // Advances for plotted traces only, so a channel switched off leaves no empty band.
            ++k;
        }
    }
}

// ---- frequency domain

Dsp1dDisplayConfWidget::Dsp1dDisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent)
    : Display_1d_conf_widget(
          {"Dsp1dDisplayConfWidget", 1, display_defaults::dsp_horizontal_scaling, 1, 0, QObject::tr("dB"), true},
          std::move(layout), window_id, parent) {
    m_show_dsp = new QCheckBox(QCoreApplication::translate("TdDisplayConfWidget", "Show FFT"));
    m_show_dsp->setObjectName("showDspCheck");
    m_show_cpu_dsp = new QCheckBox(QCoreApplication::translate("TdDisplayConfWidget", "Show CPU FFT"));
    m_show_cpu_dsp->setObjectName("showCpuDspCheck");
    show_row()->addWidget(m_show_dsp);
    show_row()->addSpacing(50);
    show_row()->addWidget(m_show_cpu_dsp);
}

void Dsp1dDisplayConfWidget::set_config(const dsp1d_display_conf_t& config) {
    m_show_dsp->setChecked(config.show_dsp_output);
    m_show_cpu_dsp->setChecked(config.show_cpu_dsp_output);
    set_common(config.config_1d, config.show_references);
}

dsp1d_display_conf_t Dsp1dDisplayConfWidget::get_config() {
    dsp1d_display_conf_t config;
    config.show_dsp_output = m_show_dsp->isChecked();
    config.show_cpu_dsp_output = m_show_cpu_dsp->isChecked();
    get_common(config.config_1d, config.show_references);
    return config;
}

// For band k of M the centre is kS/M - S/2. With two bands and a range of 80 dB the centres are
// -40 and 0: the first trace has its zero at the top edge of the graph, the second at half height.
void Dsp1dDisplayConfWidget::stack_vertically() {
    const auto& plotted = plot_channels();
    const int O = outputs();
    const double M = double(plotted_count()) * O;
    // Channels not plotted must be in the map as false. The CPU ids start after this many
    // channels, so a missing entry would shift them all.
    const uint32_t E = uint32_t(plotted.size());
    int k = 0;
    for (uint32_t c = 1; c <= E; ++c) {
        const auto it = plotted.find(c);
        if (it == plotted.end() || !it->second)
            continue;
        for (int j = 0; j < O; ++j) {
            for (uint32_t t = 0; t < 2; ++t) {
                // t = 0 is the board trace and t = 1 the CPU trace. With four channels of one
                // output, channel 2 gives ids 2 and 6.
                const auto f = uint8_t((t * E + c - 1) * O + j + 1);
                publish_centre(f, k * scaling_of(f) / M - scaling_of(f) / 2);
            }
            // Stepped after both traces, which is what puts them in the same band; each is still
            // placed by its own range.
            ++k;
        }
    }
}

#include "moc_display_1d_conf_widgets.cpp"
