// The sidebar's scale panel of one 1-D graph kind, with its colour-painted tab widgets.

#include "shell/graph_1d_signal_tab.h"

#include "board/value_checks.h"
#include "display_manager/scale_lists.h"
#include "graphs/channel_colors.h"
#include "model/typed_hub.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/main_menu_widget.h"

#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

// Function-local static, built on first use and returned by reference, so a set replaced through
// set_tab_bar_dialogs is what the next context menu of any tab widget runs.
tab_bar_dialogs_t& signal_tab_dialogs() {
    static tab_bar_dialogs_t dialogs;
    return dialogs;
}

// Expects components from 0 to 1 and truncates rather than rounds: 0.5 gives 127. The result is
// opaque.
QColor signal_tab_qcolor(const rgb_color_t& c) {
    return QColor(int(c.r * 255), int(c.g * 255), int(c.b * 255), 255);
}

// The horizontal list of a graph kind and unit: unit text, first exponent and decades.
struct signal_tab_horizontal_list_t {
    const char* unit;
    // Power of ten of the smallest scale, counted in the plain unit: -9 with "s" starts the list
    // at 1 ns.
    int first_exponent;
    int decades;
};

// Time domain lists use seconds or samples, the other graph kinds hertz or bins. The start
// exponents matter beyond the list itself, because on_horizontal_units_changed picks its default
// by item index.
signal_tab_horizontal_list_t signal_tab_horizontal_list(Graph_type graph_type, bool sample_units) {
    if (graph_type == Graph_type::time_domain)
        return sample_units ? signal_tab_horizontal_list_t{"samples", 0, 9} : signal_tab_horizontal_list_t{"s", -9, 11};
    return sample_units ? signal_tab_horizontal_list_t{"bins", 0, 9} : signal_tab_horizontal_list_t{"Hz", 0, 10};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tab bar and tab widget

CustomTabBar::CustomTabBar(QWidget* parent) : QTabBar(parent) {}

// Draws the tabs entirely by itself, without calling the base class. Colours are looked up by
// position and not by page, so code that adds or reorders tabs has to set the colours again
// through set_tab_colour.
void CustomTabBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QStyleOptionTab option;
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i))
            continue;
        // Refills the option from the widget, palette included, so the colour has to be put in
        // after this call and for each tab anew.
        initStyleOption(&option, i);
        const QColor colour = signal_tab_qcolor(m_colours[i]); // black, and stored, when absent
        // Both roles are set because it depends on the style which of them it fills a tab with.
        for (const auto role : {QPalette::Window, QPalette::Button})
            option.palette.setBrush(QPalette::All, role, QBrush(colour, Qt::SolidPattern));
        style()->drawControl(QStyle::CE_TabBarTab, &option, &painter, this);
    }
}

// Replaces the three functions together, for all tab widgets. An empty one is legal:
// showTabBarMenu tests each function before use and falls back to exec().
void set_tab_bar_dialogs(tab_bar_dialogs_t dialogs) {
    signal_tab_dialogs() = std::move(dialogs);
}

void prepare_label_dialog(QInputDialog& dialog) {
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(QCoreApplication::translate("CustomTabWidget", "Enter a label:"));
    dialog.setTextValue({});
    // QInputDialog gives no access to its line edit, so it is looked up among the children, after
    // text mode has been set and the edit exists.
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        edit->setMaxLength(3);
        // The edit owns the validator. The pattern accepts an empty text, and since it admits
        // ASCII alone, the three-character limit is also a limit of three bytes in the stored
        // std::string.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(R"(^[\x00-\x7F]*$)"), edit));
    }
}

// Keeps a pointer to channel_configs, which must therefore outlive the widget. The tab bar is
// created without a parent because setTabBar takes ownership of it.
CustomTabWidget::CustomTabWidget(Graph_type graph_type, bool references, channel_configs_t& channel_configs,
                                 Graph1DSignalTab* parent)
    : QTabWidget(parent), m_tab_bar(new CustomTabBar), m_channel_configs(&channel_configs), m_graph_type(graph_type),
      m_references(references) {
    // Qt requires the bar to be replaced before the first tab is added.
    setTabBar(m_tab_bar);
    // With this policy a right click emits customContextMenuRequested instead of going to the
    // bar's own event handler.
    m_tab_bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tab_bar, &QWidget::customContextMenuRequested, this, &CustomTabWidget::showTabBarMenu);
}

// Works out which channel or reference the clicked tab stands for, runs the menu and one dialog,
// writes the result into the shared configuration and reports it to the enclosing MainMenuWidget.
// A cancelled menu or dialog leaves the configuration untouched.
void CustomTabWidget::showTabBarMenu(const QPoint& pos) {
    const int p = m_tab_bar->tabAt(pos);
    if (p < 0)
        return;
    // Channel numbers start at 1 and follow the tab order that select_system produces.
    int number = p + 1;
    if (m_references) {
        const auto* tab = qobject_cast<ChannelVerticalDivTab*>(widget(p));
        if (!tab)
            return;
        // The position is no help here, since any subset of the references may be on display. Page
        // ids 248 to 251 give 1 to 4.
        number = tab->tab_id() - 247;
    } else if (m_graph_type != Graph_type::time_domain && p >= count() / 2) {
        // The second half holds the CPU FFT twins, which share number, colour and label with the
        // first half. Of 8 tabs, position 5 gives 5 - 4 + 1 = 2, the same as position 1. count()
        // includes hidden tabs, so the split holds while one half is switched off.
        number = p - count() / 2 + 1;
    }
    const auto key = uint8_t(number);
    // An empty value makes get_channel_color look among the channels rather than the references.
    const std::optional<Graph_type> reference_kind =
        m_references ? std::optional<Graph_type>(m_graph_type) : std::nullopt;

    QMenu menu(this);
    QAction* change_colour = menu.addAction(tr("Change Color"));
    QAction* change_label = menu.addAction(tr("Change Label"));
    const auto& dialogs = signal_tab_dialogs();
    const QPoint global = m_tab_bar->mapToGlobal(pos);
    QAction* chosen = dialogs.menu ? dialogs.menu(menu, global) : menu.exec(global);

    bool changed = false;
    if (chosen == change_colour) {
        QColorDialog dialog(this);
        dialog.setCurrentColor(signal_tab_qcolor(get_channel_color(*m_channel_configs, key, reference_kind)));
        // An empty configuration yields the default colour, which is offered as the first custom
        // colour so that the user can return to it. Custom colours are shared by the application's
        // colour dialogs, hence the new value each time.
        QColorDialog::setCustomColor(0, signal_tab_qcolor(get_channel_color(channel_maps_t{}, key, reference_kind)));
        const bool accepted = dialogs.colour ? dialogs.colour(dialog) : dialog.exec() == QDialog::Accepted;
        if (accepted) {
            // selectedColor() is valid only once the dialog itself has been accepted. An installed
            // function may return true without that, and then the current colour counts.
            const QColor picked = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
            const rgb_color_t colour{float(picked.redF()), float(picked.greenF()), float(picked.blueF())};
            // Channels have one map for both graph kinds, so a change made in the FFT panel also
            // applies to the time domain. References have a separate map per kind.
            auto& colours = !m_references                             ? m_channel_configs->channels_color
                            : m_graph_type != Graph_type::time_domain ? m_channel_configs->refs_dsp_color
                                                                      : m_channel_configs->refs_td_color;
            colours[key] = colour;
            changed = true;
        }
    } else if (chosen == change_label) {
        QInputDialog dialog(this);
        prepare_label_dialog(dialog);
        const bool accepted = dialogs.label ? dialogs.label(dialog) : dialog.exec() == QDialog::Accepted;
        if (accepted) {
            auto& labels = !m_references                             ? m_channel_configs->channels_label
                           : m_graph_type != Graph_type::time_domain ? m_channel_configs->refs_dsp_label
                                                                     : m_channel_configs->refs_td_label;
            labels[key] = dialog.textValue().toStdString();
            changed = true;
        }
    }
    if (!changed)
        return;
    // The tab is not repainted or retitled here; that is left to the MainMenuWidget found up the
    // parent chain. It gets zero-based ids, with references starting at 248: channel 1 is 0, Ref2
    // is 249.
    for (QObject* up = parent(); up; up = up->parent())
        if (auto* menu_widget = qobject_cast<MainMenuWidget*>(up)) {
            menu_widget->on_channel_config_changed(m_references ? 248 + number - 1 : number - 1);
            return;
        }
}

// The colour map is plain data, so writing to it triggers no repaint; update() asks for one.
void set_tab_colour(CustomTabWidget* tabs, int position, rgb_color_t colour) {
    tabs->custom_tab_bar()->m_colours[position] = colour;
    tabs->custom_tab_bar()->update();
}

// With the default label "2'" and a user label "Vin" the title is "Vin'", so a twin stays
// distinguishable although both share one stored label.
std::string channel_tab_title(const std::string& default_label, const channel_maps_t& configs, uint8_t number,
                              std::optional<Graph_type> reference_kind) {
    const auto& labels = !reference_kind                              ? configs.channels_label
                         : *reference_kind == Graph_type::time_domain ? configs.refs_td_label
                                                                      : configs.refs_dsp_label;
    const auto it = labels.find(number);
    if (it == labels.end())
        return default_label;
    return default_label.find('\'') != std::string::npos ? it->second + "'" : it->second;
}

// ---------------------------------------------------------------------------------------------
// The panel

Graph1DSignalTab::Graph1DSignalTab(uint64_t window_id, Graph_type graph_type, bool sample_units,
                                   channel_configs_t& channel_configs, QWidget* parent)
    : QWidget(parent), m_graph_type(graph_type), m_window_id(window_id), m_channel_configs(channel_configs) {
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(new QLabel(tr("Horizontal"), this));

    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    m_horizontal_scale = new QComboBox(this);
    // Items carry the scale of one division, while the request carries the whole width, hence the
    // multiplication; update_graph_view divides again. Index -1 means no selection and publishes
    // nothing. The connection is made before the list is filled, so the initial choice is
    // published too.
    connect(m_horizontal_scale, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            publish_horizontal(display_scaling_operation::set_horizontal_range,
                               scale_value(m_horizontal_scale->itemData(index).toString()) *
                                   graticule_horizontal_divisions);
    });
    m_horizontal_zoom_out_button = new QPushButton(QIcon(":/res/sinefast.png"), {}, this);
    m_horizontal_zoom_in_button = new QPushButton(QIcon(":/res/sine.png"), {}, this);
    connect(m_horizontal_zoom_out_button, &QPushButton::clicked, this,
            [this] { publish_horizontal(display_scaling_operation::horizontal_zoom_out, 0); });
    connect(m_horizontal_zoom_in_button, &QPushButton::clicked, this,
            [this] { publish_horizontal(display_scaling_operation::horizontal_zoom_in, 0); });
    row->addWidget(m_horizontal_scale);
    row->addWidget(m_horizontal_zoom_out_button);
    row->addWidget(m_horizontal_zoom_in_button);
    // Other windows get no such button, and m_clock_settings_button stays null there.
    if (window_id == 0) {
        m_clock_settings_button = new CustomButton("...", this);
        connect(m_clock_settings_button, &QPushButton::clicked, this, [this] {
            hub::publish<notification_t::main_menu_signal>(main_menu_signal_t{5, 0, false}, 0, m_window_id);
        });
        row->addWidget(m_clock_settings_button);
    }
    layout->addLayout(row);

    layout->addWidget(new QLabel(tr("Vertical"), this));
    m_channel_tabs = new CustomTabWidget(graph_type, false, channel_configs, this);
    m_reference_tabs = new CustomTabWidget(graph_type, true, channel_configs, this);
    layout->addWidget(m_channel_tabs);
    layout->addWidget(m_reference_tabs);
    m_reference_tabs->hide();

    // The four reference pages exist for the panel's whole life and are merely moved in and out of
    // the tabs by update_references. Their ids run from 248 to 251, while colours and labels are
    // stored under 1 to 4.
    for (int r = 1; r <= 4; ++r) {
        channel_identity_t reference;
        reference.is_channel = false;
        m_reference_list.push_back(new ChannelVerticalDivTab(
            window_id, graph_type, "Ref" + std::to_string(r), uint8_t(247 + r),
            get_channel_color(channel_configs, uint8_t(r), graph_type), reference, m_reference_tabs));
    }

    // Fills the empty scale list and so publishes a first range during construction. The
    // subscriptions come afterwards, when the widgets their handlers use exist.
    on_horizontal_units_changed(sample_units);

    hub::subscribe<notification_t::horizontal_units_changed>(this, &Graph1DSignalTab::on_horizontal_units_changed, 0,
                                                             window_id);
    hub::subscribe<notification_t::config_channel_disabled>(this, &Graph1DSignalTab::on_config_channel_disabled, 0,
                                                            window_id);
}

// Null in any window other than 0, so callers must check.
QPushButton* Graph1DSignalTab::clock_settings_button() const {
    return m_clock_settings_button;
}

// Appends without clearing, and reads m_sample_units, so the caller has to empty the list and
// store the unit first. The item data is the key that update_graph_view searches for.
void Graph1DSignalTab::fill_horizontal_scale() {
    const auto list = signal_tab_horizontal_list(m_graph_type, m_sample_units);
    for (const auto& item : decade_scale_items(1, list.first_exponent, list.decades, list.unit))
        m_horizontal_scale->addItem(item.text, item.data);
}

void Graph1DSignalTab::on_horizontal_units_changed(bool sample_units) {
    if (m_horizontal_scale->count() == 0) {
        m_sample_units = sample_units;
        fill_horizontal_scale(); // the first item becomes current and is published
        return;
    }
    // A repeated notice of the same unit must not reset the scale the user has chosen.
    if (sample_units == m_sample_units)
        return;
    m_sample_units = sample_units;
    {
        // Without the blocker, refilling would publish the first item before the intended default.
        // The block ends before the default is set, so that one change goes out.
        QSignalBlocker block(m_horizontal_scale);
        m_horizontal_scale->clear();
        fill_horizontal_scale();
    }
    // 1 MHz for hertz, else 1 µs, 1 Ksamples or 1 Kbins; published.
    m_horizontal_scale->setCurrentIndex(m_graph_type != Graph_type::time_domain && !sample_units ? 18 : 9);
}

// The value is the full width for set_horizontal_range and 0 for the zoom steps.
void Graph1DSignalTab::publish_horizontal(display_scaling_operation operation, double value) const {
    const update_display_scaling_t request{m_window_id, int32_t(m_graph_type), 0, int32_t(operation), value};
    hub::publish<notification_t::display_scaling_changed>(request, 0, m_window_id);
}

// The page is registered but stays hidden until select_system is called for its system. In the FFT
// panel a board's on-board outputs must be added first and then equally many CPU twins in the same
// order, because select_system splits the list in the middle.
void Graph1DSignalTab::add_channel_tab(channel_tab_key_t key, std::string label, rgb_color_t colour, uint8_t tab_id) {
    auto* tab = new ChannelVerticalDivTab(m_window_id, m_graph_type, std::move(label), tab_id, colour,
                                          {key.system_id, key.board_id, key.channel_number, true}, m_channel_tabs);
    m_channel_registry[key.system_id][key.board_id].push_back(tab);
    tab->hide();
}

// Deleting a page that is on display also takes its tab out of the tab widget. The registry entry
// goes afterwards, so no pointer to a deleted page remains in it. An unknown system is ignored.
void Graph1DSignalTab::remove_system(uint32_t system_id) {
    const auto system = m_channel_registry.find(system_id);
    if (system == m_channel_registry.end())
        return;
    for (auto& [board, tabs] : system->second)
        for (ChannelVerticalDivTab* tab : tabs)
            delete tab;
    m_channel_registry.erase(system);
}

// Returns a copy and looks up with find, so that asking for an unknown board does not create an
// entry.
std::vector<ChannelVerticalDivTab*> Graph1DSignalTab::board_tabs(uint32_t system_id, uint32_t board_id) const {
    const auto system = m_channel_registry.find(system_id);
    if (system == m_channel_registry.end())
        return {};
    const auto board = system->second.find(board_id);
    return board == system->second.end() ? std::vector<ChannelVerticalDivTab*>{} : board->second;
}

// Rebuilds the channel tabs from the registry. The old pages are detached and hidden but not
// deleted, so switching back to their system shows them again. A system without pages leaves the
// tabs empty.
void Graph1DSignalTab::select_system(uint32_t system_id) {
    while (m_channel_tabs->count() > 0) {
        QWidget* tab = m_channel_tabs->widget(0);
        m_channel_tabs->removeTab(0);
        tab->hide();
    }
    const auto& boards = m_channel_registry[system_id];
    // Every tab is numbered by its place in the system's walk over its boards, so that boards
    // with different numbers of outputs follow each other without gaps or overlaps.
    auto add = [this](ChannelVerticalDivTab* tab, uint8_t number) {
        const std::string title = channel_tab_title(tab->label(), m_channel_configs, number, std::nullopt);
        const int position = m_channel_tabs->addTab(tab, QString::fromStdString(title));
        // Set for each added tab, because the bar still holds the previous system's colours under
        // the same positions.
        set_tab_colour(m_channel_tabs, position, get_channel_color(m_channel_configs, number, std::nullopt));
    };
    if (m_graph_type == Graph_type::time_domain) {
        // Boards come in ascending id. With two pages on the first board and four on the second,
        // the numbers are 1, 2 and then 3 to 6.
        int number = 0;
        for (const auto& [board, tabs] : boards)
            for (ChannelVerticalDivTab* tab : tabs)
                add(tab, uint8_t(++number));
        return;
    }
    // The on-board FFT outputs of all boards, then their CPU FFT twins under the same numbers.
    for (const bool cpu : {false, true}) {
        // Starts again for the second pass so that twins get equal numbers. Boards with 4 and 2
        // pages give numbers 1, 2, 3 at positions 0 to 2 and again at 3 to 5. showTabBarMenu,
        // set_fft_kind and update_output_visibility rely on this split at count() / 2.
        int number = 0;
        for (const auto& [board, tabs] : boards) {
            const size_t half = tabs.size() / 2;
            for (size_t i = 0; i < half; ++i)
                add(tabs[cpu ? half + i : i], uint8_t(++number));
        }
    }
}

void Graph1DSignalTab::on_config_channel_disabled(const disable_channel_t& notice) {
    int64_t index = 0;
    try {
        index = qvx::channel_index(notice.channel);
    } catch (const std::exception&) {
        return; // not a channel
    }
    const auto tabs = board_tabs(notice.system_id, notice.board_id);
    if (tabs.empty())
        return;
    // Every page of that channel of the board: both outputs of a two-output board, and in the
    // FFT panel the CPU FFT twins as well.
    uint32_t first = tabs.front()->identity().channel_number;
    for (const ChannelVerticalDivTab* tab : tabs)
        first = std::min(first, tab->identity().channel_number);
    // Added in 64 bits so that the sum cannot wrap round to a low channel number.
    const uint64_t wanted = uint64_t(first) + uint64_t(index);
    for (ChannelVerticalDivTab* tab : tabs)
        if (tab->identity().channel_number == wanted && tab->disable_box())
            tab->disable_box()->setChecked(notice.disabled);
}

// Shows a view coming from the graph. The stored copy is set first because the vertical pages are
// matched against it below.
void Graph1DSignalTab::update_graph_view(const graph_view_t& view) {
    m_graph_view = view;
    {
        // The view holds the full width, so it is divided back to one division. A width that
        // matches no item gives -1, which clears the selection.
        const int item =
            m_horizontal_scale->findData(scale_key(view.horizontal_scaling / graticule_horizontal_divisions),
                                         Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Without this the change would go out as a new scaling request, answering the view just
        // received.
        QSignalBlocker block(m_horizontal_scale);
        m_horizontal_scale->setCurrentIndex(item);
    }
    auto follow = [this](ChannelVerticalDivTab* tab) {
        const auto entry = m_graph_view.vertical.find(tab->tab_id());
        // A page whose id is missing from the view is given the key of scale 0.
        const double span = entry == m_graph_view.vertical.end() ? 0.0 : entry->second.scaling;
        tab->select_scale(scale_key(span / graticule_vertical_divisions).toStdString());
    };
    for (int i = 0; i < m_channel_tabs->count(); ++i)
        if (auto* tab = qobject_cast<ChannelVerticalDivTab*>(m_channel_tabs->widget(i)))
            follow(tab);
    // Hidden references are updated as well, so they have the right scale when shown later. Of the
    // channel pages, just those in the tabs follow.
    for (ChannelVerticalDivTab* tab : m_reference_list)
        follow(tab);
}

// Changes the heading inside the page, not the tab's text. It works on the tabs present at the
// time, so it has to come after select_system.
void Graph1DSignalTab::set_fft_kind(const std::string& kind) {
    const int half = m_channel_tabs->count() / 2;
    for (int i = 0; i < half; ++i)
        if (auto* tab = qobject_cast<ChannelVerticalDivTab*>(m_channel_tabs->widget(i)))
            tab->title()->setText(QCoreApplication::translate("QWidget", "Ch ") + QString::fromStdString(tab->label()) +
                                  " - " + QString::fromStdString(kind));
}

// Rebuilds the reference tabs in number order; a reference missing from the map counts as not
// shown. With Ref2 and Ref4 shown they take positions 0 and 1, which is why later changes go
// through reference_position.
void Graph1DSignalTab::update_references(const std::map<uint8_t, bool>& shown) {
    while (m_reference_tabs->count() > 0) {
        QWidget* tab = m_reference_tabs->widget(0);
        m_reference_tabs->removeTab(0);
        tab->hide();
    }
    bool any = false;
    for (int r = 1; r <= 4; ++r) {
        ChannelVerticalDivTab* tab = m_reference_list[size_t(r - 1)];
        const auto it = shown.find(uint8_t(r));
        if (it == shown.end() || !it->second) {
            // The page remains a child of the tab widget without being one of its tabs, and would
            // otherwise appear on top of it.
            tab->hide();
            continue;
        }
        const std::string title = channel_tab_title(tab->label(), m_channel_configs, uint8_t(r), m_graph_type);
        const int position = m_reference_tabs->addTab(tab, QString::fromStdString(title));
        set_tab_colour(m_reference_tabs, position, get_channel_color(m_channel_configs, uint8_t(r), m_graph_type));
        any = true;
    }
    m_reference_tabs->setVisible(any);
}

void Graph1DSignalTab::update_output_visibility(const Display_configuration& display) {
    if (m_graph_type == Graph_type::time_domain)
        return;
    // Hiding the current tab makes Qt move to another one, so the index is remembered and restored
    // if that tab is still visible at the end.
    const int current = m_channel_tabs->currentIndex();
    const int count = m_channel_tabs->count();
    for (int i = 0; i < count; ++i)
        m_channel_tabs->setTabVisible(i, i < count / 2 ? display.dsp1d.show_dsp_output
                                                       : display.dsp1d.show_cpu_dsp_output);
    if (current >= 0 && m_channel_tabs->isTabVisible(current))
        m_channel_tabs->setCurrentIndex(current);
}

void Graph1DSignalTab::set_channel_tab_title(int position, const std::string& title) {
    m_channel_tabs->setTabText(position, QString::fromStdString(title));
}

// Takes a zero-based reference: 2 looks for page id 250, which is Ref3.
int Graph1DSignalTab::reference_position(int reference) const {
    for (int i = 0; i < m_reference_tabs->count(); ++i)
        if (auto* tab = qobject_cast<ChannelVerticalDivTab*>(m_reference_tabs->widget(i)))
            if (tab->tab_id() == 248 + reference)
                return i;
    return -1;
}

// A reference that is not on display needs nothing, since update_references reads its colour
// afresh when it is shown.
void Graph1DSignalTab::refresh_reference_colour(int reference) {
    const int position = reference_position(reference);
    if (position >= 0)
        set_tab_colour(m_reference_tabs, position,
                       get_channel_color(m_channel_configs, uint8_t(reference + 1), m_graph_type));
}

void Graph1DSignalTab::refresh_reference_title(int reference) {
    const int position = reference_position(reference);
    if (position < 0)
        return;
    const auto& labels =
        m_graph_type == Graph_type::time_domain ? m_channel_configs.refs_td_label : m_channel_configs.refs_dsp_label;
    // Without a stored label the tab keeps its text. The label is used as it is, because the
    // default names "Ref1" to "Ref4" have no apostrophe to carry over.
    if (const auto it = labels.find(uint8_t(reference + 1)); it != labels.end())
        m_reference_tabs->setTabText(position, QString::fromStdString(it->second));
}

#include "moc_graph_1d_signal_tab.cpp"
