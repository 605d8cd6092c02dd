#pragma once
// What the page tree tests share: a window with every page of the emulated board systems, a
// user's random edits of those pages, tree comparison that shows the difference as text, and
// where the tests put the files they write.

#include "config/configuration_pages.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "tests/support/keep_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The systems of a test: the emulator's text and the ids it makes.
struct tree_systems_t {
    const char* emulated;
    std::map<uint32_t, std::vector<uint32_t>> kinds; // system id -> kind of each board, board 1 first
};

inline void PrintTo(const tree_systems_t& systems, std::ostream* os) {
    *os << '"' << systems.emulated << '"';
}

inline const tree_systems_t tree_one_system{"56", {{1, {56}}}};
inline const tree_systems_t tree_two_systems{"56,56;29", {{1, {56, 56}}, {2, {29}}}};

// One window with every page of the emulated systems.
struct tree_window_t {
    QWidget window;
    std::unique_ptr<ConfigurationPages> pages;

    tree_window_t() {
        const systems_map_t systems = read_board_systems();
        pages =
            std::make_unique<ConfigurationPages>(systems, &window, 0, host_info_t(uint32_t(systems.size()), "3.1.3"));
    }
    const HostPages& tree() const { return pages->pages(); }
};

// Every widget of the window's pages whose value a user can change: the pages (children of the
// window) and the input-channel pages, which live in the channels page only for the selected
// system.
inline std::vector<QWidget*> tree_editable_roots(const tree_window_t& w) {
    std::vector<QWidget*> roots{const_cast<QWidget*>(&w.window)};
    for (const auto& [system_id, group] : w.tree().systems)
        for (const auto& [board_id, board] : group.boards)
            for (const auto& [channel, page] : board.channels)
                if (!page->parent())
                    roots.push_back(page);
    return roots;
}

// Puts random values a user could choose into the enabled controls, as a user would (an edited
// spin box reports editingFinished), without pressing any button. The host, board information and
// systems pages are left alone (nothing of theirs is part of the tree, or the selection must stay).
inline void shake_pages(const tree_window_t& w, std::mt19937& random) {
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (QWidget* root : tree_editable_roots(w)) {
        for (QWidget* c : root->findChildren<QWidget*>()) {
            // The reference list of the 1-D tabs is left alone too: looking at a slot records it
            // as not shown, which adds a "false" entry to the collected record (an entry the
            // displays read as an absent one).
            if (!c->isEnabled() || c->inherits("SystemConfWidget") || c->inherits("HostConfWidget") ||
                c->inherits("BoardConfWidget") || c->objectName() == "referenceCombo")
                continue;
            const QWidget* owner = c->parentWidget();
            while (owner && !owner->inherits("ConfigurationSectionWidget"))
                owner = owner->parentWidget();
            if (owner && (owner->inherits("SystemConfWidget") || owner->inherits("HostConfWidget") ||
                          owner->inherits("BoardConfWidget")))
                continue;
            if (auto* box = qobject_cast<QComboBox*>(c); box && box->count() > 0) {
                box->setCurrentIndex(pick(0, box->count() - 1));
            } else if (auto* check = qobject_cast<QCheckBox*>(c)) {
                check->setChecked(pick(0, 1) == 1);
            } else if (auto* radio = qobject_cast<QRadioButton*>(c)) {
                if (pick(0, 2) == 0)
                    radio->setChecked(true);
            } else if (auto* group = qobject_cast<QGroupBox*>(c); group && group->isCheckable()) {
                group->setChecked(pick(0, 1) == 1);
            } else if (auto* spin = qobject_cast<QSpinBox*>(c)) {
                spin->setValue(pick(spin->minimum(), std::min(spin->maximum(), spin->minimum() + 100000)));
                emit spin->editingFinished();
            } else if (auto* real = qobject_cast<QDoubleSpinBox*>(c)) {
                real->setValue(std::uniform_real_distribution<double>(real->minimum(), real->maximum())(random));
                emit real->editingFinished();
            } else if (auto* slider = qobject_cast<QSlider*>(c)) {
                slider->setValue(pick(slider->minimum(), slider->maximum()));
            } else if (auto* line = qobject_cast<QLineEdit*>(c);
                       line && !line->isReadOnly() && line->objectName().contains("File")) {
                line->setText(QStringLiteral("/data/file_%1.bin").arg(pick(0, 999)));
                emit line->editingFinished();
            }
        }
    }
}

inline std::string tree_text(const HostNode<Config_types>& tree) {
    return configuration_text(tree);
}

// Equal trees; when they differ, the failure shows the difference of their texts.
inline void expect_same_tree(const HostNode<Config_types>& actual, const HostNode<Config_types>& expected) {
    EXPECT_TRUE(actual == expected);
    if (actual != expected) {
        EXPECT_EQ(tree_text(actual), tree_text(expected));
    }
}

// Where the test's files go: the kept-files folder when set, else a fresh temporary folder.
inline std::filesystem::path tree_file(const std::string& name) {
    const auto temp = std::filesystem::temp_directory_path() / "pelorin_page_tree";
    std::filesystem::create_directories(temp);
    return keep_files::path_for(name, temp);
}

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
