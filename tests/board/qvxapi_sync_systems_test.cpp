// Sync-device systems of the emulated board API: single-board systems tied into one more system
// by their boards' serial numbers, enumerated with the same board handles, and released.
#include "board/qvxapi_wrappers.h"
#include "board/qvxsync_binding.h"
#include "board/typed_calls.h"
#include "platform/os/library_loader.h"
#include "platform/qvxapi/sync_test_api.h"
#include "platform/qvxsync/qvxsync_emulator.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t sync_create(std::vector<std::string> entries) {
    std::vector<const char*> list;
    for (const auto& e : entries)
        list.push_back(e.c_str());
    uint32_t status = 0;
    return KorvelCreateQVXsyncSystemBySerialNumber(nullptr, list.data(), uint32_t(list.size()), &status);
}

std::string sync_serial(uint32_t system_id) {
    return qvx::get_serial_number(qvx::get_board_by_system_id(system_id, 1));
}

} // namespace

TEST(EmulatedSyncSystems, TieSingleBoardSystemsByTheirSerialNumbers) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1); // a sync device to tie them with
    EMULATE_BOARDS("56;56,56;29;56");
    const std::string s1 = sync_serial(1), s3 = sync_serial(3), s4 = sync_serial(4);
    const std::string s2 = sync_serial(2);
    ASSERT_EQ(KorvelNumOfSystems(), 4u);

    struct refused_t {
        const char* what;
        std::vector<std::string> entries;
    };
    for (const auto& row : std::vector<refused_t>{
             {"nothing named", {}},
             {"only the marker", {"JeGpfv"}},
             {"a serial number no board has", {s1, "S000000"}},
             {"a board of a multi-board system", {s1, s2}},
             {"a board named twice", {s1, s1}},
         }) {
        EXPECT_EQ(sync_create(row.entries), 0u) << row.what;
        EXPECT_EQ(KorvelNumOfSystems(), 4u) << row.what << ": nothing changes";
    }

    // The marker is skipped; the new system's boards are the named ones, in the list's order.
    EXPECT_EQ(sync_create({"JeGpfv", s4, s1}), 5u);
    EXPECT_EQ(KorvelNumOfSystems(), 5u);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(5), 2u);
    EXPECT_EQ(KorvelGetBoardBySystemID(5, 1), KorvelGetBoardBySystemID(4, 1));
    EXPECT_EQ(KorvelGetBoardBySystemID(5, 2), KorvelGetBoardBySystemID(1, 1));
    EXPECT_EQ(KorvelGetBoardBySystemID(5, 3), nullptr);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(4), 1u) << "the boards' own systems stay";
    EXPECT_EQ(sync_create({s3, s1}), 0u) << "a board already tied";
    EXPECT_EQ(KorvelBoardsFound(), 5u) << "no board more";

    EXPECT_EQ(KorvelReleaseQVXsyncSystem(5), 512u);
    EXPECT_EQ(KorvelNumOfSystems(), 4u);
    EXPECT_EQ(KorvelGetBoardBySystemID(5, 1), nullptr);
    EXPECT_NE(KorvelReleaseQVXsyncSystem(5), 512u) << "released once";
    EXPECT_NE(KorvelReleaseQVXsyncSystem(1), 512u) << "not a sync-device system";

    // A chosen id; one in use is answered but makes nothing.
    const auto choose = reinterpret_cast<qvxemu_choose_sync_system_id_t>(
        emulated_boards::emulator_export("qvxemu_choose_sync_system_id"));
    ASSERT_NE(choose, nullptr);
    choose(9);
    EXPECT_EQ(sync_create({"NoTest", s3, s1}), 9u);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(9), 2u);
    EXPECT_EQ(KorvelNumOfSystems(), 5u);
    choose(2);
    EXPECT_EQ(sync_create({s4}), 2u);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(2), 2u) << "system 2 is as it was";
    EXPECT_EQ(KorvelNumOfSystems(), 5u);

    // The reset releases every sync-device system.
    const auto reset = reinterpret_cast<qvxemu_reset_t>(emulated_boards::emulator_export("qvxemu_reset"));
    ASSERT_NE(reset, nullptr);
    reset();
    EXPECT_EQ(KorvelNumOfSystems(), 4u);
    EXPECT_EQ(sync_create({s3, s1}), 5u) << "the chosen id is forgotten too";
}

namespace {

HANDLE sync_cable_device() {
    static int token = 0;
    return &token; // the emulated cable tests only ask for a non-null device
}

} // namespace

// Without a connected sync device nothing is tied; plugged in later, the same list ties.
TEST(EmulatedSyncSystems, NeedAConnectedSyncDevice) {
    setenv("QVXSYNC_EMULATED_DEVICES", "0", 1);
    EMULATE_BOARDS("56;56");
    const std::string s1 = sync_serial(1), s2 = sync_serial(2);
    EXPECT_EQ(sync_create({"NoTest", s1, s2}), 0u);
    EXPECT_EQ(KorvelNumOfSystems(), 2u);
    const auto plug = reinterpret_cast<qvxsync_set_device_count_t>(emulated_sync::sync_export(qvxsync_set_device_count_name));
    ASSERT_NE(plug, nullptr);
    EXPECT_EQ(plug(9), -1) << "at most 8 devices";
    ASSERT_EQ(plug(1), 0);
    EXPECT_EQ(sync_create({"NoTest", s1, s2}), 3u);
    EXPECT_EQ(KorvelReleaseQVXsyncSystem(3), 512u);
    ASSERT_EQ(plug(0), 0);
    EXPECT_EQ(sync_create({s1, s2}), 0u);
}

// The cable tests answer each board's cables, plugged unless a test says otherwise, also through
// the board's handle in a sync-device system; null handles answer 0; every call is counted.
TEST(EmulatedSyncSystems, CableTestsAnswerEachBoardsCables) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_BOARDS("56;56;56");
    const auto set_cable =
        reinterpret_cast<qvxemu_set_sync_cable_t>(emulated_boards::emulator_export("qvxemu_set_sync_cable"));
    ASSERT_NE(set_cable, nullptr);
    EXPECT_EQ(set_cable(7, 1, 1, 1), -1) << "no such board";
    ASSERT_EQ(set_cable(2, 1, 1, 0), 0);
    ASSERT_EQ(set_cable(3, 1, 0, 1), 0);
    struct row_t {
        uint32_t system;
        uint8_t clock, trigger;
    };
    for (const row_t& row : {row_t{1, 1, 1}, row_t{2, 1, 0}, row_t{3, 0, 1}}) {
        HANDLE board = KorvelGetBoardBySystemID(row.system, 1);
        EXPECT_EQ(KorvelTestQVXsyncExtClockConnection(sync_cable_device(), board) & 0xFF, row.clock) << row.system;
        EXPECT_EQ(KorvelTestQVXsyncTrigConnection(sync_cable_device(), board) & 0xFF, row.trigger) << row.system;
    }
    EXPECT_EQ(KorvelTestQVXsyncExtClockConnection(nullptr, KorvelGetBoardBySystemID(1, 1)), 0u);
    EXPECT_EQ(KorvelTestQVXsyncTrigConnection(sync_cable_device(), nullptr), 0u);
    EXPECT_EQ(emulated_boards::call_count("KorvelTestQVXsyncExtClockConnection"), 4u);
    EXPECT_EQ(emulated_boards::call_count("KorvelTestQVXsyncTrigConnection"), 4u);

    // Plugged during a run, and the same board reached as board 2 of a sync-device system.
    ASSERT_EQ(sync_create({"NoTest", sync_serial(1), sync_serial(2)}), 4u);
    HANDLE tied = KorvelGetBoardBySystemID(4, 2);
    EXPECT_EQ(KorvelTestQVXsyncTrigConnection(sync_cable_device(), tied), 0u);
    ASSERT_EQ(set_cable(2, 1, 1, 1), 0);
    EXPECT_EQ(KorvelTestQVXsyncTrigConnection(sync_cable_device(), tied), 1u);
}

// The boards of a sync-device system wait for the sync device's trigger: started, they complete
// nothing until device 0 enables it; a board of a plain system does not wait.
TEST(EmulatedSyncSystems, BoardsOfASyncSystemWaitForTheSyncTrigger) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56;56;56");
    ASSERT_EQ(sync_create({"JeGpfv", sync_serial(1), sync_serial(2)}), 4u);
    std::vector<uint8_t> memory(1 << 20);
    const auto arm = [&](HANDLE h) {
        ASSERT_EQ(KorvelBeforeAsyncRead(h, 1, 0, 1024, 1, 0x7fffffff, 0x200), 512u);
        ASSERT_EQ(KorvelPostAsyncBuffer(h, memory.data(), uint32_t(memory.size())), 512u);
        ASSERT_EQ(KorvelStartCapture(h), 512u);
    };
    HANDLE tied = KorvelGetBoardBySystemID(4, 1);
    HANDLE plain = KorvelGetBoardBySystemID(3, 1);
    arm(tied);
    EXPECT_EQ(KorvelWaitAsyncBufferComplete(tied, memory.data(), 50), 579u) << "held by the sync device";
    sb_device_handle device = nullptr;
    ASSERT_EQ(sb_device_open(0, &device), 0);
    ASSERT_EQ(sb_device_set_trigger_status(device, sb_trigger_status_enabled), 0);
    EXPECT_EQ(KorvelWaitAsyncBufferComplete(tied, memory.data(), 2000), 512u) << "released";
    EXPECT_EQ(KorvelAbortAsyncRead(tied), 512u);

    ASSERT_EQ(sb_device_set_trigger_status(device, sb_trigger_status_disabled), 0);
    arm(plain);
    EXPECT_EQ(KorvelWaitAsyncBufferComplete(plain, memory.data(), 2000), 512u) << "not in a sync system";
    EXPECT_EQ(KorvelAbortAsyncRead(plain), 512u);
}
