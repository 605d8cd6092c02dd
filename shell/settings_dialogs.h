#pragma once
// The two modal dialogs that change a setting which takes effect only when a main window is
// built: the user-interface language and the display engine (rendering back end and device,
// plus the display library's logging level, which applies at once).
//
// A dialog only asks. Accepting it is done by the apply_* functions, which write the settings
// file (creating the settings folder when it is missing) and report every failure in a box;
// they answer whether the window must be rebuilt. The window then releases the sync-device
// system it created and ends its event loop with the restart code.

#include "display/display_types.h"
#include "shell/settings_files.h"

#include <QDialog>
#include <QLocale>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QSpinBox;

// The rows of supported_languages whose translation "Pelorin_<language>.qm" loads from the
// folder (the start-up's own lookup), in table order.
std::vector<Language_t> available_languages(const QString& folder);

// "Deutsch  (German)": the native name, two blanks and the language in parentheses, with the
// script's name after the language for a row that names a script.
QString language_item_text(const Language_t& row);

// The item a dialog starts on: the last row of the locale's language whose script is none or
// the locale's; 0 when no row matches.
int initial_language_index(const std::vector<Language_t>& rows, const QLocale& locale);

class Language_dialog : public QDialog {
  public:
    // Lists the languages whose translation loads from the folder. With none, Ok is disabled.
    explicit Language_dialog(const QString& translations);

    QComboBox* languages() const { return m_languages; }
    // The row of the current item; nothing when the list is empty.
    std::optional<Language_t> chosen() const;

  private:
    QComboBox* m_languages = nullptr;
};

// Accepting the language dialog: writes the chosen row's native name to the file and makes
// the row's language the default locale. False, with nothing changed, when nothing was chosen
// (an empty list) or the file cannot be written ("File cannot be opened." in a box).
bool apply_language_choice(QWidget* parent, const std::filesystem::path& file, const std::optional<Language_t>& row);

// A settings folder nothing can be saved in, told once a process in a warning box with the reason
// and what will not be kept; nothing when it can be written.
void tell_unwritable_settings_folder(const std::filesystem::path& folder);

// The device a display engine would draw on: empty for the CPU back end; otherwise the name
// getDeviceName gives, empty when the back end has no such device or the query fails.
std::string display_device_text(rendererBackend backend, int device_index);

// Black text naming the device (none for the CPU back end), or "No device found" in red italics.
void update_device_label(QLabel* label, const std::string& device_text, bool cpu_backend);

// The display engine that draws: the one asked for, unless the display drew on another back
// end (one without a device here falls back), whose device is then its first. Without a display
// to ask, the one asked for.
display_engine_choice_t display_engine_in_force(display_engine_choice_t asked, std::optional<rendererBackend> drawing);

class Display_engine_dialog : public QDialog {
  public:
    // `engine_info`: the display engine's information, its entries separated by ';'.
    Display_engine_dialog(const QString& engine_info, display_engine_choice_t current);

    QLabel* information() const { return m_information; }
    QComboBox* backends() const { return m_backends; }
    QSpinBox* device() const { return m_device; }
    QLabel* device_label() const { return m_device_label; }
    QComboBox* logging_levels() const { return m_logging_levels; }

    display_engine_choice_t chosen() const;
    loggingLevel chosen_logging_level() const;
    // The device text of the current back end and index.
    const std::string& device_text() const { return m_device_text; }

  private:
    void refresh_device();

    QLabel* m_information = nullptr;
    QComboBox* m_backends = nullptr;
    QSpinBox* m_device = nullptr;
    QLabel* m_device_label = nullptr;
    QComboBox* m_logging_levels = nullptr;
    std::string m_device_text;
};

// Accepting the display-engine dialog: applies the logging level at once (a failure to store
// it is reported, and the rest goes on); then, when the chosen device can be named (or the back
// end is the CPU) and back end or device differ from `current`, writes the file. True when the
// file was written and the window must be rebuilt. A device that cannot be named gives "No
// <back end> device with index <n> found." under "Invalid renderer", and nothing is written.
bool apply_display_engine_choice(QWidget* parent, const std::filesystem::path& file,
                                 const Display_engine_dialog& dialog, display_engine_choice_t current);

// Before a restart: releases the sync-device system when the window created one.
void release_sync_system_for_restart(bool sync_system_present, uint32_t system_id);
