// The NPT footer viewer: its form, the stepping through the footers of a frame and the CSV export.
#include "display_manager/npt_footer_widget.h"

#include "model/number_format.h"
#include "platform/os/atomic_file.h"
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QCommonStyle>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {
namespace npt_footer_view {

// Looks the text up under the context "nptfooterwidget". Translations are filed by context and
// source text, so changing either one loses the translation and the source text is shown instead.
QString translated(const char* text) {
    return QCoreApplication::translate("nptfooterwidget", text);
}

// Starts at "-", the same text clear_previous() and clear_current() put back when there is no
// footer. Read-only rather than disabled, so a value can still be selected and copied.
QLineEdit* value_field(QWidget* parent) {
    auto* field = new QLineEdit(QStringLiteral("-"), parent);
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignCenter);
    return field;
}

// The box counts records from 1 and keeps 0 for no record: Qt shows the special text "-" in place
// of the minimum, so this works only while the minimum is 0.
QSpinBox* index_box(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    box->setRange(0, 100000);
    box->setSpecialValueText(QStringLiteral("-"));
    box->setAlignment(Qt::AlignCenter);
    return box;
}

QLabel* row_label(QWidget* parent, const char* text) {
    auto* label = new QLabel(translated(text), parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The previous-record column reads as inactive: light gray base, dark gray text, in every group.
void grey_out(QWidget* widget) {
    QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::lightGray);
        palette.setColor(group, QPalette::Text, Qt::darkGray);
    }
    widget->setPalette(palette);
}

QPushButton* flat_button(QWidget* parent, const char* name, QStyle::StandardPixmap icon, QSize size) {
    // Created at the first call, when the application already runs, and shared by the buttons
    // after that. The icons come from this style and not from the application's, so they do not
    // change with the desktop theme.
    static QCommonStyle style;
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setFixedSize(size);
    button->setIcon(style.standardIcon(icon));
    return button;
}

} // namespace npt_footer_view
} // namespace

// Builds a grid of four columns: the previous record in column 0, the row labels across columns 1
// and 2, the current record in column 3. The widgets end up as children of the dialog, which
// deletes them; the pointers kept in the form only refer to them.
void Ui_nptfooterwidget::setupUi(QDialog* dialog) {
    using namespace npt_footer_view;
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("Npt_footer_hud_section");
    dialog->resize(265, 50);
    auto* grid = new QGridLayout(dialog);
    // Holds the dialog at its layout's size hint, so the user cannot resize it and it follows its
    // contents.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    grid->addWidget(new QLabel(translated("Previous"), dialog), 0, 0, Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSizeConstraint(QLayout::SetFixedSize);
    prevRecordButton = flat_button(dialog, "prevRecordButton", QStyle::SP_ArrowBack, QSize(21, 20));
    nextRecordButton = flat_button(dialog, "nextRecordButton", QStyle::SP_ArrowForward, QSize(21, 20));
    buttons->addWidget(prevRecordButton);
    buttons->addWidget(new QLabel(translated("Footer"), dialog));
    buttons->addItem(new QSpacerItem(2, 2));
    buttons->addWidget(nextRecordButton);
    grid->addLayout(buttons, 0, 3);
    grid->addItem(new QSpacerItem(5, 10), 1, 0);

    prevRecordIndexSpinBox = index_box(dialog, "prevRecordIndexSpinBox");
    // Only display() and clear_previous() set this box; the user picks a record in the other one.
    prevRecordIndexSpinBox->setReadOnly(true);
    recordIndexSpinBox = index_box(dialog, "recordIndexSpinBox");
    grid->addWidget(prevRecordIndexSpinBox, 2, 0);
    grid->addWidget(row_label(dialog, "Record index"), 2, 1, 1, 2, Qt::AlignCenter);
    grid->addWidget(recordIndexSpinBox, 2, 3);
    grid->addItem(new QSpacerItem(5, 10), 3, 0);

    // The fields of both columns must exist before the rows below are laid out, since row() only
    // places them.
    for (column_t* column : {&previous, &current}) {
        column->record_number = value_field(dialog);
        column->timestamp_clocks = value_field(dialog);
        column->timestamp_seconds = value_field(dialog);
        column->frame_count = value_field(dialog);
        column->aux_in_state = value_field(dialog);
        column->analog_value = value_field(dialog);
    }
    // One member pointer picks the same field in both columns, so the two values of a row cannot
    // get out of step. The label is handed back because on_saveButton_clicked() reads the label
    // texts as column titles.
    const auto row = [&](int r, QLabel*& label, const char* text, QLineEdit* column_t::*field) {
        label = row_label(dialog, text);
        grid->addWidget(previous.*field, r, 0);
        grid->addWidget(label, r, 1, 1, 2, Qt::AlignCenter);
        grid->addWidget(current.*field, r, 3);
    };
    row(4, recordNumberLabel, "Record number", &column_t::record_number);
    row(5, timestampClocksLabel, "Timestamp (clocks)", &column_t::timestamp_clocks);
    // The CSV has no column in seconds, so this label is not kept in the form.
    QLabel* seconds_label = nullptr;
    row(6, seconds_label, "Timestamp (seconds)", &column_t::timestamp_seconds);
    grid->addWidget(new QLabel(QString::fromUtf8("          \u0394t ="), dialog), 7, 1);
    timeDifference = new QLabel(QStringLiteral("-"), dialog);
    // The dialog follows its size hint, so without a fixed width it would change size with the
    // text of each new difference.
    timeDifference->setFixedWidth(55);
    grid->addWidget(timeDifference, 7, 2);
    row(8, frameCountLabel, "Frame count", &column_t::frame_count);
    row(9, auxInStateLabel, "Aux In state", &column_t::aux_in_state);
    row(10, analogValueLabel, "Analog value", &column_t::analog_value);
    grid->addWidget(new QLabel(dialog), 11, 0);

    auto* save_row = new QHBoxLayout;
    saveButton = flat_button(dialog, "saveButton", QStyle::SP_DialogSaveButton, QSize(27, 32));
    saveButton->setIconSize(QSize(27, 32));
    save_row->addWidget(saveButton);
    save_row->addWidget(new QLabel(translated("Save all footers of current buffer"), dialog));
    grid->addLayout(save_row, 12, 0, 1, 4);

    grey_out(prevRecordIndexSpinBox);
    for (QLineEdit* field : {previous.record_number, previous.timestamp_clocks, previous.timestamp_seconds,
                             previous.frame_count, previous.aux_in_state, previous.analog_value})
        grey_out(field);
    dialog->setWindowTitle(translated("NPT Footers"));
}

// Picks the power of a thousand that leaves a number from 1 up to 1000, then adds the prefix for
// it. For example 0.00125 gets exponent -3 and is written as 1.25 with the prefix of -3. Zero and
// anything below 1e-9 use -12, anything from 1e6 up uses 6.
std::string format_seconds(double seconds) {
    int exponent = 6;
    if (seconds < 1e-9)
        exponent = -12;
    else if (seconds < 1e-6)
        exponent = -9;
    else if (seconds < 1e-3)
        exponent = -6;
    else if (seconds < 1)
        exponent = -3;
    else if (seconds < 1000)
        exponent = 0;
    else if (seconds < 1e6)
        exponent = 3;
    std::ostringstream out;
    // Three significant digits, not three decimals: 12.3456 is written as 12.3.
    out.precision(3);
    out << seconds * std::pow(10.0, -exponent) << ' ' << si_prefix(exponent) << 's';
    return out.str();
}

// Writes a header and one line per footer, in whichever footer type the variant holds; the analog
// column exists only for qvx_footer_type_1. An empty list gives an empty string, without even the
// header.
std::string npt_footer_csv(const npt_footers_t& footers, const std::string& timestamp_title,
                           const std::string& record_title, const std::string& frame_title,
                           const std::string& aux_title, const std::string& analog_title) {
    return std::visit(
        [&](const auto& list) {
            using footer_t = typename std::decay_t<decltype(list)>::value_type;
            constexpr bool analog = std::is_same_v<footer_t, qvx_footer_type_1>;
            std::string text;
            if (list.empty())
                return text;
            text = fmt::format("{},{},{},{}", timestamp_title, record_title, frame_title, aux_title);
            if (analog)
                text += "," + analog_title;
            // The header ends with a comma and a line break, and the space after it opens the
            // first data row. The rows below end with a comma and a space, so a footer with
            // timestamp 1000, record 3, frame 7 and Aux In set gives "1000,3,7,1, ". A reader of
            // the file has to accept the empty last column.
            text += ",\n ";
            for (const auto& f : list) {
                text += fmt::format("{},{},{},{}", f.trigger_timestamp, f.record_number, f.frame_count,
                                    f.aux_in_state ? 1 : 0);
                // Decided at compile time, so that footer types without analog_value compile too.
                // The value is printed as signed 16 bits: 65535 becomes -1.
                if constexpr (analog)
                    text += fmt::format(",{}", int16_t(f.analog_value));
                text += ", \n";
            }
            text += '\n';
            return text;
        },
        footers);
}

// The footers start as an empty list, so display() has something to visit before the first frame
// arrives. The form has to be set up before the connections, which use its widgets.
NptFooterWidget::NptFooterWidget(QWidget* parent)
    : QDialog(parent), form(std::make_unique<Ui_nptfooterwidget>()), npt_footer(std::vector<qvx_footer_type_0>{}) {
    register_footer_metatypes();
    form->setupUi(this);
    connect(form->prevRecordButton, &QPushButton::clicked, this, &NptFooterWidget::on_prevRecordButton_clicked);
    connect(form->nextRecordButton, &QPushButton::clicked, this, &NptFooterWidget::on_nextRecordButton_clicked);
    connect(form->recordIndexSpinBox, &QSpinBox::valueChanged, this,
            &NptFooterWidget::on_recordIndexSpinBox_valueChanged);
    connect(form->saveButton, &QPushButton::clicked, this, &NptFooterWidget::on_saveButton_clicked);
    setFont(QApplication::font());
    // Kept in a member, so another chooser can be put in its place. An empty name means the user
    // cancelled, and on_saveButton_clicked() relies on that.
    choose_save_file = [](QWidget* owner, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getSaveFileName(owner, caption, folder, filter);
    };
    clear_previous();
}

NptFooterWidget::~NptFooterWidget() = default;

void NptFooterWidget::onNptFooterDisabled() {
    // Every frame without footers comes here: a widget that shows none already is left alone
    // (setting a field's text again lays it out and announces it anew).
    if (m_shows_no_footer)
        return;
    {
        // Going back to 0 is not a choice of a record, so it must not reach the box's slot.
        const QSignalBlocker blocker(form->recordIndexSpinBox);
        // The minimum may have been raised to 1 by a display; 0 shows "-" again.
        form->recordIndexSpinBox->setMinimum(0);
        // display() blanks this text; without putting it back the box would read "0". The minimum
        // has to be lowered before the value is set, or 0 would be clamped to 1.
        form->recordIndexSpinBox->setSpecialValueText(QStringLiteral("-"));
        form->recordIndexSpinBox->setValue(0);
        form->recordIndexSpinBox->setSuffix(QString());
    }
    clear_current();
    clear_previous();
    // record_idx is left alone, so the next frame with footers opens at the same record, or at its
    // last one if it holds fewer.
    npt_footer = std::vector<qvx_footer_type_0>{};
    m_shows_no_footer = true;
}

// A hidden widget only keeps the newest footers; showEvent() draws them when it is shown.
void NptFooterWidget::onUpdateNptFooter_Widget(npt_footers_t footers) {
    m_shows_no_footer = false;
    npt_footer = std::move(footers);
    if (isVisible())
        display();
}

// The index counts from 0 here, while the recordIdxChanged signal counts from 1. The blocker has
// to last through display(), which moves the box: otherwise the change would be announced back to
// whoever sent it.
void NptFooterWidget::onRecordIdxChanged(uint32_t index) {
    const QSignalBlocker blocker(form->recordIndexSpinBox);
    record_idx = index;
    display();
}

// A box at 0 means no footers are shown. The check of record_idx keeps the unsigned index from
// wrapping below 0.
void NptFooterWidget::on_prevRecordButton_clicked() {
    if (form->recordIndexSpinBox->value() <= 0 || record_idx == 0)
        return;
    --record_idx;
    emit recordIdxChanged(record_idx + 1);
    display();
}

void NptFooterWidget::on_nextRecordButton_clicked() {
    // Added in 64 bits, so the largest index cannot wrap to 0 and pass the test. With 10 records
    // the step stops at index 9, as 9 + 1 reaches the count.
    if (form->recordIndexSpinBox->value() <= 0 || uint64_t(record_idx) + 1 >= record_count)
        return;
    ++record_idx;
    emit recordIdxChanged(record_idx + 1);
    display();
}

void NptFooterWidget::on_recordIndexSpinBox_valueChanged(int value) {
    // The box can be moved while it shows "-", so the widget may no longer be in its reset state;
    // the next onNptFooterDisabled() must then do its work again.
    m_shows_no_footer = false;
    // The special value "-" (0) is no record: nothing to announce.
    if (value <= 0)
        return;
    // Box and signal count from 1, the index from 0: a 7 in the box selects index 6 and announces
    // 7.
    record_idx = uint32_t(value - 1);
    emit recordIdxChanged(uint32_t(value));
    display();
}

void NptFooterWidget::on_saveButton_clicked() {
    using npt_footer_view::translated;
    auto report = [this](ui::message_kind kind, const QString& text) { ui::message(this, kind, QString(), text); };
    if (form->recordIndexSpinBox->value() <= 0) {
        report(ui::message_kind::warning, translated("No footers to save.") + QStringLiteral("  "));
        return;
    }
    const QString name =
        choose_save_file(this, translated("Save footers to file"), QStringLiteral("."), QStringLiteral("CSV (*.csv)"));
    // Written whole to a temporary file and renamed onto the name itself: a failed write leaves any
    // earlier file as it was, and a link at the name is never written through. Line ends are LF on
    // every platform.
    bool saved = !name.isEmpty();
    // The footers are read after the chooser returns, so a frame that arrived while it was open is
    // the one saved. The titles are the labels on screen and therefore follow the translation.
    if (saved) {
        const std::string text =
            npt_footer_csv(npt_footer, form->timestampClocksLabel->text().toStdString(),
                           form->recordNumberLabel->text().toStdString(), form->frameCountLabel->text().toStdString(),
                           form->auxInStateLabel->text().toStdString(), form->analogValueLabel->text().toStdString());
        saved = os::replace_file(name.toStdString(), text).written;
    }
    // A cancelled choice and a failed write end in the same message.
    if (!saved) {
        report(ui::message_kind::information, translated("Footers not saved.") + QStringLiteral("  "));
        return;
    }
    report(ui::message_kind::information, translated("Footers saved to file: ") + name);
}

void NptFooterWidget::showEvent(QShowEvent* event) {
    display();
    QDialog::showEvent(event);
}

// Fills one column, previous or current, from a footer. The seconds are the clocks divided by
// sample_rate: 2000000 clocks at 20000000 per second read 0.100000.
template <class Footer>
void NptFooterWidget::show_footer(const Footer& footer, const Ui_nptfooterwidget::column_t& column) {
    column.record_number->setText(QString::number(footer.record_number));
    column.timestamp_clocks->setText(QString::number(footer.trigger_timestamp));
    // In double precision: single precision loses clocks above 2^24 (under a second at 20 MHz).
    column.timestamp_seconds->setText(QString::asprintf("%f", double(footer.trigger_timestamp) / double(sample_rate)));
    column.frame_count->setText(QString::number(footer.frame_count));
    column.aux_in_state->setText(footer.aux_in_state ? QStringLiteral("1") : QStringLiteral("0"));
    if constexpr (std::is_same_v<Footer, qvx_footer_type_1>)
        column.analog_value->setText(QString::number(int16_t(footer.analog_value)));
}

// Shows record record_idx of the kept footers and, beside it, the record before it with the time
// between the two. The new data, the buttons, the box and the show event all come through here, so
// the limits on record_idx are applied in this one place.
void NptFooterWidget::display() {
    m_shows_no_footer = false;
    // Moving the box below emits signals, and a receiver may replace npt_footer meanwhile. The
    // copy keeps the visited list and the references into it alive.
    const npt_footers_t copy = npt_footer;
    std::visit(
        [this](const auto& list) {
            // The fields stay as they are; putting them back to "-" is the work of
            // onNptFooterDisabled().
            if (list.empty())
                return;
            // The list is not empty here, so the count is at least 1 and the subtraction below
            // cannot wrap.
            record_count = uint32_t(std::min<size_t>(list.size(), UINT32_MAX));
            // A shorter list than the last one: the last record it holds, never one past its end.
            record_idx = std::min(record_idx, record_count - 1);
            const QString suffix = QStringLiteral("/%1").arg(record_count);
            QSpinBox* box = form->recordIndexSpinBox;
            {
                // The range alone may move the value (0 to 1 at the first list); only the record
                // set below is announced.
                const QSignalBlocker blocker(box);
                // "-" stands for no record; record 1 at the minimum must read "1/N".
                box->setSpecialValueText(QString());
                box->setSuffix(suffix);
                box->setRange(1, int(std::min<uint32_t>(record_count, INT32_MAX)));
            }
            // A changed value runs on_recordIndexSpinBox_valueChanged(), which announces the
            // record and calls display() again. That inner call finds the box already at the
            // value, so no further signal follows and the nesting ends there.
            box->setValue(int(std::min<uint64_t>(uint64_t(record_idx) + 1, INT32_MAX)));
            const auto& current = list[record_idx];
            show_footer(current, form->current);
            // The first record has no predecessor, so the left column and the time difference go
            // back to "-".
            if (record_idx == 0) {
                clear_previous();
                return;
            }
            const auto& previous = list[record_idx - 1];
            form->prevRecordIndexSpinBox->setSuffix(suffix);
            // The previous record's number counted from 1 equals the current index counted from 0:
            // at index 4 the boxes read 5 and 4.
            form->prevRecordIndexSpinBox->setValue(int(std::min<uint32_t>(record_idx, INT32_MAX)));
            show_footer(previous, form->previous);
            // Relies on the timestamps growing through the list. For example 1500 - 500 is 1000
            // clocks, which at 20 MHz is 0.00005 s and is written as 50 with the prefix of -6.
            const uint64_t clocks = current.trigger_timestamp - previous.trigger_timestamp;
            form->timeDifference->setText(QString::fromStdString(format_seconds(double(clocks) / double(sample_rate))));
        },
        copy);
}

// This box keeps its minimum of 0, so the value 0 reads "-", and Qt leaves out the suffix while
// the special text is shown.
void NptFooterWidget::clear_previous() {
    form->prevRecordIndexSpinBox->setValue(0);
    const auto& c = form->previous;
    for (QLineEdit* field :
         {c.record_number, c.timestamp_clocks, c.timestamp_seconds, c.frame_count, c.aux_in_state, c.analog_value})
        field->setText(QStringLiteral("-"));
    form->timeDifference->setText(QStringLiteral("-"));
}

// Leaves the record index box alone: its caller resets that one with the signals blocked.
void NptFooterWidget::clear_current() {
    const auto& c = form->current;
    for (QLineEdit* field :
         {c.record_number, c.timestamp_clocks, c.timestamp_seconds, c.frame_count, c.aux_in_state, c.analog_value})
        field->setText(QStringLiteral("-"));
}

#include "moc_npt_footer_widget.cpp"
