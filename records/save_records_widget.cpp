// The save dialog.
#include "records/save_records_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include "model/frame.h"
#include "platform/ui/dialogs.h"
#include "records/record_common.h"

namespace {

// Lets the user choose how one frame is saved and passes the request to a worker on another
// thread. onSaveRecords keeps the frame and fits the form to it, apply_format_rule enables what
// the chosen format can use, and selection reads the form back when Save is clicked. The request
// and the frame then travel to m_manager through the queued saveRecords signal, while
// save_frame_binary sends a request without the form. Progress, failure and completion come back
// as queued signals; a failure waits in m_failure until the completion signal arrives.
constexpr int largest_bound = 100000;

QSpinBox* bound_box(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(1, largest_bound);
    return box;
}

// The raw sample count the sample range is offered for: that of the lowest enabled channel's
// time-domain record, or, in a frame without one (processed outputs only), the largest of the
// layout's outputs.
int offered_samples(const Buffer& buffer) {
    // The selector match can fail even with channels enabled, and then the largest output is used.
    // With no outputs at all the result is 0, which the caller raises to 1.
    const auto channels = buffer.enabled_channels();
    const data_layout_t& layout = buffer.data_layout();
    if (!channels.empty()) {
        const output_selector_t lowest = raw_output_t{channels.begin()->first};
        for (const auto& output : layout.outputs)
            if (output.selector == lowest)
                return output.raw_samples;
    }
    int largest = 0;
    for (const auto& output : layout.outputs)
        largest = std::max(largest, output.raw_samples);
    return largest;
}

// A buffer a running acquisition may post to its board again (board DMA or GPU memory) is
// copied, so that what is saved is the frame the user saw; buffers of record files and copies
// are shared as they are.
std::vector<std::shared_ptr<Buffer>> frame_to_keep(const std::vector<std::shared_ptr<Buffer>>& frame) {
    std::vector<std::shared_ptr<Buffer>> kept;
    kept.reserve(frame.size());
    for (const auto& buffer : frame) {
        // The mapped_file test comes first: a buffer backed by a file is shared whatever its dma
        // fields say. Entries must not be null, as each one is dereferenced here.
        const bool reposted =
            !buffer->mapped_file && (buffer->dma.board_handle != nullptr || buffer->dma.type == buffer_type_t::gpu);
        if (!reposted) {
            kept.push_back(buffer);
            continue;
        }
        // Copying happens in place, so the kept frame has the same buffer order as the given one.
        // An exception from here reaches onSaveRecords, which reports it.
        kept.push_back(Buffer::from_bytes(buffer->data(), buffer_data_bytes(*buffer), buffer->config,
                                          buffer->data_layout(), buffer->board, buffer->boards_in_system));
    }
    return kept;
}

} // namespace

Save_records_widget::Save_records_widget(QWidget* parent) : QWidget(parent) {
    // The queued connections below carry these types between threads as metatypes, so they are
    // registered before any signal can be sent.
    register_save_metatypes();
    register_buffer_metatypes();
    choose_directory = [](QWidget* owner, const QString& title) {
        return QFileDialog::getExistingDirectory(owner, title, QDir::currentPath(), QFileDialog::ShowDirsOnly);
    };
    // The connections that follow use the pointers in m_form, so the form has to exist first.
    build_form();

    // Changing a record bound selects "Range" by itself. QRadioButton::click does nothing on a
    // disabled button, so with json chosen, where the row is disabled, "All" stays selected.
    connect(m_form.rangeFromSpinBox, &QSpinBox::valueChanged, m_form.rangeRecordsRadioButton, &QRadioButton::click);
    connect(m_form.rangeToSpinBox, &QSpinBox::valueChanged, m_form.rangeRecordsRadioButton, &QRadioButton::click);
    // Each bound limits the other, which keeps from <= to: with from at 3, "to" cannot be set
    // below 3, and with "to" at 10, from cannot go above 10.
    connect(m_form.rangeToSpinBox, &QSpinBox::valueChanged, m_form.rangeFromSpinBox, &QSpinBox::setMaximum);
    connect(m_form.rangeFromSpinBox, &QSpinBox::valueChanged, m_form.rangeToSpinBox, &QSpinBox::setMinimum);
    // Unlike click on the records row, setChecked also works on a disabled button. Code that sets
    // these bounds must therefore select "All samples" again afterwards, as onSaveRecords does.
    connect(m_form.samplesToSpinBox, &QSpinBox::valueChanged, this, [this](int value) {
        m_form.samplesFromSpinBox->setMaximum(value);
        m_form.rangeSamplesRadioButton->setChecked(true);
    });
    connect(m_form.samplesFromSpinBox, &QSpinBox::valueChanged, this, [this](int value) {
        m_form.samplesToSpinBox->setMinimum(value);
        m_form.rangeSamplesRadioButton->setChecked(true);
    });
    connect(m_form.formatComboBox, &QComboBox::currentIndexChanged, this, [this] { apply_format_rule(); });
    // build_form chose the first format before this connection existed, so the rule is applied
    // once by hand.
    apply_format_rule();

    // An object with a parent cannot be moved to another thread, so m_manager is built without
    // one. From here on its slots run on m_thread and must be reached through queued calls, never
    // directly.
    m_manager.moveToThread(&m_thread);
    connect(this, &Save_records_widget::saveRecords, &m_manager, &Save_records_manager::onSaveRecords,
            Qt::QueuedConnection);
    connect(&m_manager, &Save_records_manager::saveRecordsDone, this, &Save_records_widget::onSaveRecordsDone,
            Qt::QueuedConnection);
    connect(&m_manager, &Save_records_manager::saveRecordsFailed, this, &Save_records_widget::onSaveRecordsFailed,
            Qt::QueuedConnection);
    connect(&m_manager, &Save_records_manager::saveRecordsProgress, this, &Save_records_widget::onSaveRecordsProgress,
            Qt::QueuedConnection);
    m_thread.start(QThread::InheritPriority);
}

Save_records_widget::~Save_records_widget() {
    // Every request sent before now is carried out first: its files are worth the wait. The
    // quit is queued behind them, as a plain quit would end the thread's loop before requests
    // still waiting in its queue.
    QMetaObject::invokeMethod(
        &m_manager, [thread = &m_thread] { thread->quit(); }, Qt::QueuedConnection);
    // The thread must have ended before the members are destroyed, since destroying a running
    // QThread aborts the program. The window's thread blocks here until the last save is written.
    m_thread.wait();
    disconnect(this, nullptr, &m_manager, nullptr);
    disconnect(&m_manager, nullptr, this, nullptr);
}

// Creates the widgets and connects only the three buttons; links between the input fields are made
// in the constructor. The widgets belong to this window through Qt's parent chain, so the pointers
// in m_form are never deleted by hand.
void Save_records_widget::build_form() {
    setObjectName("Save_records_widget");
    setWindowTitle(tr("Save Records"));
    resize(246, 261);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout_2");
    auto* grid = new QGridLayout();
    grid->setObjectName("gridLayout");
    outer->addLayout(grid);
    outer->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName("horizontalLayout_2");
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_form.savePushButton = new QPushButton(tr("Save"), this);
    m_form.savePushButton->setObjectName("savePushButton");
    m_form.cancelPushButton = new QPushButton(tr("Cancel"), this);
    m_form.cancelPushButton->setObjectName("cancelPushButton");
    buttons->addWidget(m_form.savePushButton);
    buttons->addWidget(m_form.cancelPushButton);
    outer->addLayout(buttons);

    grid->addWidget(new QLabel(tr("File name"), this), 0, 0);
    m_form.nameLineEdit = new QLineEdit(this);
    m_form.nameLineEdit->setObjectName("nameLineEdit");
    grid->addWidget(m_form.nameLineEdit, 0, 1);

    grid->addWidget(new QLabel(tr("Directory"), this), 1, 0);
    auto* path_row = new QHBoxLayout();
    m_form.pathLineEdit = new QLineEdit(QDir::homePath() + "/Documents/DedezuZuvo", this);
    m_form.pathLineEdit->setObjectName("pathLineEdit");
    m_form.selectPathPushButton = new QPushButton("...", this);
    m_form.selectPathPushButton->setObjectName("selectPathPushButton");
    m_form.selectPathPushButton->setMinimumWidth(20);
    m_form.selectPathPushButton->setMaximumWidth(25);
    path_row->addWidget(m_form.pathLineEdit);
    path_row->addWidget(m_form.selectPathPushButton);
    grid->addLayout(path_row, 1, 1);

    grid->addWidget(new QLabel(tr("Format"), this), 2, 0);
    m_form.formatComboBox = new QComboBox(this);
    m_form.formatComboBox->setObjectName("formatComboBox");
    // The chosen format is later found from the row's text, not its index, so these texts must
    // stay exactly as save_format_texts gives them, untranslated.
    m_form.formatComboBox->addItems(save_format_texts());
    m_form.formatComboBox->setCurrentIndex(0);
    grid->addWidget(m_form.formatComboBox, 2, 1);

    // A group of "All" above a "Range" row with two bounds.
    const auto range_group = [this](const QString& title, const QString& all_text, QRadioButton*& all,
                                    QRadioButton*& range, QSpinBox*& from, QSpinBox*& to, const char* names[4]) {
        auto* group = new QGroupBox(title, this);
        auto* rows = new QVBoxLayout(group);
        // Radio buttons exclude each other among siblings of one parent. Giving them the group as
        // parent keeps the records choice independent of the samples choice.
        all = new QRadioButton(all_text, group);
        all->setObjectName(names[0]);
        all->setChecked(true);
        rows->addWidget(all);
        auto* row = new QHBoxLayout();
        range = new QRadioButton(tr("Range"), group);
        range->setObjectName(names[1]);
        from = bound_box(group, names[2]);
        to = bound_box(group, names[3]);
        row->addWidget(range);
        row->addWidget(from);
        row->addWidget(new QLabel(tr("to"), group));
        row->addWidget(to);
        rows->addLayout(row);
        return group;
    };
    // The order matters to range_group: the "All" button, the "Range" button, the lower bound, the
    // upper bound.
    const char* record_names[4] = {"allRecordsRadioButton", "rangeRecordsRadioButton", "rangeFromSpinBox",
                                   "rangeToSpinBox"};
    grid->addWidget(range_group(tr("Records"), tr("All"), m_form.allRecordsRadioButton, m_form.rangeRecordsRadioButton,
                                m_form.rangeFromSpinBox, m_form.rangeToSpinBox, record_names),
                    3, 0, 1, 2);
    const char* sample_names[4] = {"allSamplesRadioButton", "rangeSamplesRadioButton", "samplesFromSpinBox",
                                   "samplesToSpinBox"};
    grid->addWidget(range_group(tr("Samples"), tr("All samples"), m_form.allSamplesRadioButton,
                                m_form.rangeSamplesRadioButton, m_form.samplesFromSpinBox, m_form.samplesToSpinBox,
                                sample_names),
                    4, 0, 1, 2);

    m_form.channelsGroupBox = new QGroupBox(tr("Channels"), this);
    m_form.channelsGroupBox->setObjectName("channelsGroupBox");
    // Stays empty until onSaveRecords adds one check box for each enabled channel of the frame.
    m_form.channelsLayout = new QVBoxLayout(m_form.channelsGroupBox);
    grid->addWidget(m_form.channelsGroupBox, 5, 0, 1, 2);
    m_form.separateChannelsCheckBox = new QCheckBox(tr("Separate channels into individual files"), this);
    m_form.separateChannelsCheckBox->setObjectName("separateChannelsCheckBox");
    grid->addWidget(m_form.separateChannelsCheckBox, 6, 0, 1, 2);
    m_form.metadataHeaderCheckBox = new QCheckBox(tr("Include metadata header"), this);
    m_form.metadataHeaderCheckBox->setObjectName("metadataHeaderCheckBox");
    grid->addWidget(m_form.metadataHeaderCheckBox, 7, 0, 1, 2);

    connect(m_form.selectPathPushButton, &QPushButton::clicked, this,
            &Save_records_widget::on_selectPathPushButton_clicked);
    connect(m_form.savePushButton, &QPushButton::clicked, this, &Save_records_widget::on_savePushButton_clicked);
    connect(m_form.cancelPushButton, &QPushButton::clicked, this, &Save_records_widget::on_cancelPushButton_clicked);
}

// Json takes no selection at all; txt and bin take records, samples and channels; mat adds
// separate files; csv adds separate files and the metadata header.
void Save_records_widget::apply_format_rule() {
    const Save_records_format format = save_format_from_text(m_form.formatComboBox->currentText());
    const bool json = format == Save_records_format::json;
    const bool csv = format == Save_records_format::csv_volts || format == Save_records_format::csv_samples;
    const bool mat = format == Save_records_format::mat_volts || format == Save_records_format::mat_samples;

    // selection reads the buttons whether or not they are enabled, so a range left selected would
    // still be sent with json. For other formats the user's choice of records is kept.
    if (json)
        m_form.allRecordsRadioButton->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(m_form.rangeRecordsRadioButton),
                       static_cast<QWidget*>(m_form.rangeFromSpinBox), static_cast<QWidget*>(m_form.rangeToSpinBox)})
        w->setEnabled(!json);
    // Any change of format returns to all samples, even between two formats that both accept a
    // range.
    m_form.allSamplesRadioButton->setChecked(true);
    for (QWidget* w :
         {static_cast<QWidget*>(m_form.rangeSamplesRadioButton), static_cast<QWidget*>(m_form.samplesFromSpinBox),
          static_cast<QWidget*>(m_form.samplesToSpinBox), static_cast<QWidget*>(m_form.channelsGroupBox)})
        w->setEnabled(!json);
    m_form.separateChannelsCheckBox->setEnabled(csv || mat);
    // Disabling a box does not untick it, and selection would still pass the tick on.
    if (!(csv || mat))
        m_form.separateChannelsCheckBox->setChecked(false);
    m_form.metadataHeaderCheckBox->setEnabled(csv);
    if (!csv)
        m_form.metadataHeaderCheckBox->setChecked(false);
}

// Prepares the form for a new frame and shows the window; an empty frame changes nothing.
void Save_records_widget::onSaveRecords(std::vector<std::shared_ptr<Buffer>> frame) {
    if (frame.empty())
        return;
    try {
        // If the copy throws, the assignment never happens: m_frame keeps what it held and this
        // call does not open the window.
        m_frame = frame_to_keep(frame);
    } catch (const std::exception& error) {
        // AllocationError carries no text: the copy is what did not fit.
        const QString reason = *error.what() ? QString::fromStdString(error.what()) : tr("not enough memory");
        ui::message(this, ui::message_kind::warning, tr("Save Records"),
                    tr("The records cannot be held for saving: %1").arg(reason));
        return;
    }

    int records = 1;
    try {
        // Clamping happens in 64 bits before the conversion to int, so a huge count cannot
        // overflow: 0 becomes 1 and 250000 becomes 100000.
        records = int(std::clamp<uint64_t>(Frame(m_frame).record_count(), 1, largest_bound));
    } catch (const std::exception& error) {
        // A frame the display could not number still opens; its records are saved as they lie.
        spdlog::warn("Save Records: the frame's records could not be counted: {}", error.what());
    }
    // A spin box cuts values to its range, so the maximum is raised before the value is set. Going
    // from 5..10 to a frame of 3 records, "to" drops to 3 and pulls from down to 3; from is then
    // set to 1, which frees the minimum of "to", and the result is 1..3.
    m_form.rangeToSpinBox->setMaximum(records);
    m_form.rangeFromSpinBox->setValue(1);
    // Set directly because valueChanged of "to" does not fire when "to" already holds the new
    // value.
    m_form.rangeFromSpinBox->setMaximum(records);
    m_form.rangeToSpinBox->setValue(records);

    // The first buffer stands for the whole frame: its layout gives the sample range and its
    // channels give the check boxes.
    const Buffer& first = *m_frame.front();
    const int samples = std::clamp(offered_samples(first), 1, largest_bound);
    m_form.samplesFromSpinBox->setMinimum(1);
    m_form.samplesFromSpinBox->setValue(1);
    m_form.samplesFromSpinBox->setMaximum(samples);
    m_form.samplesToSpinBox->setMaximum(samples);
    m_form.samplesToSpinBox->setValue(samples);
    // Setting the bounds above may have selected "Range" through their handlers, so this has to
    // come last.
    m_form.allSamplesRadioButton->setChecked(true);

    // Deleting a box also takes it out of its layout and group. The list is cleared at once, as
    // its pointers are now dangling.
    for (auto& [channel, box] : m_channel_boxes)
        delete box;
    m_channel_boxes.clear();
    for (const auto& [channel, configuration] : first.enabled_channels()) {
        auto* box = new QCheckBox(tr("Ch ") + QString::fromStdString(channel_to_string(uint32_t(channel))),
                                  m_form.channelsGroupBox);
        // Every new frame starts with all its channels ticked; earlier choices are not carried
        // over.
        box->setChecked(true);
        m_form.channelsLayout->addWidget(box);
        m_channel_boxes.emplace_back(uint32_t(channel), box);
    }

    // Single dots and an underscore keep the proposed name acceptable to name_refusal.
    m_form.nameLineEdit->setText(QDateTime::currentDateTime().toString("yyyy.MM.dd_hh.mm.ss"));
    show();
}

Save_selection Save_records_widget::selection() const {
    Save_selection s;
    s.format = save_format_from_text(m_form.formatComboBox->currentText());
    // With "All" selected both bounds stay unset, which differs from a range that happens to cover
    // everything.
    if (!m_form.allRecordsRadioButton->isChecked()) {
        s.first_record = m_form.rangeFromSpinBox->value();
        s.last_record = m_form.rangeToSpinBox->value();
    }
    if (!m_form.allSamplesRadioButton->isChecked()) {
        // The form counts samples from 1 but the request counts from 0, so 1..4096 is sent as
        // 0..4095. Record bounds stay 1-based.
        s.first_sample = m_form.samplesFromSpinBox->value() - 1;
        s.last_sample = m_form.samplesToSpinBox->value() - 1;
    }
    for (const auto& [channel, box] : m_channel_boxes)
        if (box->isChecked())
            s.channels.push_back(channel);
    // All boxes ticked is sent as an empty list, meaning every channel. No box ticked gives an
    // empty list too, so on_savePushButton_clicked must refuse that case before sending.
    if (s.channels.size() == m_channel_boxes.size())
        s.channels.clear();
    s.merged_channels = !m_form.separateChannelsCheckBox->isChecked();
    s.metadata_header = m_form.metadataHeaderCheckBox->isChecked();
    return s;
}

QString Save_records_widget::name_refusal(const QString& name) {
    // Without a name the files would be the hidden ".json" and ".bin" (or a bare suffix).
    if (name.trimmed().isEmpty())
        return tr("The record name must not be empty.");
    // The test for ".." applies anywhere in the name, so "a..b" is refused as well.
    if (name.contains('/') || name.contains('\\') || name.contains(".."))
        return tr("The record name must not contain '/', '\\' or '..'.");
    return {};
}

// A refused request returns before anything is sent, leaving the window open and m_frame in place
// so that the user can correct the input.
void Save_records_widget::on_savePushButton_clicked() {
    const Save_selection s = selection();
    const bool any_channel = std::any_of(m_channel_boxes.begin(), m_channel_boxes.end(),
                                         [](const auto& pair) { return pair.second->isChecked(); });
    // Json ignores the boxes, and a frame without enabled channels has none to tick, so neither is
    // held up here.
    if (s.format != Save_records_format::json && !m_channel_boxes.empty() && !any_channel) {
        ui::message(this, ui::message_kind::warning, tr("Save Records"), tr("Select at least one channel to save."));
        return;
    }
    const QString name = m_form.nameLineEdit->text();
    if (const QString refusal = name_refusal(name); !refusal.isEmpty()) {
        ui::message(this, ui::message_kind::warning, tr("Save Records"), refusal);
        return;
    }
    m_file_name = name.toStdString();
    m_directory = m_form.pathLineEdit->text().toStdString();
    emit saveRecords(m_file_name, m_directory, s, std::exchange(m_frame, {})); // the worker holds it now
    // The worker's signals are queued to this thread, so even a very short save cannot ask to hide
    // the progress dialog before this asks to show it.
    emit showProgressDialog(tr("Saving records..."), 0, false);
    hide();
}

void Save_records_widget::on_selectPathPushButton_clicked() {
    const QString chosen = choose_directory(this, tr("Save records"));
    if (!chosen.isEmpty()) // a cancelled chooser keeps the folder shown
        m_form.pathLineEdit->setText(chosen);
}

void Save_records_widget::on_cancelPushButton_clicked() {
    // Gives up this window's share of the buffers, so that a cancelled frame does not stay in
    // memory.
    m_frame.clear();
    hide();
}

// A default selection means json with everything included. The name and the frame go out as given,
// without name_refusal or frame_to_keep, so the caller answers for both. A frame already open in
// the window is not touched.
void Save_records_widget::save_frame_binary(std::vector<std::shared_ptr<Buffer>> frame, std::string file_name,
                                            std::string directory) {
    emit saveRecords(std::move(file_name), std::move(directory), Save_selection{}, std::move(frame));
    emit showProgressDialog(tr("Saving records..."), 0, false);
}

void Save_records_widget::onSaveRecordsFailed(QString message) {
    // Only stored here: the worker sends its failure before its completion, and queued signals
    // from one thread arrive in order, so onSaveRecordsDone finds the text of its own request.
    m_failure = std::move(message);
}

void Save_records_widget::onSaveRecordsProgress(int percent) {
    emit updateProgressDialog(percent, 100);
}

void Save_records_widget::onSaveRecordsDone() {
    if (m_failure.isEmpty()) {
        emit hideProgressDialog(tr("Save Records"));
        return;
    }
    // Emptied before the message is shown, so that the next request's end does not report this
    // failure again.
    const QString failure = std::exchange(m_failure, QString());
    emit hideProgressDialog(QString()); // no "Done" for a save that failed
    ui::message(this, ui::message_kind::warning, tr("Save Records"), failure);
}

#include "moc_save_records_widget.cpp"
