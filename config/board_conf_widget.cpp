/*
 * Shows what is known about a board, read-only, in three forms: a compact settings page, a
 * properties dialog, and a dialog with one tab per board of a system. Each turns a Board into text
 * once, when it is built or given a board, and does not follow later changes. Only the API and
 * driver versions are asked from the board library while the rows are filled, and a failure there
 * becomes the row's text. Both dialogs share a context menu that, after a short delay, grabs the
 * dialog into a separate window from which the picture can be saved or copied.
 */
#include "config/board_conf_widget.h"

#include "board/typed_calls.h"
#include "board/value_checks.h"
#include "model/text_aliases.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QOperatingSystemVersion>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <exception>

namespace {

constexpr const char* application_version = "3.1.3";

// Puts a text through the alias table before display. The settings page uses this; the properties
// dialog shows its texts without aliases.
QString aliased(const std::string& text) {
    return QString::fromStdString(text_aliases::to_display(text));
}

// Year first and zero-padded, so 5 March 2024 gives "2024-03-05". The casts turn the calendar
// types into plain numbers, which the width fields can pad.
std::string date_text(std::chrono::year_month_day date) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

// Joins the option names as "{a, b}"; a board without options gives "{}". Each name is looked up
// in the alias table on its own, before joining, so an alias for a single option is found.
std::string board_option_names(const qvx::board_options_t& options) {
    std::string names;
    for (const qvx::board_option_t& option : options) {
        if (!names.empty())
            names += ", ";
        names += text_aliases::to_display(fmt::format("{}", option));
    }
    return "{" + names + "}";
}

QString board_kind_text(qvx::board_type_t kind) {
    try {
        return QString::fromStdString(fmt::format("{}", kind));
    } catch (const std::exception&) {
        // A kind that cannot be formatted appears as its number, so the row or tab title that
        // asked for it is still filled.
        return QString::number(static_cast<uint32_t>(kind));
    }
}

// A board API call for a row: its text, or the failure's text, so that a failing call leaves
// the rest of the table filled.
template <class F> QString asked(F&& call) {
    try {
        return QString::fromStdString(call());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Gives Qt's file dialog, which has further optional parameters, the plain four-argument form that
// save_chooser stores and save_as calls.
QString save_file(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

void warn(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QCoreApplication::translate("ScreenshotWindow", "Screenshot"), text);
}

// The menu of both dialogs; true when "Take Screenshot" was picked.
bool screenshot_menu(QWidget* dialog, QPoint pos, const char* context) {
    QMenu menu(dialog);
    QAction* take = menu.addAction(QCoreApplication::translate(context, "Take Screenshot"));
    // exec waits until the menu closes and returns null when nothing was picked, which never
    // equals the action, so dismissing the menu gives false. The position arrives in the dialog's
    // own coordinates and has to be mapped to the screen.
    return menu.exec(dialog->mapToGlobal(pos)) == take;
}

} // namespace

// Takes the generation number itself, not a transfer rate: 3 reads "Gen3". The page and the
// properties dialog both use it, so they show the same text.
QString link_speed_text(double generation) {
    return QStringLiteral("Gen") + QString::fromStdString(fmt::format("{}", generation));
}

BoardConfWidget::BoardConfWidget(const Board& input, QWidget* parent)
    : ConfigurationSectionWidget(parent), m_board(input) {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BoardConfWidget"));
    resize(201, 300);
    show_board_info();
}

// Installs the widget's layout, so it can run only once per page; the constructor calls it after
// the board has been stored.
void BoardConfWidget::show_board_info() {
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto* column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout"));
    grid->addLayout(column, 0, 0);
    // The stretching space under the column takes up spare height and keeps the rows together at
    // the top.
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);

    // The minor number is not padded here: major 1, minor 5 reads "1.5", while the properties
    // dialog writes the same version as "1.05".
    auto version = [](const qvx::version_t& v) { return aliased(fmt::format("{}.{}", v.major, v.minor)); };
    // Each entry gives the object names of one row's layout, label and field, then the text to
    // show. The order of the entries is the order on the page.
    const struct {
        const char *form, *label, *edit;
        QString text;
    } rows[] = {
        {"formLayout_8", "label_6", "linkWidthLineEdit", QString::number(m_board.pcie_link_width)},
        // Shown as the generation a person reads ("Gen3"); divided by 10^9 it read "3e-09".
        {"formLayout_5", "label_3", "linkSpeedLineEdit", link_speed_text(m_board.pcie_link_speed)},
        {"formLayout_6", "label_4", "fpgaVersionLineEdit", version(m_board.fpga_version)},
        {"formLayout_9", "label_7", "cpldVersionLineEdit", version(m_board.cpld_version)},
        {"formLayout_4", "label_2", "pcbVersionLineEdit", version(m_board.board_revision)},
        {"formLayout_10", "label_8", "serialNumberLineEdit", aliased(m_board.serial_number)},
        {"formLayout_11", "label_9", "boardOptionsLineEdit", aliased(board_option_names(m_board.options))},
        {"formLayout_12", "label_10", "latestCalibrationLineEdit",
         QString::fromStdString(date_text(m_board.calibration_date))},
        {"formLayout_13", "label_11", "nextCalibrationLineEdit",
         QString::fromStdString(date_text(m_board.next_calibration_date))},
    };
    for (const auto& row : rows) {
        auto* form = new QFormLayout;
        form->setObjectName(QString::fromLatin1(row.form));
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(row.label));
        auto* edit = new QLineEdit(row.text, this);
        edit->setObjectName(QString::fromLatin1(row.edit));
        edit->setEnabled(false);
        form->addRow(label, edit);
        column->addLayout(form);
    }
}

// The chooser is one object for the whole process, set to the Qt dialog on first use. Since a
// reference is returned, assigning to it replaces the chooser for every screenshot window.
ScreenshotWindow::save_chooser_t& ScreenshotWindow::save_chooser() {
    static save_chooser_t chooser = save_file;
    return chooser;
}

// Replaceable in the same way as the chooser; save_as calls it when writing the picture fails.
ScreenshotWindow::failure_report_t& ScreenshotWindow::report_failure() {
    static failure_report_t report = warn;
    return report;
}

// The window has no parent, and closing it deletes it. It therefore has to be created with new,
// and nobody may keep a pointer to it beyond the close.
ScreenshotWindow::ScreenshotWindow(const QPixmap& pixmap) : QWidget(nullptr), m_pixmap(pixmap) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Screenshot"));
    auto* top = new QVBoxLayout(this);
    auto* frame = new QWidget(this);
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(40, 40, 40, 40);
    auto* picture = new QLabel(frame);
    picture->setObjectName(QStringLiteral("screenshotLabel"));
    picture->setPixmap(m_pixmap);
    frame_layout->addWidget(picture, 0, Qt::AlignHCenter);
    top->addWidget(frame);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto button = [&](const QString& text, const QString& tip, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        QFont font = b->font();
        // The size is cut to a whole number: 9 points become 13, not 13.5.
        font.setPointSize(static_cast<int>(font.pointSize() * 1.5));
        b->setFont(font);
        row->addWidget(b);
        return b;
    };
    // The button shows only a symbol, so its tooltip carries the words. The lambda drops the
    // result of save_as, which has already reported a failed write by then.
    connect(button(QStringLiteral("\U0001F4BE"), tr("Save as"), "saveButton"), &QPushButton::clicked, this,
            [this] { save_as(); });
    connect(button(QStringLiteral("\U0001F4CB"), tr("Copy"), "copyButton"), &QPushButton::clicked, this,
            [this] { copy(); });
    top->addLayout(row);
}

// Returns true only once the file is written. A cancelled dialog gives an empty name and ends
// quietly with false; a failed write is reported first. "shot" is saved as "shot.png", while
// "shot.PNG" keeps its name because the suffix test ignores case.
bool ScreenshotWindow::save_as() {
    QString name = save_chooser()(this, tr("Save screenshot to file"), QStringLiteral("."), tr("PNG (*.png)"));
    if (name.isEmpty())
        return false;
    // Without the suffix the picture's format could not be told from the name and nothing
    // would be written.
    if (!name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        name += QStringLiteral(".png");
    if (!m_pixmap.save(name, "PNG")) {
        report_failure()(this, tr("The screenshot could not be saved to %1.").arg(name));
        return false;
    }
    return true;
}

void ScreenshotWindow::copy() const {
    QApplication::clipboard()->setPixmap(m_pixmap);
}

// The grab runs from the event loop, 100 ms after the menu has returned. Passing the dialog as the
// timer's context cancels the call if the dialog is destroyed in the meantime, so the captured
// pointer is not used after that. The new window frees itself when closed.
void take_screenshot_later(QWidget* dialog) {
    QTimer::singleShot(100, dialog, [dialog] {
        auto* window = new ScreenshotWindow(dialog->grab());
        window->show();
    });
}

// Returns the system's name and version as a pair. Qt gives -1 for a version part it does not
// know, and that is shown as 0: 14, -1, -1 becomes "14.0.0".
std::pair<QString, QString> operating_system_facts() {
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (os.type() != QOperatingSystemVersion::Unknown)
        return {os.name(), QStringLiteral("%1.%2.%3")
                               .arg(std::max(os.majorVersion(), 0))
                               .arg(std::max(os.minorVersion(), 0))
                               .arg(std::max(os.microVersion(), 0))};
    // Where Qt does not recognise the system type, as on Linux, the name comes from QSysInfo and
    // the second text is the kernel's version, not the distribution's.
    return {QSysInfo::prettyProductName(), QSysInfo::kernelVersion()};
}

// Builds the rows with empty values; set_board has to fill them before the dialog says anything
// about a board.
BoardProperties::BoardProperties(QWidget* parent) : QDialog(parent) {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BoardProperties"));
    resize(475, 475);
    setWindowTitle(QCoreApplication::translate("BoardProperties", "Dialog"));
    setWindowIcon(QIcon(QStringLiteral(":/res/app_icon.png")));
    auto* grid = new QGridLayout(this);
    m_container = new QGroupBox(this);
    auto* form = new QFormLayout(m_container);
    // The layout may have no positive spacing of its own; the style is then asked for the gap
    // between two labels. That answer can also be zero or negative, so the next line counts it as
    // at least 1. A spacing of 6 becomes 30 and an unknown one 5.
    const int h = form->horizontalSpacing() > 0
                      ? form->horizontalSpacing()
                      : style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Label, Qt::Horizontal);
    form->setHorizontalSpacing(5 * std::max(h, 1));
    // Halves the row gap but never below 1: 6 becomes 3, and an unknown spacing of -1 becomes 1.
    form->setVerticalSpacing(std::max(form->verticalSpacing(), 2) / 2);
    auto* header_name = new QLabel(QCoreApplication::translate("QObject", "Name"), m_container);
    auto* header_value = new QLabel(QCoreApplication::translate("QObject", "Value"), m_container);
    for (QLabel* label : {header_name, header_value})
        label->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    form->addRow(header_name, header_value);
    // These English names are at once the row order, the texts to translate and the keys of
    // m_values. Renaming one here means renaming it in set_board as well, where an unmatched key
    // throws.
    for (const char* name :
         {"OS type", "OS Version", "Board Type", "Interface Type", "Link Width", "Link Speed", "Bits per channel",
          "Samples per channel", "Channels per board", "Pelorin version", "QVXApi DLL Version", "Driver Version",
          "CPLD Version", "FPGA Version", "PCB Version", "Serial Number", "Last Calibration", "Board Options"}) {
        // This one row is translated in the dialog's own context and the others in "QObject", so
        // their translations sit under different contexts. The key stays English in both cases.
        const QString text = std::string_view(name) == "Pelorin version" ? tr("Pelorin version")
                                                                         : QCoreApplication::translate("QObject", name);
        auto* label = new QLabel(text, m_container);
        auto* value = new QLabel(m_container);
        // The options value runs over several lines, so its label is aligned with the first of
        // them.
        if (std::string_view(name) == "Board Options")
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        form->addRow(label, value);
        m_values[QString::fromLatin1(name)] = value;
    }
    grid->addWidget(m_container, 1, 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 2, 0);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &BoardProperties::show_context_menu);
}

// Looks a row up by its English name, whatever language is shown; an unknown name gives an empty
// string.
QString BoardProperties::value(const QString& name) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? QString() : found->second->text();
}

// Overwrites every row, so one dialog can be reused for another board without leaving old values
// behind.
void BoardProperties::set_board(const Board& board) {
    setWindowTitle(tr("Board Properties ") + QStringLiteral("%1:%2").arg(board.system_id).arg(board.board_id));
    auto set = [this](const char* name, const QString& text) { m_values.at(QString::fromLatin1(name))->setText(text); };
    const auto [os_name, os_version] = operating_system_facts();
    set("OS type", os_name);
    set("OS Version", os_version);
    set("Board Type",
        QString::fromStdString(fmt::format("{}{}", board_kind_text(board.kind).toStdString(), board.model_suffix)));
    set("Interface Type", QString::fromStdString(fmt::format("{}", board.bus_type)));
    set("Link Width", QString::number(board.pcie_link_width));
    set("Link Speed", link_speed_text(board.pcie_link_speed));
    set("Bits per channel", QString::number(board.bits_per_sample));
    set("Samples per channel", QString::number(static_cast<int64_t>(board.samples_per_channel)));
    set("Channels per board", QString::number(board.channel_count));
    set("Pelorin version", QString::fromLatin1(application_version));
    set("QVXApi DLL Version", asked([] { return qvx::get_api_version().text; }));
    set("Driver Version", asked([&board] {
            // The board lookup sits inside the guarded call too, so a board that cannot be found
            // costs only this row.
            return qvx::get_driver_version_ex(qvx::get_board_by_system_id(board.system_id, board.board_id)).text;
        }));
    // The minor number is padded to two digits: major 1, minor 5 reads "1.05" and minor 12 reads
    // "1.12".
    auto version = [](const qvx::version_t& v) {
        return QString::fromStdString(fmt::format("{}.{:02}", v.major, v.minor));
    };
    set("CPLD Version", version(board.cpld_version));
    set("FPGA Version", version(board.fpga_version));
    set("PCB Version", version(board.board_revision));
    set("Serial Number", QString::fromStdString(board.serial_number));
    set("Last Calibration", QString::fromStdString(date_text(board.calibration_date)));
    // The first line is the option set in its C form, as at least 12 hexadecimal digits with
    // leading zeros; each option's name follows on its own line. Two options therefore make three
    // lines, and none leaves just the number.
    QString options =
        QString::fromStdString(fmt::format("{:012X}", qvx::c_conversion<qvx::board_options_t>::to_c(board.options)));
    for (const qvx::board_option_t& option : board.options)
        options += QLatin1Char('\n') + QString::fromStdString(fmt::format("{}", option));
    set("Board Options", options);
}

// The rows are filled before the dialog appears, so the previous board is not seen. show does not
// block, and raise brings a dialog that is already open to the front.
void BoardProperties::show_board(const Board& board) {
    set_board(board);
    show();
    raise();
}

void BoardProperties::show_context_menu(QPoint pos) {
    if (screenshot_menu(this, pos, "BoardProperties"))
        take_screenshot_later(this);
}

BoardPropertiesMultiBoard::BoardPropertiesMultiBoard(int system_id) : QDialog(nullptr) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &BoardPropertiesMultiBoard::show_context_menu);
    m_tabs = new QTabWidget(this);
    const auto system = static_cast<uint32_t>(system_id);
    // A board that cannot be read ends the tabs there: the dialog shows the boards read so far.
    try {
        // Board numbers start at 1. The count is asked again on each pass and inside the try, so a
        // failure of that call also just ends the tabs.
        for (uint32_t i = 1; i <= qvx::boards_in_system_by_system_id(system); ++i) {
            // This dialog serves only to build and fill the rows and stays hidden. As a child of
            // the window it is freed with it, even when reading its board fails before a tab is
            // added.
            auto* properties = new BoardProperties(this);
            properties->hide();
            properties->set_board(Board(system, i));
            const qvx::board_type_t kind = qvx::get_board_kind(qvx::get_board_by_system_id(system, i));
            // The tab is added last, after every call that may throw, so no half-filled tab
            // appears: if board 2 of 3 fails, only the tab of board 1 is shown. addTab moves the
            // row container out of the hidden dialog into the tab widget.
            m_tabs->addTab(properties->container(), QStringLiteral("%1 - %2").arg(i).arg(board_kind_text(kind)));
        }
    } catch (const std::exception& error) {
        spdlog::warn("Board settings: a board of system {} could not be read: {}", system, error.what());
    }
    m_layout = new QVBoxLayout(this);
    m_layout->addWidget(m_tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_layout->addWidget(buttons);
}

// The whole dialog is grabbed, so the picture holds the tab selected at that moment and not the
// other boards.
void BoardPropertiesMultiBoard::show_context_menu(QPoint pos) {
    if (screenshot_menu(this, pos, "BoardPropertiesMultiBoard"))
        take_screenshot_later(this);
}

#include "moc_board_conf_widget.cpp"
