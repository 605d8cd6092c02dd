// Recordings that survive, reached as a user reaches them on the assembled window: a mapped record
// file cut short under its viewer (by another program, and replaced by Tools > Acquire to file of
// the same name) through the viewer's record box; Acquire to file asking before it writes over a
// recording and refusing names that leave its folder; a recording made onto a disk that fills,
// one whose count cannot be written and one whose program is killed, each loaded back with
// File > Load Data; and Save Data removing the temporaries that a dead save of its name left.
//
// The full disk and the kill happen to a child process (this test executable again, running the
// same test with PELORIN_RECORDINGS_CHILD set): it stands for the program, the test for the user
// who loads its recording afterwards.
#include "tests/shell/assembled_window.h"

#include "acquisition/acquisition_manager.h"
#include "display_manager/display_manager_hud_section.h"
#include "model/frame_description.h"
#include "model/mapped_records.h"
#include "model/output_layouts.h"
#include "records/save_records_widget.h"
#include "shell/record_loading.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/refused_writes.h"

#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

extern char** environ;

namespace {

using namespace assembled_window;
namespace fs = std::filesystem;

constexpr const char* recordings_child_variable = "PELORIN_RECORDINGS_CHILD";

// Every box kept; a question answered by `question` (Yes unless a test says otherwise), any other
// box with Ok. Made before the window, so that it answers until the window is gone.
struct recordings_answers_t {
    std::vector<ui::message_t> shown;
    QMessageBox::StandardButton question = QMessageBox::Yes;
    recordings_answers_t() {
        ui::set_answerer([this](const ui::message_t& m) {
            shown.push_back(m);
            return m.kind == ui::message_kind::question ? question : QMessageBox::Ok;
        });
    }
    ~recordings_answers_t() {
        ui::set_answerer({});
        set_record_file_chooser({});
    }
    recordings_answers_t(const recordings_answers_t&) = delete;
    recordings_answers_t& operator=(const recordings_answers_t&) = delete;

    std::vector<std::string> titled(const QString& title) const {
        std::vector<std::string> texts;
        for (const auto& m : shown)
            if (m.title == title)
                texts.push_back(m.text.toStdString());
        return texts;
    }
};

window_t recordings_window(const std::string& name) {
    return window_t(name, {.shown = true, .answered = false});
}

fs::path recordings_folder(const window_t& w, const std::string& name) {
    const auto folder = keep_files::path_for(name, w.scratch.root);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A raw pair of 20 buffers of 1000 records (channels A and B, 256 samples each) whose data file
// goes on, sparse, to 1 GiB: Load Data asks whether to map it.
struct recordings_big_pair_t {
    fs::path description;
    fs::path data;
    uint64_t buffer_bytes = 0;
    static constexpr uint32_t records_per_buffer = 1000;
    static constexpr uint64_t buffers = 20;
    static uint8_t byte(uint64_t i) { return uint8_t((i * 7 + 3) & 0xFF); }
};

recordings_big_pair_t recordings_big_pair(const fs::path& folder, const std::string& name) {
    SystemNode node;
    node.clock.clock_type = qvx::clock_source_t::internal;
    node.clock.internal_clock_freq_hz = 1000000000;
    node.acquire.mode = Acquisition_mode::time_domain;
    node.acquire.adma_mode = qvx::adma_mode_t::npt;
    node.acquire.record_length = 256;
    node.acquire.records_per_buffer = recordings_big_pair_t::records_per_buffer;
    for (uint32_t i = 0; i < 4; ++i) {
        Channel_configuration c;
        c.enable = i < 2;
        c.range = qvx::input_range_t{7};
        c.probe_attenuation = 1;
        node.boards[1].channels[int32_t(1) << i] = c;
    }
    const data_layout_t layout =
        sqvx::td_layout({qvx::channel_t::A, qvx::channel_t::B}, 256, recordings_big_pair_t::records_per_buffer,
                        qvx::adma_mode_t::npt, qvx::board_type_t{56}, {1}, node.acquire.pack_mode);
    recordings_big_pair_t pair;
    pair.buffer_bytes = layout.buffer_bytes();
    pair.description = folder / (name + ".json");
    pair.data = folder / (name + ".bin");
    frame_config frame;
    frame.config = node;
    frame.buffer_count = recordings_big_pair_t::buffers;
    frame.board_type = 56;
    frame.boards_in_system = 1;
    frame.binary_data_file = name + ".bin";
    std::ofstream(pair.description, std::ios::binary) << frame_description_text(frame);
    {
        std::vector<char> bytes(pair.buffer_bytes * recordings_big_pair_t::buffers);
        for (uint64_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(recordings_big_pair_t::byte(i));
        std::ofstream(pair.data, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    fs::resize_file(pair.data, uint64_t(1) << 30);
    return pair;
}

// File > Load Data of the description; the viewer it opened, once it holds its frame.
Orvane* recordings_load(window_t& w, const fs::path& description) {
    Orvane* viewer = nullptr;
    const auto connection =
        QObject::connect(w.window.get(), &Orvane::recordViewerOpened, [&viewer](Orvane* v) { viewer = v; });
    set_record_file_chooser([description](QWidget*, const QString&, const QString&) {
        return QString::fromStdString(description.string());
    });
    assembled_window::choose(*w, "File", "Load Data");
    const bool opened =
        shell_dialogs::wait_until([&] { return viewer && viewer->display_manager()->has_frame(); }, hang_bound::ms);
    QObject::disconnect(connection);
    set_record_file_chooser({});
    return opened ? viewer : nullptr;
}

// The main window and the viewer File > Load Data opened of a pair of the name, mapped (the
// question answered Yes), in a folder of the test's own.
struct recordings_viewer_t {
    recordings_answers_t answers;
    window_t w;
    fs::path folder;
    recordings_big_pair_t pair;
    Orvane* viewer = nullptr;
    recordings_viewer_t(const std::string& test, const std::string& name)
        : w(recordings_window("recordings-" + test)), folder(recordings_folder(w, "window-recordings-" + test)),
          pair(recordings_big_pair(folder, name)), viewer(recordings_load(w, pair.description)) {}
    // Opened, asked once and mapped.
    bool mapped() const {
        return viewer && answers.titled("Load as memory mapped file").size() == 1 &&
               viewer->display_manager()->held_frame.buffers.at(0)->mapped_file;
    }
};

// The record typed into the viewer's record box, as a user types it.
void recordings_type_record(Orvane* viewer, int record) {
    QSpinBox* box = viewer->display_manager()->hud_section()->recordIndexSpinBox();
    ASSERT_NE(box, nullptr);
    ASSERT_GE(box->maximum(), record);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(record));
    ASSERT_EQ(box->value(), record);
}

// The record typed into the record box and drawn; then a short fixed wait, on purpose: a refusal
// of the record (queued to the box) would show within it.
void recordings_show_record(Orvane* viewer, int record) {
    ASSERT_NO_FATAL_FAILURE(recordings_type_record(viewer, record));
    DisplayManagerWidget* display = viewer->display_manager();
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return display->selected_record_index() == uint32_t(record - 1) && display->display_ready; },
        hang_bound::ms));
    QTest::qWait(100);
}

// Tools > Acquire to file with the name and folder typed and OK clicked; `then` is armed for the
// dialog that shows next (the same dialog again after a refusal, the stop's report).
void recordings_acquire_to_file(window_t& w, const QString& name, const fs::path& folder,
                                std::function<void(QDialog&)> then = {}) {
    shell_dialogs::when_dialog_shows([name, folder, then](QDialog& dialog) {
        type_into(dialog.findChild<QLineEdit*>("fileNameLineEdit"), name);
        type_into(dialog.findChild<QLineEdit*>("directoryLineEdit"), QString::fromStdString(folder.string()));
        if (then)
            shell_dialogs::when_dialog_shows(then);
        click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    assembled_window::choose(*w, "Tools", "Acquire to file");
}

// An infinite acquisition to the recording of the name in the folder, from Tools > Acquire to
// file, until it stops by itself: the lines of its "Acquisition Stopped" report (closed with Ok).
// `meanwhile`, when given, runs once the acquisition started.
QStringList recordings_until_stopped(window_t& w, const QString& name, const fs::path& folder,
                                     const std::function<void()>& meanwhile = {}) {
    EXPECT_TRUE(set_infinite_acquisition(*w));
    struct report_t {
        QString title;
        QStringList lines;
    };
    const auto report = std::make_shared<report_t>(); // the dialog may come after a failed wait
    recordings_acquire_to_file(w, name, folder, [report](QDialog& dialog) {
        for (auto* label : dialog.findChildren<QLabel*>())
            report->lines << label->text();
        report->title = dialog.windowTitle();
        keep_picture(&dialog, "acquire-to-file-stopped.png");
        click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    if (meanwhile)
        meanwhile();
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !report->title.isEmpty(); }, hang_bound::ms))
        << "the acquisition did not stop";
    EXPECT_EQ(report->title, "Acquisition Stopped");
    EXPECT_FALSE(w->acquisition_running());
    return report->lines;
}

void recordings_cancel(QDialog& dialog) {
    click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
}

std::string recordings_file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The count a description holds now, as any JSON reader reads it; -1 while it is no JSON.
int64_t recordings_count(const fs::path& description) {
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(recordings_file_text(description)));
    if (!document.isObject())
        return -1;
    return document.object().value("frame_config").toObject().value("buffer_count").toInteger(-1);
}

// The count of a description written during an acquisition, in its field of fixed width (the
// number, then a blank); nothing for a description in its plain form, written at the end.
std::optional<int64_t> recordings_count_in_place(const std::string& text) {
    const std::string field = "\"buffer_count\": ";
    const size_t at = text.find(field);
    if (at == std::string::npos)
        return std::nullopt;
    size_t end = at + field.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    if (end == at + field.size() || end >= text.size() || text[end] != ' ')
        return std::nullopt;
    return std::stoll(text.substr(at + field.size(), end - at - field.size()));
}

// Every buffer's bytes are those of the file at its place.
bool recordings_buffers_are_the_file(const std::vector<std::shared_ptr<Buffer>>& buffers, const fs::path& data) {
    const std::string bytes = recordings_file_text(data);
    uint64_t at = 0;
    for (const auto& buffer : buffers) {
        const uint64_t size = buffer->data_layout().buffer_bytes();
        if (at + size > bytes.size() || std::memcmp(buffer->data(), bytes.data() + at, size) != 0)
            return false;
        at += size;
    }
    return true;
}

// A limit on the size of the files this process writes, for the life of the object: a write past
// it fails, as on a full disk.
class recordings_file_limit_t {
  public:
    explicit recordings_file_limit_t(uint64_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit files{bytes, m_before.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &files), 0);
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~recordings_file_limit_t() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::signal(SIGXFSZ, m_signal);
    }
    recordings_file_limit_t(const recordings_file_limit_t&) = delete;
    recordings_file_limit_t& operator=(const recordings_file_limit_t&) = delete;

  private:
    rlimit m_before{};
    sighandler_t m_signal = SIG_DFL;
};

// The test again in a child process, with the role and folder in its environment; its output in
// `output`. `wrapper`, when given, is the command the child is started through (its arguments
// go on with this executable and the test's filter). Returns the child's process id (waited
// for by the caller).
pid_t recordings_start_child(const std::string& role, const fs::path& folder, const fs::path& output,
                             std::vector<std::string> wrapper = {}) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind(std::string(recordings_child_variable) + "=", 0) != 0)
            environment.emplace_back(*e);
    environment.push_back(std::string(recordings_child_variable) + "=" + role + ":" + folder.string());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = std::move(wrapper);
    arguments.push_back(fs::read_symlink("/proc/self/exe").string());
    arguments.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The child's role and folder, when this is the child.
std::optional<std::pair<std::string, fs::path>> recordings_child_role() {
    const char* value = std::getenv(recordings_child_variable);
    if (!value)
        return std::nullopt;
    const std::string text = value;
    const auto colon = text.find(':');
    return std::pair{text.substr(0, colon), fs::path(text.substr(colon + 1))};
}

} // namespace

// Another program cuts a mapped record file short under its viewer: a record typed into the record
// box that the file no longer holds is refused in words, and the program goes on showing the
// records the file still holds.
TEST(WindowRecordings, AMappedFileCutShortUnderItsViewerRefusesTheRecordsItLost) {
    EMULATE_BOARDS("56");
    recordings_viewer_t v("cut", "big");
    ASSERT_TRUE(v.mapped());
    auto& [answers, w, folder, pair, viewer] = v;
    const auto& frame = viewer->display_manager()->held_frame;

    // The first four buffers (4000 records) stay in the file.
    fs::resize_file(pair.data, 4 * pair.buffer_bytes);
    ASSERT_NO_FATAL_FAILURE(recordings_type_record(viewer, 16000));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !v.answers.titled("Display").empty(); }, hang_bound::ms));
    EXPECT_EQ(answers.titled("Display"), (std::vector<std::string>{"Record 16000 is no longer in its file: the file " +
                                                                   pair.data.string() + " has changed on disk."}));

    ASSERT_NO_FATAL_FAILURE(recordings_show_record(viewer, 2));
    keep_picture(viewer, "viewer-of-a-cut-file.png");
    EXPECT_EQ(answers.titled("Display").size(), 1u) << "a record the file holds shows";
    EXPECT_FALSE(mapped_buffer_lost(*frame.buffers.at(0)));
    EXPECT_TRUE(mapped_buffer_lost(*frame.buffers.at(15)));
    viewer->close();
}

// Tools > Acquire to file of the name and folder of a recording a viewer maps: asked, and answered
// Yes, it writes the new recording in new files, and the viewer still shows the old one's
// records, byte for byte.
TEST(WindowRecordings, ANewRecordingOfTheSameNameLeavesTheViewerItsRecords) {
    EMULATE_BOARDS("56");
    recordings_viewer_t v("replaced", "again");
    ASSERT_TRUE(v.mapped());
    auto& [answers, w, folder, pair, viewer] = v;
    const auto& frame = viewer->display_manager()->held_frame;

    recordings_acquire_to_file(w, "again", folder);
    ASSERT_EQ(answers.titled("Acquire to file"),
              (std::vector<std::string>{pair.description.string() + " already exists.\nDo you want to replace it?"}));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !v.w->acquisition_running(); }, hang_bound::ms));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return recordings_count(v.pair.description) >= 1; }, hang_bound::ms));
    EXPECT_LT(fs::file_size(pair.data), 4 * pair.buffer_bytes) << "the new recording is in its place";

    ASSERT_NO_FATAL_FAILURE(recordings_show_record(viewer, 16000));
    EXPECT_TRUE(answers.titled("Display").empty()) << answers.titled("Display").front();
    const Buffer& shown = *frame.buffers.at(15); // records 15001 to 16000
    bool same = true;
    for (uint64_t i = 0; i < pair.buffer_bytes && same; ++i)
        same = shown.data()[i] == recordings_big_pair_t::byte(15 * pair.buffer_bytes + i);
    EXPECT_TRUE(same) << "the viewer keeps the earlier recording's bytes";
    EXPECT_FALSE(mapped_buffer_lost(shown));
    viewer->close();
}

// OK on the name of a recording asks first, as a file dialog does: No returns to the dialog with
// what was typed and writes nothing; Yes writes the new recording over it.
TEST(WindowRecordings, AcquireToFileAsksBeforeItWritesOverARecording) {
    EMULATE_BOARDS("56");
    recordings_answers_t answers;
    window_t w = recordings_window("recordings-ask");
    const auto folder = recordings_folder(w, "window-recordings-ask");
    std::ofstream(folder / "take.json") << "the earlier description";
    std::ofstream(folder / "take.bin") << "the earlier data";

    answers.question = QMessageBox::No;
    QString name_again;
    recordings_acquire_to_file(w, "take", folder, [&](QDialog& dialog) {
        name_again = dialog.findChild<QLineEdit*>("fileNameLineEdit")->text();
        recordings_cancel(dialog);
    });
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].kind, ui::message_kind::question);
    EXPECT_EQ(answers.shown[0].title, "Acquire to file");
    EXPECT_EQ(answers.shown[0].text,
              QString::fromStdString((folder / "take.json").string()) + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(answers.shown[0].default_button, QMessageBox::No);
    EXPECT_EQ(name_again, "take") << "No returns to the dialog as it was";
    EXPECT_FALSE(w->acquisition_running());
    EXPECT_EQ(recordings_file_text(folder / "take.json"), "the earlier description");
    EXPECT_EQ(recordings_file_text(folder / "take.bin"), "the earlier data");

    // A data file alone is a recording too.
    fs::remove(folder / "take.json");
    answers.shown.clear();
    recordings_acquire_to_file(w, "take", folder, recordings_cancel);
    EXPECT_EQ(
        answers.titled("Acquire to file"),
        (std::vector<std::string>{(folder / "take.bin").string() + " already exists.\nDo you want to replace it?"}));
    EXPECT_EQ(recordings_file_text(folder / "take.bin"), "the earlier data");

    answers.question = QMessageBox::Yes;
    recordings_acquire_to_file(w, "take", folder);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }, hang_bound::ms));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return recordings_count(folder / "take.json") >= 1; }, hang_bound::ms));
    const auto acquired = w->display_manager()->held_frame.buffers;
    ASSERT_FALSE(acquired.empty());
    EXPECT_EQ(fs::file_size(folder / "take.bin"),
              uint64_t(recordings_count(folder / "take.json")) * acquired.front()->dma.memory.size);

    // A new name asks nothing.
    answers.shown.clear();
    recordings_acquire_to_file(w, "fresh", folder);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }, hang_bound::ms));
    EXPECT_TRUE(answers.shown.empty());
}

// Names that would leave the chosen folder (or hide the files) are refused with Save Data's words,
// and the dialog shows again; nothing is written anywhere.
TEST(WindowRecordings, AcquireToFileRefusesTheNamesSaveDataRefuses) {
    EMULATE_BOARDS("56");
    recordings_answers_t answers;
    window_t w = recordings_window("recordings-names");
    const auto root = recordings_folder(w, "window-recordings-names");
    const auto folder = root / "a" / "b";
    fs::create_directories(folder);
    const std::string separators = "The record name must not contain '/', '\\' or '..'.";
    const struct {
        QString name;
        std::string refusal;
    } cases[] = {
        {"../../escaped-a2f", separators},
        {"sub/name", separators},
        {"back\\slash", separators},
        {"two..dots", separators},
        {"", "The record name must not be empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        answers.shown.clear();
        bool shown_again = false;
        recordings_acquire_to_file(w, c.name, folder, [&](QDialog& dialog) {
            shown_again = true;
            recordings_cancel(dialog);
        });
        EXPECT_EQ(answers.titled("Acquire to file"), (std::vector<std::string>{c.refusal}));
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].kind, ui::message_kind::warning);
        EXPECT_TRUE(shown_again);
        EXPECT_FALSE(w->acquisition_running());
    }
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            written.push_back(entry.path().string());
    EXPECT_TRUE(written.empty()) << written.front();
}

// The disk fills during Acquire to file (the program runs with a limit on the size of its files):
// the acquisition stops with the writer's words, and File > Load Data loads the recording with
// every buffer written whole.
TEST(WindowRecordings, ADiskThatFillsStopsTheRecordingAndKeepsWhatItHolds) {
    EMULATE_BOARDS("56");
    constexpr uint64_t limit = uint64_t(3) << 20;
    if (const auto child = recordings_child_role()) {
        ASSERT_EQ(child->first, "full");
        const rlimit files{limit, RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &files), 0);
        ::signal(SIGXFSZ, SIG_IGN); // the write past the limit fails, as on a full disk
        recordings_answers_t answers;
        window_t w = recordings_window("recordings-full-child");
        const QStringList lines = recordings_until_stopped(w, "filled", child->second);
        const QString data = QString::fromStdString((child->second / "filled.bin").string());
        ASSERT_EQ(lines.size(), 1) << lines.join("|").toStdString();
        EXPECT_TRUE(lines[0].startsWith("Acquire to file stopped: could not write " + data +
                                        ": File too large.\n"
                                        "The recording keeps the "))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(" buffers written whole.\n")) << lines[0].toStdString();
        return;
    }

    recordings_answers_t answers;
    window_t w = recordings_window("recordings-full");
    const auto folder = recordings_folder(w, "window-recordings-full");
    const auto output = w.scratch.root / "child.txt";
    const pid_t child = recordings_start_child("full", folder, output);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string said = recordings_file_text(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    ASSERT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
    EXPECT_EQ(fs::file_size(folder / "filled.bin"), limit) << "the disk held no more";

    Orvane* viewer = recordings_load(w, folder / "filled.json");
    ASSERT_NE(viewer, nullptr) << (answers.shown.empty() ? std::string() : answers.shown.back().text.toStdString());
    const auto& loaded = viewer->display_manager()->held_frame.buffers;
    const uint64_t bytes = loaded.front()->data_layout().buffer_bytes();
    EXPECT_EQ(loaded.size(), limit / bytes) << "every buffer written whole, and none cut short";
    EXPECT_EQ(recordings_count(folder / "filled.json"), int64_t(limit / bytes));
    EXPECT_NE(said.find("The recording keeps the " + std::to_string(limit / bytes) + " buffers written whole."),
              std::string::npos)
        << said;
    viewer->close();
}

// The same onto a file system that fills (a small one of its own, mounted for the child alone):
// the description cannot even be written again in its plain form at the end, and the one
// written during the acquisition serves. The child loads the recording itself, as the file
// system goes with it. Needs the right to mount (root, or a user namespace).
TEST(WindowRecordings, ARecordingOntoAFileSystemThatFillsLoadsWithItsWholeBuffers) {
    EMULATE_BOARDS("56");
    if (const auto child = recordings_child_role()) {
        ASSERT_EQ(child->first, "small");
        recordings_answers_t answers;
        window_t w = recordings_window("recordings-small-child");
        const QStringList lines = recordings_until_stopped(w, "filled", child->second);
        ASSERT_EQ(lines.size(), 1) << lines.join("|").toStdString();
        EXPECT_TRUE(lines[0].contains(": No space left on device.\nThe recording keeps the "))
            << lines[0].toStdString();
        const fs::path description = child->second / "filled.json";
        const int64_t counted = recordings_count(description);
        ASSERT_GE(counted, 1);
        const std::string wide = "\"buffer_count\": " + std::to_string(counted) + " ";
        EXPECT_NE(recordings_file_text(description).find(wide), std::string::npos) << "the acquisition's description";

        Orvane* viewer = recordings_load(w, description);
        ASSERT_NE(viewer, nullptr) << (answers.shown.empty() ? std::string() : answers.shown.back().text.toStdString());
        const auto& loaded = viewer->display_manager()->held_frame.buffers;
        const uint64_t bytes = loaded.front()->data_layout().buffer_bytes();
        EXPECT_EQ(int64_t(loaded.size()), counted);
        EXPECT_EQ(loaded.size(), fs::file_size(child->second / "filled.bin") / bytes) << "every buffer written whole";
        viewer->close();
        return;
    }

    const fs::path folder = fs::temp_directory_path() / ("pelorin-recordings-small-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path output = folder.parent_path() / (folder.filename().string() + ".txt");
    const pid_t child = recordings_start_child(
        "small", folder, output,
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount -t tmpfs -o size=3m pelorin-small \"$0\" || exit 77; exec \"$@\"", folder.string()});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string said = recordings_file_text(output);
    fs::remove(output);
    fs::remove_all(folder);
    if (WIFEXITED(status) && said.find("[==========]") == std::string::npos)
        GTEST_SKIP() << "no file system of its own could be mounted here:\n" << said;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
}

// The program is killed during Acquire to file, while it records (a few buffers counted in the
// description written during the acquisition, the data file still growing, the run far from its
// end): File > Load Data loads the recording with the buffers that reached the disk whole.
TEST(WindowRecordings, AKilledRecordingLoadsWithTheBuffersThatReachedTheDisk) {
    EMULATE_BOARDS("56");
    // However late the kill comes on a busy machine, the recording does not fill the disk: the
    // run ends at this size.
    constexpr uint64_t limit = uint64_t(1) << 30;
    if (const auto child = recordings_child_role()) {
        ASSERT_EQ(child->first, "kill");
        const rlimit files{limit, RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &files), 0);
        ::signal(SIGXFSZ, SIG_IGN);
        recordings_answers_t answers;
        window_t w = recordings_window("recordings-kill-child");
        ASSERT_TRUE(set_infinite_acquisition(*w));
        recordings_acquire_to_file(w, "killed", child->second);
        ASSERT_TRUE(w->acquisition_running());
        shell_dialogs::wait_until([] { return false; }, hang_bound::ms); // until killed
        FAIL() << "not killed";
    }

    recordings_answers_t answers;
    window_t w = recordings_window("recordings-kill");
    const auto folder = recordings_folder(w, "window-recordings-kill");
    const fs::path description = folder / "killed.json";
    const fs::path data = folder / "killed.bin";
    const auto output = w.scratch.root / "child.txt";
    const pid_t child = recordings_start_child("kill", folder, output);
    ASSERT_GT(child, 0);
    // Killed with a few buffers counted, once the data file grew past what they hold.
    std::string seen; // the description that counted them
    uint64_t seen_size = 0;
    const bool counted_some = shell_dialogs::wait_until(
        [&] {
            if (recordings_count(description) < 5)
                return false;
            seen = recordings_file_text(description);
            seen_size = fs::file_size(data);
            return true;
        },
        hang_bound::ms);
    const std::optional<int64_t> in_place = recordings_count_in_place(seen);
    const bool growing =
        in_place && shell_dialogs::wait_until([&] { return fs::file_size(data) > seen_size; }, hang_bound::ms);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(counted_some) << recordings_file_text(output);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << recordings_file_text(output);
    ASSERT_TRUE(in_place) << "the recording had ended before the kill: its description is the final one\n" << seen;
    EXPECT_GE(*in_place, 5) << "counted in place during the acquisition";
    ASSERT_TRUE(growing) << "the data file stopped growing at " << seen_size << " bytes before the kill";
    const std::string left = recordings_file_text(description);
    EXPECT_TRUE(recordings_count_in_place(left)) << "killed, the recording keeps the acquisition's description\n"
                                                 << left;

    const int64_t counted = recordings_count(description);
    const uint64_t size = fs::file_size(data);
    Orvane* viewer = recordings_load(w, description);
    ASSERT_NE(viewer, nullptr) << (answers.shown.empty() ? std::string() : answers.shown.back().text.toStdString());
    const auto& loaded = viewer->display_manager()->held_frame.buffers;
    const uint64_t bytes = loaded.front()->data_layout().buffer_bytes();
    EXPECT_LT(size, limit) << "killed before the run's end";
    EXPECT_LT(uint64_t(counted), limit / bytes) << "the count is below the run's total";
    EXPECT_EQ(int64_t(loaded.size()), counted);
    EXPECT_LE(loaded.size() * bytes, size) << "every counted buffer is whole in the file";
    // Every buffer whole in the file is counted, but for one whose count the kill came before.
    EXPECT_TRUE(loaded.size() == size / bytes || (loaded.size() + 1 == size / bytes && size % bytes == 0))
        << loaded.size() << " buffers of " << bytes << " bytes loaded from " << size << " bytes";
    EXPECT_GE(loaded.size(), 5u);
    EXPECT_TRUE(recordings_buffers_are_the_file(loaded, data)) << "the buffers loaded are the file's, in order";
    viewer->close();
}

// The count cannot be written in place during Acquire to file: the description's disk refuses the
// write (its descriptor is made one of /dev/full) while the data file still takes its bytes. The
// acquisition stops with the writer's words, and File > Load Data loads the recording with the
// buffers whose count was written: the buffer whose count was refused is in the data file, last,
// and not claimed; nothing is written after it.
TEST(WindowRecordings, ACountThatCannotBeWrittenStopsTheRecordingAndClaimsNoMore) {
    EMULATE_BOARDS("56");
    // Should the refusal not stop it, the recording ends at this size, as on a full disk.
    const recordings_file_limit_t limit(uint64_t(256) << 20);
    recordings_answers_t answers;
    window_t w = recordings_window("recordings-count");
    const auto folder = recordings_folder(w, "window-recordings-count");
    const fs::path description = folder / "refused.json";
    const fs::path data = folder / "refused.bin";
    int64_t counted_before = -1;
    const QStringList lines = recordings_until_stopped(w, "refused", folder, [&] {
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return recordings_count(description) >= 3; }, hang_bound::ms));
        ASSERT_GE(refused_writes::refuse_writes_on(description), 0)
            << "the writer keeps no descriptor on " << description;
        counted_before = recordings_count(description);
    });
    ASSERT_GE(counted_before, 3);
    const int64_t counted = recordings_count(description);
    EXPECT_GE(counted, counted_before) << "no count written is taken back";
    const std::string expected = "Acquire to file stopped: could not write " + description.string() +
                                 ": No space left on device.\nThe recording keeps the " + std::to_string(counted) +
                                 " buffers written whole.\n";
    EXPECT_EQ(lines, QStringList{QString::fromStdString(expected)});

    Orvane* viewer = recordings_load(w, description);
    ASSERT_NE(viewer, nullptr) << (answers.shown.empty() ? std::string() : answers.shown.back().text.toStdString());
    const auto& loaded = viewer->display_manager()->held_frame.buffers;
    const uint64_t bytes = loaded.front()->data_layout().buffer_bytes();
    EXPECT_EQ(int64_t(loaded.size()), counted);
    EXPECT_EQ(fs::file_size(data), (loaded.size() + 1) * bytes)
        << "the buffer whose count was refused is in the file, not claimed, and nothing after it";
    EXPECT_TRUE(recordings_buffers_are_the_file(loaded, data)) << "the buffers loaded are the file's, in order";
    viewer->close();
}

// A save that died left temporaries beside the files it was writing: the next Save Data of the same
// name into the folder removes them, and leaves those of other names and those a live writer holds.
TEST(WindowRecordings, SaveDataRemovesTheTemporariesADeadSaveOfItsNameLeft) {
    EMULATE_BOARDS("56");
    recordings_answers_t answers;
    window_t w = recordings_window("recordings-temporaries");
    const auto frame = w.acquire_once();
    ASSERT_FALSE(frame.empty());
    const auto folder = recordings_folder(w, "window-recordings-temporaries");
    // Records past those of this frame: only a removal takes them away, not this save's own files.
    const std::vector<std::string> dead = {"rec_TD_ChA_R5207.txt.part", "rec_TD_ChB_R5208.txt.part", "rec.json.part",
                                           "rec_TD_R5209_volts.csv.part", "rec_npt_footer_R5210.txt.part"};
    const std::vector<std::string> kept = {"record_TD_ChA_R1.txt.part", "other.txt.part", "rec_notes.txt",
                                           "rec_TD_ChA_R99999.txt.part"};
    for (const auto& name : dead)
        std::ofstream(folder / name) << "half a record";
    for (const auto& name : kept)
        std::ofstream(folder / name) << "not the save's to remove";
    // A writer that lives (another program's save of the name) holds its temporary.
    const int live = ::open((folder / "rec_TD_ChA_R99999.txt.part").c_str(), O_WRONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    assembled_window::choose(*w, "File", "Save Data");
    ASSERT_TRUE(
        shell_dialogs::wait_until([] { return shown_window<Save_records_widget>() != nullptr; }, hang_bound::ms))
        << "the save dialog did not open";
    Save_records_widget* dialog = shown_window<Save_records_widget>();
    type_into(dialog->form().nameLineEdit, "rec");
    type_into(dialog->form().pathLineEdit, QString::fromStdString(folder.string()));
    pick(dialog->form().formatComboBox, "*.txt");
    click(dialog->form().savePushButton);
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] {
            for (const auto& text : answers.titled("Save Records"))
                if (text.rfind("Done", 0) == 0)
                    return true;
            return false;
        },
        hang_bound::ms))
        << "no end box";
    ::close(live);

    for (const auto& name : dead)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / "rec_TD_ChA_R1.txt")) << "the save itself";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part")
            left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"other.txt.part", "rec_TD_ChA_R99999.txt.part", "record_TD_ChA_R1.txt.part"}));
}
