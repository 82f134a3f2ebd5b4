/* A configuration access at a location where no board was created answers
 * as an empty slot of a PCI bus does: reads give all ones, writes go
 * nowhere. The session counts each one, remembers the location and traces
 * it, so a host driving a board that is not there finds out. */
#include <cstring>
#include <string>
#include <vector>

#include "capi_fixture.h"

namespace capitest {
namespace {

constexpr uint16_t kEmptySlot = 0x1F3E; /* bus 249, device 30: no board is made there */

std::vector<pcigrab_sim_trace_entry> traceOf(pcigrab_sim_session *session)
{
    size_t count = 0;
    EXPECT_EQ(pcigrab_sim_trace_entries(session, nullptr, 0, &count), PCIGRAB_SIM_OK);
    std::vector<pcigrab_sim_trace_entry> entries(count);
    EXPECT_EQ(pcigrab_sim_trace_entries(session, entries.data(), entries.size(), &count), PCIGRAB_SIM_OK);
    return entries;
}

class AbsentBoard : public CapiTest {};

TEST_F(AbsentBoard, ReadsAllOnesWritesGoNowhereAndIsReported)
{
    pcigrab_sim_board *board = makeBoard(kBoard1030); /* a board elsewhere must not answer */
    uint32_t before = 0;
    ASSERT_EQ(pcigrab_sim_board_register(board, 0x44, &before), PCIGRAB_SIM_OK);

    EXPECT_EQ(PCI_Input32(kEmptySlot, 0x40), 0xFFFFFFFFu);
    PCI_Output32(kEmptySlot, 0x44, 0x12345678u);
    EXPECT_EQ(PCI_Input32(kEmptySlot, 0x44), 0xFFFFFFFFu) << "a write to an empty slot was kept";

    uint64_t count = 0;
    uint16_t last = 0;
    ASSERT_EQ(pcigrab_sim_session_absent_accesses(session_, &count, &last), PCIGRAB_SIM_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(last, kEmptySlot);
    uint32_t after = 0;
    ASSERT_EQ(pcigrab_sim_board_register(board, 0x44, &after), PCIGRAB_SIM_OK);
    EXPECT_EQ(after, before);

    /* Kind, location, register and value of each, in order. */
    std::vector<pcigrab_sim_trace_entry> absent;
    std::vector<size_t> where;
    const auto entries = traceOf(session_);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].kind == PCIGRAB_SIM_TRACE_ABSENT_READ || entries[i].kind == PCIGRAB_SIM_TRACE_ABSENT_WRITE) {
            absent.push_back(entries[i]);
            where.push_back(i);
        }
    const struct {
        int kind;
        uint16_t reg;
        uint32_t value;
    } want[] = {
        {PCIGRAB_SIM_TRACE_ABSENT_READ, 0x40, 0xFFFFFFFFu},
        {PCIGRAB_SIM_TRACE_ABSENT_WRITE, 0x44, 0x12345678u},
        {PCIGRAB_SIM_TRACE_ABSENT_READ, 0x44, 0xFFFFFFFFu},
    };
    ASSERT_EQ(absent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(absent[i].kind, want[i].kind) << i;
        EXPECT_EQ(absent[i].location, kEmptySlot) << i;
        EXPECT_EQ(absent[i].reg, want[i].reg) << i;
        EXPECT_EQ(absent[i].value, want[i].value) << i;
    }
    char text[256];
    ASSERT_EQ(pcigrab_sim_trace_describe(session_, where[0], text, sizeof text, nullptr), PCIGRAB_SIM_OK);
    EXPECT_NE(std::strstr(text, "no board at bus 249 device 30"), nullptr) << text;
}

/* The driver opened on a record whose location has no board: every access
 * of the open goes to the empty slot, and the session says so. */
TEST_F(AbsentBoard, DriverOpenedWhereNoBoardIsIsReported)
{
    pcigrab_sim_board *board = makeBoard(kBoard1022);
    static BoardInfo moved;
    std::memcpy(&moved, infoOf(board), sizeof moved);
    moved.pciLocation = kEmptySlot;
    moved.transfer = nullptr;

    DriverContext *ctx = open(&moved);
    ASSERT_NE(ctx, nullptr);
    uint64_t count = 0;
    uint16_t last = 0;
    ASSERT_EQ(pcigrab_sim_session_absent_accesses(session_, &count, &last), PCIGRAB_SIM_OK);
    EXPECT_GT(count, 10u);
    EXPECT_EQ(last, kEmptySlot);
    const auto entries = traceOf(session_);
    for (const auto &e : entries)
        if (e.kind == PCIGRAB_SIM_TRACE_READ || e.kind == PCIGRAB_SIM_TRACE_WRITE)
            ADD_FAILURE() << "the board elsewhere saw register 0x" << std::hex << e.reg;
    close(ctx);
}

} // namespace
} // namespace capitest
