// The language and display-engine dialogs, and what accepting each one stores.
#include "shell/settings_dialogs.h"

#include "board/qvxapi_wrappers.h"
#include "display/display_log.h"
#include "display/host_buffers.h"
#include "platform/ui/dialogs.h"
#include "shell/window_texts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTranslator>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <exception>

namespace {

// Row labels use the generic context, every other text the main window's.
QString settings_dialog_label_tr(const char* text) {
    // QCoreApplication hands back the source text when no translation is installed for it, so a
    // label is never blank. A text moved between this helper and orvane_tr changes context and
    // needs its translation moved too.
    return QCoreApplication::translate("QObject", text);
}
// Both buttons only end the dialog with its result. Nothing is stored here: the apply functions
// below do that from what the dialog holds.
QDialogButtonBox* settings_dialog_buttons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

void settings_dialog_file_error(QWidget* parent) {
    ui::message(parent, ui::message_kind::warning, orvane_tr("Error opening file"), orvane_tr("File cannot be opened."),
                QMessageBox::Ok);
}

// The folder first: on the first run there is none yet.
bool settings_dialog_prepare_folder(const std::filesystem::path& file) {
    // A bare file name has no parent path and needs no folder made, so it passes at once.
    return !file.has_parent_path() || make_settings_folder(file.parent_path());
}

// The back ends in the order of the dialog's list: item i is back end i + 1.
constexpr int settings_dialog_cpu_item = 2;

// The Display_engine_dialog constructor goes the other way with back end minus 1, so its item
// order and this sum must change together. Item 2, the CPU, gives back end 3.
rendererBackend settings_dialog_backend_of_item(int item) {
    return rendererBackend(item + 1);
}

} // namespace

// The reason is looked up first, and settings_folder_told_now is asked only when there is one. If
// it answers false, neither the log line nor the message appears.
void tell_unwritable_settings_folder(const std::filesystem::path& folder) {
    const auto why = settings_folder_unwritable(folder);
    if (!why || !settings_folder_told_now(folder))
        return;
    spdlog::warn("The settings folder {} cannot be written: {}", folder.string(), *why);
    // Both values go into one arg call, which replaces the two places in a single pass. With
    // chained calls, a folder name containing "%2" would be filled with the reason.
    ui::message(nullptr, ui::message_kind::warning, orvane_tr("Settings"),
                orvane_tr("The settings folder %1 cannot be written: %2.\nThe configuration, the channels' colours "
                          "and labels, and a language or display engine chosen will not be kept.")
                    .arg(QString::fromStdString(folder.string()), QString::fromStdString(*why)),
                QMessageBox::Ok);
}

// A language counts as available when a translator can really load its file from the folder, for
// example Pelorin_de.qm; the null suffix stands for ".qm". The probe is never installed and goes
// at the end of each turn, so the application's current translation is untouched.
std::vector<Language_t> available_languages(const QString& folder) {
    std::vector<Language_t> rows;
    for (const auto& row : supported_languages()) {
        QTranslator probe;
        if (probe.load(QLocale(row.language, row.script, QLocale::AnyTerritory), "Pelorin", "_", folder, QString()))
            rows.push_back(row);
    }
    return rows;
}

// A row with native name "Srpski", language Serbian and script Latin reads "Srpski  (Serbian
// Latin)". With AnyScript the script is left out.
QString language_item_text(const Language_t& row) {
    QString text = row.native_name + "  (" + QLocale::languageToString(row.language);
    if (row.script != QLocale::AnyScript)
        text += " " + QLocale::scriptToString(row.script);
    return text + ")";
}

// The territory is not compared, so an Austrian German locale selects a German row. A row with
// AnyScript matches on language alone, the last match wins, and 0 is returned when nothing
// matches, even for an empty list; the caller must check for that.
int initial_language_index(const std::vector<Language_t>& rows, const QLocale& locale) {
    int index = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].language == locale.language() &&
            (rows[i].script == QLocale::AnyScript || rows[i].script == locale.script()))
            index = int(i);
    return index;
}

Language_dialog::Language_dialog(const QString& translations) {
    auto* layout = new QVBoxLayout(this);
    m_languages = new QComboBox(this);
    m_languages->setObjectName("languageComboBox");
    // Each item carries its whole row as data, so chosen() needs no second list kept in step with
    // the combo box.
    const auto rows = available_languages(translations);
    for (const auto& row : rows)
        m_languages->addItem(QIcon(), language_item_text(row), QVariant::fromValue(row));
    if (!rows.empty())
        m_languages->setCurrentIndex(initial_language_index(rows, QLocale()));
    auto* form = new QFormLayout;
    form->addRow(settings_dialog_label_tr("Language"), m_languages);
    layout->addLayout(form);
    auto* buttons = settings_dialog_buttons(this);
    // Without any translation there is nothing to switch to.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!rows.empty());
    layout->addWidget(buttons);
}

// The index is -1 when no translation was found and the list is empty; the result is then empty
// and apply_language_choice does nothing with it.
std::optional<Language_t> Language_dialog::chosen() const {
    const int index = m_languages->currentIndex();
    if (index < 0)
        return std::nullopt;
    return m_languages->itemData(index).value<Language_t>();
}

bool apply_language_choice(QWidget* parent, const std::filesystem::path& file, const std::optional<Language_t>& row) {
    if (!row)
        return false;
    // The file is written before the default locale changes, so a failed write leaves the running
    // program's locale as it was. The folder check comes first and, if it fails, no write is
    // tried.
    if (!settings_dialog_prepare_folder(file) || !write_language_file(file, row->native_name)) {
        settings_dialog_file_error(parent);
        return false;
    }
    QLocale::setDefault(QLocale(row->language, row->script, QLocale::AnyTerritory));
    return true;
}

// An empty text means there is no device to name: the CPU back end, a negative index, a null name
// or an exception from the lookup. Callers must therefore check for the CPU themselves before
// reading empty as "not found".
std::string display_device_text(rendererBackend backend, int device_index) {
    if (backend == rendererBackend::CPU || device_index < 0)
        return {};
    try {
        const char* name = getDeviceName(backend, uint32_t(device_index));
        return name ? std::string(name) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

void update_device_label(QLabel* label, const std::string& device_text, bool cpu_backend) {
    if (!device_text.empty() || cpu_backend) {
        label->setStyleSheet("color: black");
        label->setText(QString::fromStdString(device_text));
    } else {
        label->setStyleSheet("font: italic; color: red");
        label->setText(settings_dialog_label_tr("No device found"));
    }
}

// The back end that is really drawing wins over the one asked for. The asked index belongs to the
// other back end, so it falls to 0: CUDA 2 asked with OPENCL drawing gives OPENCL 0. With nothing
// drawing yet, the asked choice stands.
display_engine_choice_t display_engine_in_force(display_engine_choice_t asked, std::optional<rendererBackend> drawing) {
    if (!drawing || *drawing == asked.backend)
        return asked;
    return {*drawing, 0};
}

Display_engine_dialog::Display_engine_dialog(const QString& engine_info, display_engine_choice_t current) {
    setWindowTitle(orvane_tr("Display engine"));
    auto* layout = new QVBoxLayout(this);

    // The engine's text separates its entries with semicolons; each is shown on a line of its own.
    QString info = engine_info;
    info.replace(';', '\n');
    m_information = new QLabel(orvane_tr("Information:\n\n") + info + "\n", this);
    m_information->setObjectName("displayEngineInformation");

    auto* settings = new QGroupBox(orvane_tr("Change settings"), this);
    auto* settings_form = new QFormLayout(settings);
    m_backends = new QComboBox(settings);
    m_backends->setObjectName("backendComboBox");
    m_backends->addItems({"CUDA", "OPENCL", "CPU"});
    settings_form->addRow(settings_dialog_label_tr("Preferred rendering backend"), m_backends);
    m_device = new QSpinBox(settings);
    m_device->setObjectName("deviceSpinBox");
    m_device->setMinimum(0);
    m_device->setValue(int(current.device_index));
    settings_form->addRow(settings_dialog_label_tr("Device index"), m_device);
    // Connected before the back end is selected, so that a CPU window opens with the index off.
    connect(m_backends, &QComboBox::currentIndexChanged, m_device,
            [this](int index) { m_device->setEnabled(index != settings_dialog_cpu_item); });
    // A back end outside the list falls to item 0, so that the combo box always has a selection
    // for refresh_device and chosen() to convert.
    const int item = int(current.backend) - 1;
    m_backends->setCurrentIndex(item >= 0 && item < m_backends->count() ? item : 0);
    m_device_label = new QLabel(settings);
    m_device_label->setObjectName("deviceLabel");
    // Called by hand once the label exists, because refresh_device writes to it. The two
    // connections that call it again are made only afterwards, so selecting the stored back end
    // above cannot reach a label not yet created.
    refresh_device();
    settings_form->addRow(" ", m_device_label);
    connect(m_backends, &QComboBox::currentIndexChanged, this, [this] { refresh_device(); });
    connect(m_device, &QSpinBox::valueChanged, this, [this] { refresh_device(); });

    auto* logging = new QGroupBox(orvane_tr("Display engine logging"), this);
    auto* logging_form = new QFormLayout(logging);
    m_logging_levels = new QComboBox(logging);
    m_logging_levels->setObjectName("loggingComboBox");
    m_logging_levels->addItems({orvane_tr("Error"), orvane_tr("Warning"), orvane_tr("Info")});
    // The display library reads a stored value outside its levels as the error level.
    m_logging_levels->setCurrentIndex(int(get_logging_level()));
    logging_form->addRow(settings_dialog_label_tr("Logging level"), m_logging_levels);

    layout->addWidget(m_information);
    layout->addWidget(settings);
    layout->addWidget(logging);
    layout->addWidget(settings_dialog_buttons(this));
}

// Keeps m_device_text in step with both inputs. apply_display_engine_choice relies on that text to
// tell whether the chosen device exists.
void Display_engine_dialog::refresh_device() {
    const int item = m_backends->currentIndex();
    m_device_text = display_device_text(settings_dialog_backend_of_item(item), m_device->value());
    update_device_label(m_device_label, m_device_text, item == settings_dialog_cpu_item);
}

display_engine_choice_t Display_engine_dialog::chosen() const {
    return {settings_dialog_backend_of_item(m_backends->currentIndex()), uint32_t(m_device->value())};
}

// The index is cast straight to the level, as the constructor casts the level to an index, so the
// items must stay in the enum's order.
loggingLevel Display_engine_dialog::chosen_logging_level() const {
    return loggingLevel(m_logging_levels->currentIndex());
}

// Returns true only when a different engine choice was written to the file. A refused, unchanged
// or unwritten choice gives false, although the logging level may have been stored by then.
bool apply_display_engine_choice(QWidget* parent, const std::filesystem::path& file,
                                 const Display_engine_dialog& dialog, display_engine_choice_t current) {
    try {
        // The logging level is stored on its own, ahead of the engine checks. A failure is told to
        // the user and the engine choice is still handled.
        set_logging_level(dialog.chosen_logging_level());
    } catch (const std::exception& e) {
        ui::message(parent, ui::message_kind::warning, orvane_tr("Error"),
                    orvane_tr("The logging level could not be stored: ") + QString::fromStdString(e.what()),
                    QMessageBox::Ok);
    }
    const display_engine_choice_t chosen = dialog.chosen();
    // This comes before the comparison with the current choice, so confirming an unchanged choice
    // whose device is not found also brings up the message.
    if (dialog.device_text().empty() && chosen.backend != rendererBackend::CPU) {
        ui::message(parent, ui::message_kind::warning, orvane_tr("Invalid renderer"),
                    orvane_tr("No ") + dialog.backends()->currentText() + orvane_tr(" device with index ") +
                        QString::number(dialog.device()->value()) + orvane_tr(" found."),
                    QMessageBox::Ok);
        return false;
    }
    if (chosen == current)
        return false;
    if (!settings_dialog_prepare_folder(file) || !write_display_engine_file(file, chosen)) {
        settings_dialog_file_error(parent);
        return false;
    }
    return true;
}

void release_sync_system_for_restart(bool sync_system_present, uint32_t system_id) {
    if (sync_system_present)
        KorvelReleaseQVXsyncSystem(system_id);
}
