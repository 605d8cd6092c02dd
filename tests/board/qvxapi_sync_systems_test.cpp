// Sync-device systems of the emulated board API: single-board systems tied into one more system
// by their boards' serial numbers, enumerated with the same board handles, and released.
#include "board/qvxapi_wrappers.h"
#include "board/typed_calls.h"
#include "platform/qvxapi/sync_test_api.h"
#include "tests/support/emulated_boards.h"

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
