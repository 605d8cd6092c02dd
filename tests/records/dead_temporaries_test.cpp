// The temporaries a dead save left: removed by the next save of the same record name, and only
// those: not a live writer's, not another name's, not what is no regular file (a FIFO would hang
// a reader, a link would reach outside the folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "platform/os/atomic_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> dead_temporaries_left(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DeadTemporaries, OnlyTheDeadTemporariesOfTheNameGo) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const fs::path folder = dir.path().toStdString();
    for (const char* name : {"scan.json.part", "scan_TD_ChA_R1.txt.part", "scan_npt_footer_R2.txt.part",
                             "scan_live.bin.part", "scanner.json.part", "other.json.part", "scan.json", "scan.part"})
        std::ofstream(folder / name) << "bytes";
    ASSERT_EQ(::mkfifo((folder / "scan_fifo.part").c_str(), 0600), 0);
    fs::create_directory(folder / "scan_folder.part");
    const fs::path target = fs::path(outside.path().toStdString()) / "target.part";
    std::ofstream(target) << "elsewhere";
    fs::create_symlink(target, folder / "scan_link.part");
    // A live writer of the name: its temporary is made and locked as every record file's is.
    const int live = open_temporary((folder / "scan_live.bin.part").string());
    ASSERT_GE(live, 0);

    EXPECT_EQ(remove_dead_temporaries(folder.string(), "scan"), 3u);
    EXPECT_EQ(
        dead_temporaries_left(folder),
        (std::vector<std::string>{"other.json.part", "scan.json", "scan.part", "scan_fifo.part", "scan_folder.part",
                                  "scan_link.part", "scan_live.bin.part", "scanner.json.part"}));
    EXPECT_TRUE(fs::exists(target));
    ::close(live);
    // Its writer gone, it is a dead save's too.
    EXPECT_EQ(remove_dead_temporaries(folder.string(), "scan"), 1u);
    EXPECT_FALSE(fs::exists(folder / "scan_live.bin.part"));

    EXPECT_EQ(remove_dead_temporaries(folder.string(), ""), 0u) << "no name names nothing";
    EXPECT_EQ(remove_dead_temporaries((folder / "missing").string(), "scan"), 0u);
}

} // namespace
