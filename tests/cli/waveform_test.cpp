/* The serial lines of a level write, as --vcd writes them, decoded by
 * sigrok: the decoder bus of a 1013 carries device byte, sub-address and
 * data byte, each acknowledged; the three-wire port of a 1030 carries one
 * 10-bit word. --trace shows the same transactions decoded. */
#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

using clitest::runSim;
using clitest::TempDir;

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class Waveform : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sigrok_ = clitest::findOnPath("sigrok-cli");
        if (sigrok_.empty())
            GTEST_SKIP() << "sigrok-cli is not installed (scripts/bootstrap installs it)";
    }

    /* Runs a one-line script with --vcd and --trace; returns sigrok's
     * decoding of the dump. */
    std::string decode(const char *board, const std::string &script, const std::string &decoder)
    {
        clitest::ProgramResult r = runSim(
            {"--vcd", dir_.file("lines.vcd"), "--trace", dir_.file("trace.txt"), "run", "-b", board, "-"}, script);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string vcd = clitest::readFile(dir_.file("lines.vcd"));
        EXPECT_TRUE(contains(vcd, "$timescale")) << vcd.substr(0, 200);
        trace_ = clitest::readFile(dir_.file("trace.txt"));
        clitest::ProgramResult s =
            clitest::runProgram(sigrok_, {"-i", dir_.file("lines.vcd"), "-I", "vcd", "-P", decoder});
        EXPECT_EQ(s.status, 0) << s.err;
        return s.out;
    }

    std::string sigrok_;
    std::string trace_;
    TempDir dir_;
};

TEST_F(Waveform, DecoderBusOf1013ShowsDeviceByteSubAddressAndData)
{
    /* level control 3, level 127: sub-address 0xF2, data 127 >> 2 = 0x1F */
    std::string out = decode("1013", "SetVideoParam 3 127\n", "i2c:scl=clock:sda=data:address_format=unshifted");
    EXPECT_TRUE(contains(out, "i2c-1: Address write: 40\n")) << out;
    EXPECT_TRUE(contains(out, "i2c-1: Data write: F2\n")) << out;
    EXPECT_TRUE(contains(out, "i2c-1: Data write: 1F\n")) << out;
    EXPECT_FALSE(contains(out, "NACK")) << out;
    EXPECT_TRUE(contains(trace_, "bus-byte 0x40 ACK")) << "trace lacks the device byte";
    EXPECT_TRUE(contains(trace_, "bus-store sub 0xF2 = 0x1F")) << "trace lacks the stored level";
}

TEST_F(Waveform, ThreeWirePortOf1030ShowsTheTenBitWord)
{
    /* level control 2 on a 1030: word = level; level control 3: 256 + level */
    std::string out =
        decode("1030", "SetVideoParam 2 126\nSetVideoParam 3 40\n", "spi:clk=clock:mosi=data:cs=select:wordsize=10");
    EXPECT_TRUE(contains(out, "spi-1: 7E\n")) << out;
    EXPECT_TRUE(contains(out, "spi-1: 128\n")) << out;
    EXPECT_TRUE(contains(trace_, "wire-word 0x07E")) << "trace lacks the word";
}

} // namespace
