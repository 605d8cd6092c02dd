// The display settings page.

#include "config/display_conf_widget.h"

#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/dsp2d_display_conf_widget.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

constexpr int boxes_per_row = 8;

} // namespace

// The order matters: build_form puts the three tabs into its tab widget and creates the channel
// grid, build_channel_boxes fills that grid, and wire_channel_boxes connects the boxes. The layout
// has been moved into m_layout, so the body must use the member and not the parameter.
DisplayConfWidget::DisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent)
    : ConfigurationSectionWidget(parent), m_layout(std::move(layout)), m_window_id(window_id) {
    // The first two tabs start without a parent; adding them to the tab widget in build_form gives
    // them one.
    td_widget = new TdDisplayConfWidget(m_layout, m_window_id, nullptr);
    dsp1d_widget = new Dsp1dDisplayConfWidget(m_layout, m_window_id, nullptr);
    dsp2d_widget = new Dsp2dDisplayConfWidget(m_layout, m_window_id, this);
    build_form();
    build_channel_boxes();
    wire_channel_boxes();

    // One change serves two listeners: the first slot marks the page as changed, the second
    // announces the new count to the rest of the program.
    connect(m_buffers_per_frame, &QSpinBox::valueChanged, this, &DisplayConfWidget::onConfigChanged);
    connect(m_buffers_per_frame, &QSpinBox::valueChanged, this, &DisplayConfWidget::on_buffers_per_frame_changed);
    for (QCheckBox* box : {m_all_records, m_all_buffers, m_entire_frame})
        connect(box, &QCheckBox::stateChanged, this, &DisplayConfWidget::onConfigChanged);
    connect(m_delay, &QSpinBox::valueChanged, this, &DisplayConfWidget::onConfigChanged);

    // Stepping through the records with a delay and showing the whole frame at once exclude
    // each other.
    connect(m_all_records, &QCheckBox::stateChanged, this, [this] {
        // Unchecking the other box runs its handler, which then finds its box unchecked and does
        // not reach back, so the two cannot loop. Both may be off at once. The delay can be edited
        // only while all records are stepped through.
        if (m_all_records->isChecked()) {
            m_entire_frame->setChecked(false);
            m_delay->setEnabled(true);
        } else {
            m_delay->setEnabled(false);
        }
    });
    connect(m_entire_frame, &QCheckBox::stateChanged, this, [this] {
        if (m_entire_frame->isChecked())
            m_all_records->setChecked(false);
    });

    hub::subscribe<notification_t::system_selection_changed>(this, &DisplayConfWidget::on_system_selection_changed, 0,
                                                             m_window_id);

    // A record viewer's frames come from its file, whose buffers per frame are fixed.
    if (m_window_id != 0) {
        // The spin box is only hidden: set_config still fills it and get_config still reads it.
        m_buffers_label->hide();
        m_buffers_per_frame->hide();
    }
}

DisplayConfWidget::~DisplayConfWidget() = default;

void DisplayConfWidget::build_form() {
    setWindowTitle(tr("Configure Display"));
    auto* top = new QVBoxLayout(this);

    auto* plot = new QGroupBox(tr("Plot Channels"));
    plot->setFlat(true);
    auto* plot_row = new QHBoxLayout(plot);
    m_channel_grid = new QGridLayout;
    plot_row->addLayout(m_channel_grid);
    m_show_all = new QPushButton(tr("Show all"));
    m_show_all->setObjectName("showAllButton");
    plot_row->addWidget(m_show_all);
    top->addWidget(plot);

    auto* buffers = new QGroupBox(tr("Display Buffers"));
    buffers->setFlat(true);
    auto* grid = new QGridLayout(buffers);
    m_buffers_label = new QLabel(tr("Number of buffers per frame:"));
    m_buffers_per_frame = new QSpinBox;
    m_buffers_per_frame->setObjectName("buffersPerFrameSpin");
    m_buffers_per_frame->setRange(1, 10000);
    m_buffers_per_frame->setValue(1);
    m_all_records = new QCheckBox(tr("Display all records in buffer"));
    m_all_records->setObjectName("displayAllRecordsCheck");
    m_delay = new QSpinBox;
    m_delay->setObjectName("delaySpin");
    m_delay->setRange(0, 10000);
    m_delay->setValue(0);
    // Matches the unchecked box beside it. The handler that enables the delay runs only on a
    // change, so the starting state has to be set by hand.
    m_delay->setEnabled(false);
    auto* delay_row = new QFormLayout;
    delay_row->addRow(QObject::tr("Delay (ms)"), m_delay);
    m_entire_frame = new QCheckBox(tr("Display entire frame"));
    m_entire_frame->setObjectName("displayEntireFrameCheck");
    m_all_buffers = new QCheckBox(tr("Display all acquired buffers"));
    m_all_buffers->setObjectName("displayAllBuffersCheck");
    grid->addWidget(m_buffers_label, 0, 0);
    grid->addWidget(m_buffers_per_frame, 0, 1);
    grid->addWidget(m_all_records, 1, 0);
    grid->addLayout(delay_row, 1, 1);
    grid->addWidget(m_entire_frame, 2, 0);
    grid->addWidget(m_all_buffers, 2, 1);
    top->addWidget(buffers);

    auto* graphs = new QGroupBox(tr("Display Graphs"));
    graphs->setFlat(true);
    auto* graphs_layout = new QVBoxLayout(graphs);
    auto* tabs = new QTabWidget;
    tabs->setObjectName("graphTabs");
    tabs->addTab(td_widget, tr("Time Domain"));
    tabs->addTab(dsp1d_widget, tr("FFT"));
    tabs->addTab(dsp2d_widget, tr("FFT 2D"));
    graphs_layout->addWidget(tabs);
    top->addWidget(graphs);

    top->addStretch();
    top->addLayout(buttonsLayout);
    // The page is held at its size hint, so it follows the number of channel rows when the boxes
    // are rebuilt.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

// Replaces the boxes with one for each channel of m_layout. The new ones carry no connections, so
// wire_channel_boxes has to follow.
void DisplayConfWidget::build_channel_boxes() {
    // The map goes first so that it holds no pointer to a box deleted below.
    m_channel_boxes.clear();
    while (QLayoutItem* item = m_channel_grid->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted.
        delete item->widget();
        delete item;
    }
    const uint32_t channels = uint32_t(m_layout.channels_per_board * m_layout.boards_in_system);
    // Two boards of eight are numbered plainly; other systems name their channels.
    const QString prefix = channels == 16 ? QString() : tr("Ch ");
    for (uint32_t i = 1; i <= channels; ++i) {
        auto* box = new QCheckBox(prefix + QString::fromStdString(text_aliases::to_display(std::to_string(i))));
        box->setObjectName(QString("channelCheck%1").arg(i));
        // Done before wiring, so a rebuild starts with all channels plotted and reports no change
        // for it.
        box->setChecked(true);
        m_channel_boxes[i] = box;
        // Channels count from 1 and grid cells from 0: channel 9 lands in row (9 - 1) / 8 = 1,
        // column 8 % 8 = 0.
        m_channel_grid->addWidget(box, int((i - 1) / boxes_per_row), int((i - 1) % boxes_per_row));
    }
}

void DisplayConfWidget::wire_channel_boxes() {
    for (const auto& [channel, box] : m_channel_boxes) {
        box->disconnect();
        connect(box, &QCheckBox::stateChanged, this, &DisplayConfWidget::onConfigChanged);
        connect(box, &QCheckBox::stateChanged, this, &DisplayConfWidget::update_show_all_text);
    }
    // Fresh boxes are all checked while the button may still say "Show all", so its text is
    // brought up to date here.
    update_show_all_text();
    // The button outlives a rebuild. Without the disconnect each new layout would add another
    // click connection, and one click would run the slot several times.
    m_show_all->disconnect();
    connect(m_show_all, &QPushButton::clicked, this, &DisplayConfWidget::on_show_all_clicked);
}

void DisplayConfWidget::update_show_all_text() {
    // One unchecked box is enough for "Show all"; with no boxes the text is "Hide all".
    bool all = true;
    for (const auto& [channel, box] : m_channel_boxes)
        all = all && box->isChecked();
    m_show_all->setText(all ? tr("Hide all") : tr("Show all"));
}

void DisplayConfWidget::on_show_all_clicked() {
    // The button's text serves as its state and is read once before the loop, because each box
    // that changes rewrites it through update_show_all_text. With 3 of 8 boxes checked it says
    // "Show all", so a click checks the other 5.
    const bool show = m_show_all->text() == tr("Show all");
    for (const auto& [channel, box] : m_channel_boxes)
        box->setChecked(show);
    m_show_all->setText(show ? tr("Hide all") : tr("Show all"));
}

// Signals are not blocked, so the handlers run as the values go in. If a record asks for both all
// records and the entire frame, the entire frame wins: it is set later, and its handler unchecks
// the other.
void DisplayConfWidget::set_config(const display_conf_t& config) {
    m_all_records->setChecked(config.display_all_records);
    m_delay->setValue(config.display_all_records_delay);
    m_all_buffers->setChecked(config.display_all_buffers);
    m_entire_frame->setChecked(config.display_entire_frame);
    // The spin box clamps: above INT_MAX the count would wrap negative, and 0 becomes 1.
    m_buffers_per_frame->setValue(int(std::min<uint32_t>(config.buffers_per_frame, 10000)));
    // Channels this layout does not have are skipped, and boxes the record does not mention keep
    // their state.
    for (const auto& [channel, plotted] : config.plot_channels)
        if (auto it = m_channel_boxes.find(channel); it != m_channel_boxes.end())
            it->second->setChecked(plotted);
}

// Not const, because reading the page also updates the two 1-D tabs with the channels just
// collected.
display_conf_t DisplayConfWidget::get_config() {
    display_conf_t config;
    config.display_all_records = m_all_records->isChecked();
    config.display_all_records_delay = m_delay->value();
    config.display_all_buffers = m_all_buffers->isChecked();
    config.display_entire_frame = m_entire_frame->isChecked();
    config.buffers_per_frame = uint32_t(m_buffers_per_frame->value());
    for (const auto& [channel, box] : m_channel_boxes)
        config.plot_channels[channel] = box->isChecked();
    td_widget->set_plot_channels(config.plot_channels);
    dsp1d_widget->set_plot_channels(config.plot_channels);
    return config;
}

void DisplayConfWidget::focus_buffers_per_frame() {
    m_buffers_per_frame->setFocus(Qt::OtherFocusReason);
}

void DisplayConfWidget::on_buffers_per_frame_changed(int value) {
    // Under the page's own window: a record viewer's count must not reach the live window's
    // acquire page.
    // The count travels as the spin box's int (the event's typed subscribers read it as its
    // unsigned count).
    notifier::instance().notify(notification_t::buffers_per_frame_changed, QVariant(value), 0, m_window_id);
}

void DisplayConfWidget::on_system_selection_changed(uint32_t system_id) {
    try {
        // Built in a local first: if this throws, m_layout and the boxes are still the old,
        // matching pair.
        system_channels_t layout = system_channels_t::from_system_id(system_id);
        // An equal layout returns early, which keeps the user's choice of channels; a rebuild
        // would check them all again.
        if (layout == m_layout)
            return;
        m_layout = std::move(layout);
        build_channel_boxes();
        wire_channel_boxes();
        // The count has not changed, so the spin box sends nothing by itself; it is announced
        // again for the new layout.
        on_buffers_per_frame_changed(m_buffers_per_frame->value());
    } catch (const std::exception& error) {
        // A system the board API cannot describe keeps the channels shown.
        spdlog::warn("Display settings: system {} could not be described: {}", system_id, error.what());
    }
}

#include "moc_display_conf_widget.cpp"
