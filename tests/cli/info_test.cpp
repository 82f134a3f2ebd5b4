/* `info` prints the defaults that opening a board leaves in its record
 * and its registers, for a family A and a family B board. */
#include <gtest/gtest.h>

#include <regex>

#include "program_runner.h"

namespace {

using clitest::runSim;

struct InfoCase {
    const char *board;
    std::vector<std::string> lines; /* regular expressions, each matching a whole line */
};

class InfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoTest, PrintsTheDefaults)
{
    clitest::ProgramResult r = runSim({"info", "--board", GetParam().board});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &want : GetParam().lines) {
        std::regex line("(^|\n)" + want + "(\n|$)");
        EXPECT_TRUE(std::regex_search(r.out, line)) << "no line " << want << " in\n" << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, InfoTest,
    ::testing::Values(InfoCase{"1013",
                               {"board 1013 \\(family A\\), PCI location 0x[0-9A-F]{4}, IRQ 11, frame time 40 ms, .*",
                                " +videoParam\\[9\\] +scan offsets \\(x, y\\) +147, 12 \\(0x000C0093\\)",
                                " +videoParam\\[19\\] +constant for the host +354163221 \\(0x151C1A15\\)",
                                " +videoParam\\[12\\] +active size +768 x 576 \\(0x02400300\\)",
                                " +captureParam\\[4\\] +pixel format of the buffer target +14",
                                " +captureParam\\[11\\] +pixels per line +945",
                                " +buffer \\(target 1\\) +format 14 +grey8 +8 bits in 1 byte",
                                " +sourceRect +0, 0, 768, 576 \\(768 x 576\\)",
                                /* no look-up table: the access bit stays set in 0x40, the
                                 * preparing write is left in 0x58 */
                                " +0x40 \\S+ +81FC84A4 .*", " +0x58 \\S+ +0BFC0000 .*", " +0x44 \\S+ +00000000 .*"}},
                      InfoCase{"1030",
                               {"board 1030 \\(family B\\), .*",
                                " +videoParam\\[9\\] +scan offsets \\(x, y\\) +156, 35 \\(0x0023009C\\)",
                                " +videoParam\\[14\\] +seven-bit setting +118",
                                " +captureParam\\[4\\] +pixel format of the buffer target +15",
                                " +captureParam\\[14\\] +value of code 14 +0 \\(0x00000000\\)",
                                /* format 15 recorded after the figures of 14 were taken */
                                " +buffer \\(target 1\\) +format 15 +grey10 +8 bits in 1 byte",
                                " +board \\(target 0\\) +format 15 +grey10 +10 bits in 2 bytes",
                                " +0x40 \\S+ +81FC84A4 .*"}},
                      InfoCase{"1060",
                               {"board 1060 \\(family B\\), .*", " +captureParam\\[5\\] +second format \\(1060\\) +14",
                                /* the identity table was loaded: the access bit is clear again */
                                " +0x40 \\S+ +01FC84A4 .*"}}),
    [](const ::testing::TestParamInfo<InfoCase> &info) { return std::string("Type") + info.param.board; });

} // namespace
