/* pcigrab.dll as the host library uses it: loaded by name, its thirteen
 * entry points found by their undecorated names and called as __stdcall
 * functions, its five imports served by razade.dll (here the unit-test
 * host, which records the calls). */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "pcigrab/pcigrab.h"
#include "test_host.h"

namespace {

using testhost::host;
using testhost::RegWrite;

constexpr int32_t kBoard1022 = 1022;
constexpr int32_t kBoard1040 = 1040;
constexpr uint32_t kLatencyWord = 0x0000F800;
constexpr int kLutEntries = 256;

#define PCIGRAB_EXPORT_NAME(result, name, params, args) #name,
const char *const kExports[] = {PCIGRAB_EXPORTS(PCIGRAB_EXPORT_NAME)};
#undef PCIGRAB_EXPORT_NAME

class DllLoad : public ::testing::Test {
  protected:
    void SetUp() override
    {
        host().reset();
        dll_ = LoadLibraryA("pcigrab.dll");
        ASSERT_NE(dll_, nullptr) << "pcigrab.dll does not load: error " << GetLastError();
    }
    void TearDown() override
    {
        if (dll_ != nullptr)
            FreeLibrary(dll_);
    }

    template <typename Fn> Fn entry(const char *name) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(dll_, name)));
    }

    HMODULE dll_ = nullptr;
};

TEST_F(DllLoad, EveryExportIsFoundByItsUndecoratedNameOnly)
{
    for (const char *name : kExports) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(dll_, name), nullptr);
        for (const std::string &decorated : {std::string("_") + name, std::string(name) + "@4"})
            EXPECT_EQ(GetProcAddress(dll_, decorated.c_str()), nullptr) << decorated;
    }
}

/* An open and close through the DLL: the arguments reach the host's
 * operations in order and the results come back, in both directions across
 * the __stdcall boundary. */
TEST_F(DllLoad, OpensAndClosesABoardThroughTheHostLibrary)
{
    auto init = entry<InitImageBoardFn>("InitImageBoard");
    auto exit = entry<ExitImageBoardFn>("ExitImageBoard");
    auto status = entry<GetCaptureStatusFn>("GetCaptureStatus");
    ASSERT_TRUE(init && exit && status);

    BoardInfo board = testhost::makeBoard(kBoard1022);
    DriverContext *ctx = init(&board);
    ASSERT_NE(ctx, nullptr);
    std::vector<RegWrite> header;
    for (const testhost::Call &c : host().calls())
        if (c.kind == testhost::CallKind::Write && c.reg < 0x40) {
            EXPECT_EQ(c.loc, testhost::kPciLocation);
            header.push_back(RegWrite{c.reg, c.value});
        }
    const std::vector<RegWrite> expected = {{0x04, 0x00000006}, {0x0C, kLatencyWord}, {0x10, testhost::kMemoryBase}};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(status(ctx), 0);
    EXPECT_EQ(exit(ctx), 1);
    EXPECT_EQ(exit(nullptr), 1);

    BoardInfo refused = testhost::makeBoard(kBoard1022);
    refused.signature = 0;
    host().clearCalls();
    EXPECT_EQ(init(&refused), nullptr);
    EXPECT_TRUE(host().calls().empty());
}

/* Four arguments, a buffer filled by the DLL: the identity table loaded at
 * open reads back entry by entry. */
TEST_F(DllLoad, ReadsBackTheIdentityLookUpTable)
{
    auto init = entry<InitImageBoardFn>("InitImageBoard");
    auto exit = entry<ExitImageBoardFn>("ExitImageBoard");
    auto lut = entry<FillOutLUTFn>("FillOutLUT");
    ASSERT_TRUE(init && exit && lut);

    host().scriptStatus(testhost::videoTiming());
    BoardInfo board = testhost::makeBoard(kBoard1040);
    DriverContext *ctx = init(&board);
    ASSERT_NE(ctx, nullptr);
    std::vector<uint8_t> table(3 * kLutEntries, 0xEE);
    EXPECT_EQ(lut(ctx, table.data(), 0, -kLutEntries), 1);
    for (int i = 0; i < kLutEntries; ++i)
        for (int byte = 0; byte < 3; ++byte)
            ASSERT_EQ(table[3 * i + byte], i) << "entry " << i;
    EXPECT_EQ(lut(ctx, nullptr, 0, 1), 8);
    EXPECT_EQ(exit(ctx), 1);
}

} // namespace
