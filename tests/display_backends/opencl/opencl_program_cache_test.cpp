// The OpenCL programs' binaries in the cache folder, on the runtime's CPU device: a second
// build takes the stored binary; a changed text, another device's key and a damaged or
// refused file are built again from the text (never trusted) and stored anew; a build from
// the text tells the thread's busy listener, one from the cache does not; and a display
// window made on the OpenCL back end shows a busy cursor while its programs are built.
#include "display/backends/opencl_kernel_sources.h"
#include "display/display_busy.h"
#include "display/opencl_program_cache.h"
#include "display/qkd_window_dx11.h"
#include "model/notifier.h"
#include "platform/os/small_file.h"
#include "tests/display_backends/backend_test_support.h"
#include "tests/display_opencl/opencl_test_support.h"
#include "tests/support/hostile_files.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

size_t files_in(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

class OpenclProgramCache : public backend_test::logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        opencl_test::use_cpu_device();
        ASSERT_EQ(ocl::load_opencl_library(), 0);
        ASSERT_TRUE(folder.isValid());
        device.select(0);
        context.create(device);
    }
    // Builds the 2-D program's text (or `source`) with the cache folder; whether the busy
    // listener was told, as (true, false) pairs.
    std::vector<bool> build(ocl::opencl_program& program, const std::string& source = kernel_source_2d) {
        std::vector<bool> told;
        const display_busy::listen listen([&](bool busy) { told.push_back(busy); });
        program.build(source, device, context, path());
        return told;
    }
    std::string path() const { return folder.path().toStdString(); }
    std::string file_of(const std::string& source = kernel_source_2d) const {
        return ocl::program_cache_path(path(), ocl::program_cache_key(device, source));
    }
    // The program's kernel of that name can be made (the binary is a working program).
    static bool has_kernel(ocl::opencl_program& program, const char* name) {
        ocl::opencl_kernel kernel;
        try {
            kernel.create(program, name);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    QTemporaryDir folder;
    ocl::opencl_device device;
    ocl::opencl_context context;
};

const std::vector<bool> told_busy{true, false};

} // namespace

TEST_F(OpenclProgramCache, ASecondBuildTakesTheStoredBinaryAndAChangedTextIsBuiltAgain) {
    ocl::opencl_program first;
    EXPECT_EQ(build(first), told_busy) << "built from the text";
    EXPECT_FALSE(first.from_cache());
    ASSERT_TRUE(std::filesystem::exists(file_of()));
    EXPECT_EQ(files_in(path()), 1u) << "no temporary file left";

    ocl::opencl_program second;
    EXPECT_TRUE(build(second).empty()) << "nothing to wait for";
    EXPECT_TRUE(second.from_cache());
    EXPECT_TRUE(has_kernel(second, "U16tableTo2DImage"));

    const std::string changed = kernel_source_2d + "\n// one more line\n";
    ASSERT_NE(file_of(changed), file_of());
    ocl::opencl_program third;
    EXPECT_EQ(build(third, changed), told_busy);
    EXPECT_FALSE(third.from_cache());
    EXPECT_EQ(files_in(path()), 2u);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(OpenclProgramCache, AFileOfAnotherKeyOrDamagedIsNotTakenAndIsStoredAnew) {
    ocl::opencl_program made;
    build(made);
    const std::string good = file_bytes(file_of());
    const std::string key = ocl::program_cache_key(device, kernel_source_2d);
    ASSERT_TRUE(ocl::read_program_binary(file_of(), key).has_value());

    // The same file read for other keys: another device, driver, vendor or text.
    for (const auto& other :
         {ocl::program_cache_key("another device", "", "", kernel_source_2d),
          ocl::program_cache_key(device, kernel_source_main), ocl::program_cache_key(device, kernel_source_2d + " ")}) {
        ASSERT_NE(other, key);
        EXPECT_FALSE(ocl::read_program_binary(file_of(), other).has_value()) << other;
    }

    struct damage {
        const char* what;
        std::string bytes;
    };
    std::string flipped_binary = good, flipped_key = good, flipped_sum = good;
    flipped_binary[good.size() / 2] ^= 0x20;
    flipped_key[40] ^= 0x01; // within the key, after the magic and its size
    flipped_sum.back() ^= 0x01;
    const damage cases[] = {
        {"empty", ""},
        {"cut short by one byte", good.substr(0, good.size() - 1)},
        {"cut in the binary", good.substr(0, good.size() / 2)},
        {"a byte more", good + "x"},
        {"a byte of the binary changed", flipped_binary},
        {"a byte of the key changed", flipped_key},
        {"the checksum changed", flipped_sum},
        {"another device's file in its place",
         [&] {
             const std::string elsewhere = path() + "/elsewhere.clbin";
             const auto binary = ocl::read_program_binary(file_of(), key);
             ocl::write_program_binary(elsewhere, ocl::program_cache_key("another device", "", "", kernel_source_2d),
                                       *binary);
             return file_bytes(elsewhere);
         }()},
    };
    for (const damage& c : cases) {
        write_bytes(file_of(), c.bytes);
        EXPECT_FALSE(ocl::read_program_binary(file_of(), key).has_value()) << c.what;
        ocl::opencl_program rebuilt;
        EXPECT_EQ(build(rebuilt), told_busy) << c.what;
        EXPECT_FALSE(rebuilt.from_cache()) << c.what;
        EXPECT_TRUE(has_kernel(rebuilt, "U8to2DImage")) << c.what;
        EXPECT_TRUE(ocl::read_program_binary(file_of(), key).has_value()) << c.what << ": stored anew";
    }
    std::filesystem::remove(path() + "/elsewhere.clbin");

    // A whole file whose binary the device refuses: built from the text, stored anew.
    ASSERT_TRUE(ocl::write_program_binary(file_of(), key, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'g'}));
    ocl::opencl_program refused;
    EXPECT_EQ(build(refused), told_busy);
    EXPECT_FALSE(refused.from_cache());
    EXPECT_TRUE(has_kernel(refused, "U8to2DImage"));
    ocl::opencl_program again;
    build(again);
    EXPECT_TRUE(again.from_cache()) << "the refused file was replaced";
    EXPECT_EQ(files_in(path()), 1u);
}

TEST_F(OpenclProgramCache, AFolderThatCannotBeWrittenOnlyCostsTheCache) {
    const std::string blocked = path() + "/a-file";
    write_bytes(blocked, "not a folder");
    ocl::opencl_program program;
    std::vector<bool> told;
    {
        const display_busy::listen listen([&](bool busy) { told.push_back(busy); });
        program.build(kernel_source_2d, device, context, blocked);
    }
    EXPECT_EQ(told, told_busy);
    EXPECT_TRUE(has_kernel(program, "U8to2DImage"));
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(OpenclProgramCache, TheFolderIsTheUsersCacheFolder) {
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME"), home = qgetenv("HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(ocl::program_cache_folder(), "/somewhere/cache/pelorin/opencl-programs");
    qunsetenv("XDG_CACHE_HOME");
    qputenv("HOME", "/home/someone");
    EXPECT_EQ(ocl::program_cache_folder(), "/home/someone/.cache/pelorin/opencl-programs");
    qputenv("XDG_CACHE_HOME", "relative/is/ignored");
    EXPECT_EQ(ocl::program_cache_folder(), "/home/someone/.cache/pelorin/opencl-programs");
    qputenv("HOME", home);
    if (xdg.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", xdg);
}

// ---------------------------------------------------------------------------------------
// The display window.

namespace {

class busy_window : public QKDWindow_DX11 {
  public:
    busy_window() : QKDWindow_DX11(0, rendererBackend::OPENCL, 0, nullptr) { m_graph_type = Graph_type(0); }
    void take_screenshot_() override {}
};

} // namespace

TEST_F(OpenclProgramCache, AWindowOnOpenclShowsABusyCursorWhileItsProgramsAreBuiltAndNotWhenTheyAreStored) {
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", folder.path().toLocal8Bit());
    set_device_probes({[] { return 0; }, ocl::opencl_device_supported});
    register_opencl_display_backend([] { return std::make_unique<opencl_test::null_renderer>(); });
    // What the cursor is each time the window's display is told of a long step (the
    // window's own listener runs first).
    auto cursors_while_made = [] {
        std::vector<std::pair<bool, int>> seen;
        const display_busy::listen listen([&](bool busy) {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            seen.emplace_back(busy, cursor ? int(cursor->shape()) : -1);
        });
        busy_window window;
        EXPECT_TRUE(window.is_init());
        return seen;
    };
    const std::vector<std::pair<bool, int>> busy_then_back{
        {true, int(Qt::BusyCursor)}, {false, -1}, {true, int(Qt::BusyCursor)}, {false, -1}};
    EXPECT_EQ(cursors_while_made(), busy_then_back) << "two programs built from their text";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(cursors_while_made().empty()) << "both taken from the cache";

    notifier::instance().clear();
    register_display_backend(rendererBackend::OPENCL, {});
    set_device_probes({});
    if (xdg.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", xdg);
}

// Stored programs that are no files: a FIFO no one writes to, a link to a device, a file larger
// than any program, a folder and garbage in the place of a stored program are passed over at once,
// holding no more memory than a program can take; a store onto a link to a device leaves the device
// as it was, and onto a folder is refused.
TEST_F(OpenclProgramCache, StoredProgramsThatAreNoFilesArePassedOverAtOnce) {
    QTemporaryDir scratch;
    const std::filesystem::path folder = scratch.path().toStdString();
    const std::string key = ocl::program_cache_key("device", "vendor", "driver", "kernel source");
    const std::string path = ocl::program_cache_path(folder.string(), key);
    hostile_files::each_kind(path, folder, os::file_kind_bound(os::file_kind_t::program_cache),
                             [&](hostile_files::kind_t) { EXPECT_FALSE(ocl::read_program_binary(path, key)); });

    const std::vector<unsigned char> binary = {1, 2, 3};
    for (const auto kind : {hostile_files::kind_t::device_link, hostile_files::kind_t::folder}) {
        SCOPED_TRACE(hostile_files::kind_name(kind));
        if (const auto reason = hostile_files::make(kind, path, folder / "devices", 0)) {
            std::printf("[  SKIPPED ] %s: %s\n", hostile_files::kind_name(kind), reason->c_str());
            continue;
        }
        EXPECT_FALSE(ocl::write_program_binary(path, key, binary));
        if (kind == hostile_files::kind_t::device_link) {
            struct stat node {};
            ASSERT_EQ(::stat((folder / "devices" / "own-zero-device").c_str(), &node), 0);
            EXPECT_TRUE(S_ISCHR(node.st_mode));
            EXPECT_EQ(node.st_rdev, ::makedev(1, 5));
        }
    }
    std::filesystem::remove_all(path);
    ASSERT_TRUE(ocl::write_program_binary(path, key, binary));
    EXPECT_EQ(ocl::read_program_binary(path, key), binary);
}
