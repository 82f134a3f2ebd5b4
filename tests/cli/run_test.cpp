/* `run` as a user runs it: a script that calls every export, with the host
 * steps between them, prints one result per line; the results are those
 * the driver's interface promises for each call. */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "program_runner.h"

namespace {

using clitest::runSim;
using clitest::TempDir;

struct Expected {
    const char *line;   /* the script line */
    const char *result; /* regular expression of what follows " -> " */
};

/* On a type 1040 board, which has every export's paths: the look-up table
 * and output from memory. */
const Expected kEveryExport[] = {
    {"SetVideoParam 7 -1", "0"},        /* query: the 625-line standard */
    {"SetVideoParam 1 2", "0"},         /* input 2; the previous input */
    {"SetVideoParam 2 0x10080", "126"}, /* level 2 of channel 1; the previous levels */
    {"get videoParam[2]", "32894"},     /* channel 1 in bits 8-15 */
    {"SetVideoParam 16 0", "-1"},       /* no such code */
    {"SetCaptureParam 4 14", "14"},     /* buffer format; the previous one */
    {"SetCaptureParam 10 1", "1"},      /* two-field frames */
    {"SetCaptureParam 1 5", "-1"},      /* a code that is not served */
    {"SetTargetRect 0 64 32 704 512", "1"},
    {"SetTargetRect 1 0 0 640 480", "1"},
    {"SetTargetRect 2 0 0 1 1", "-1"}, /* no such target */
    {"CaptureSingleTo 1 0", "1"},
    {"GetCaptureStatus", "1"}, /* still running */
    {"poll", "0 \\([0-9]+ calls, [0-9.]+ ms\\)"},
    {"save @/frame.png buffer 0", "640 x 480 8-bit grey"},
    {"get bufferTarget.rect", "0, 0, 640, 480 \\(640 x 480\\)"},
    {"CaptureSingleTo 0 0", "-1"}, /* the board is no capture target */
    {"GetSignalParam 7", "1"},     /* the input carries a signal */
    {"GetSignalParam 8", "[01]"},  /* the parity of the moment */
    {"GetSignalParam 3", "625"},   /* the measurement: lines per frame */
    {"GetSignalParam 4", "-1"},
    {"WaitSignalEvent 1 100", "1"}, /* a field starts within 100 ms */
    {"WaitSignalEvent 3 100", "1"},
    {"WaitSignalEvent 6 100", "-1"},
    {"FillOutLUT invert 0 256", "1"},
    {"FillOutLUT read 0 -3", "1: 255,255,255 254,254,254 253,253,253"},
    {"FillOutLUT null 0 1", "8"},
    {"FillOutLUT ones 0 1", "1"},
    {"CaptureSingleFrom 1 0", "1"},
    {"wait 100", "t = [0-9.]+ ms"},
    {"StopCapture", "1"},
    {"CaptureSingleFrom 5 0", "-1"}, /* no such code */
    {"TransferFrame 0 0 0", "1"},    /* target 0: nothing to do */
    {"TransferFrame 1 1 0", "-1"},   /* transfer mode 1 is refused */
    {"set acqMode 255", "was 1"},
    {"CaptureSingleTo -2 0", "1"}, /* continuous */
    {"GetCaptureStatus", "-1"},    /* while a continuous acquisition runs */
    {"StopCapture", "1"},
    {"GetCaptureStatus", "0"},
    {"regs",
     "40=[0-9A-F]{8} 44=[0-9A-F]{8} 48=[0-9A-F]{8} 4C=[0-9A-F]{8} 50=[0-9A-F]{8} 54=[0-9A-F]{8} 58=[0-9A-F]{8}"},
    {"ExitImageBoard", "1"},
    {"InitImageBoard", "context"}, /* again, on the same record */
    {"get acqMode", "255"},        /* the record keeps what the host set */
    {"get videoParam[12]", "37749504 \\(0x02400300\\)"},
    {"ExitImageBoard", "1"},
};

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::string withDir(std::string s, const std::string &dir)
{
    for (size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, dir);
    return s;
}

TEST(RunScript, EveryExportPrintsItsResult)
{
    TempDir dir;
    std::string script = "# every export on a type 1040 board\n";
    for (const Expected &e : kEveryExport)
        script += withDir(e.line, dir.path()) + "\n";
    clitest::writeFile(dir.file("every.txt"), script);

    clitest::ProgramResult r = runSim({"run", "--board", "1040", "--picture", "box", dir.file("every.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> out = linesOf(r.out);
    ASSERT_EQ(out.size(), std::size(kEveryExport)) << r.out;
    for (size_t i = 0; i < out.size(); ++i) {
        std::string line = withDir(kEveryExport[i].line, dir.path());
        std::string prefix = line + " -> ";
        ASSERT_EQ(out[i].compare(0, prefix.size(), prefix), 0) << "line " << i + 2 << ": " << out[i];
        EXPECT_TRUE(std::regex_match(out[i].substr(prefix.size()), std::regex(kEveryExport[i].result)))
            << "line " << i + 2 << ": " << out[i] << "\nexpected: " << kEveryExport[i].result;
    }
    EXPECT_TRUE(clitest::fileExists(dir.file("frame.png")));
}

/* A script from standard input on a family A board: level controls over
 * the decoder bus, the board's refusals, and comments and blank lines that
 * print nothing. */
TEST(RunScript, StandardInputOnAFamilyABoard)
{
    clitest::ProgramResult r = runSim({"run", "-b", "1013", "-"}, "# levels\n"
                                                                  "SetVideoParam 2 200\n"
                                                                  "\n"
                                                                  "SetVideoParam 2 -1   # query\n"
                                                                  "SetVideoParam 13 3\n"
                                                                  "SetCaptureParam 7 1\n"
                                                                  "SetCaptureParam 11 956\n"
                                                                  "CaptureSingleFrom 1 0\n"
                                                                  "FillOutLUT identity 0 256\n"
                                                                  "GetSignalParam 7\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SetVideoParam 2 200 -> 126\n"
                     "SetVideoParam 2 -1 -> 200\n"
                     "SetVideoParam 13 3 -> 0\n"   /* stored on 1013 without a check */
                     "SetCaptureParam 7 1 -> -2\n" /* odd orientation flags refused on 1013 */
                     "SetCaptureParam 11 956 -> -2\n"
                     "CaptureSingleFrom 1 0 -> -1\n" /* no output from memory on 1013 */
                     "FillOutLUT identity 0 256 -> -1\n"
                     "GetSignalParam 7 -> 1\n");
}

/* Every blank the word reader skips (form feed and vertical tab too) is a
 * blank: a line of blanks alone is an empty line, and blanks around the
 * words of a line are not part of them. */
TEST(RunScript, EveryKindOfBlankLineIsEmpty)
{
    clitest::ProgramResult r =
        runSim({"run", "-b", "1022", "-"}, "\f\n\v\n \t\f\v\r\n\f# comment\n\vGetSignalParam\f7\v\n\fecho \vhi\f\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "GetSignalParam\f7 -> 1\necho \vhi -> hi\n"); /* each line as written, edges trimmed */
}

TEST(RunScript, WaitWithoutSignalTimesOut)
{
    clitest::ProgramResult r =
        runSim({"run", "-b", "1022", "--no-signal", "-"}, "GetSignalParam 7\nWaitSignalEvent 1 50\nGetSignalParam 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "GetSignalParam 7 -> 0\nWaitSignalEvent 1 50 -> 0\nGetSignalParam 1 -> 0\n");
}

/* A decoder-bus device that never acknowledges: the level write still
 * returns, and within its bound (three bytes, two tries of 20 ms each). */
TEST(RunScript, LevelWriteWithoutAcknowledgeReturns)
{
    clitest::ProgramResult r =
        runSim({"run", "-b", "1012", "--fault", "bus-no-ack", "-"}, "wait 0\nSetVideoParam 3 127\nwait 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m,
                                 std::regex("wait 0 -> t = ([0-9.]+) ms\nSetVideoParam 3 127 -> 127\n"
                                            "wait 0 -> t = ([0-9.]+) ms\n")))
        << r.out;
    double took = std::stod(m[2]) - std::stod(m[1]);
    EXPECT_GE(took, 120.0);
    EXPECT_LT(took, 200.0);
}

/* An input that loses its signal at a chosen virtual time. */
TEST(RunScript, SignalLostMidway)
{
    clitest::ProgramResult r = runSim({"run", "-b", "1022", "--fault", "no-signal@100", "-"},
                                      "GetSignalParam 7\nwait 150\nGetSignalParam 7\nWaitSignalEvent 1 60\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("GetSignalParam 7 -> 1\nwait 150 -> t = [0-9.]+ ms\n"
                                                   "GetSignalParam 7 -> 0\nWaitSignalEvent 1 60 -> 0\n")))
        << r.out;
}

/* Every blank of the C locale parts words and ends lines' edges, so a line
 * of form feeds or vertical tabs is blank, not a crash. */
TEST(RunScript, FormFeedsAndVerticalTabsAreBlanks)
{
    clitest::ProgramResult r = runSim({"run", "-"}, "\f\n\v\n \f\v\t\r\nGetSignalParam\f7\v\n\f# note\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "GetSignalParam\f7 -> 1\n");
}

/* `run -` from a pipe answers each line before the next is written: a
 * program can drive the board call by call. One of a million lines holds
 * no more memory than one. */
TEST(RunScript, StandardInputIsRunLineByLine)
{
    const std::string sim = PCIGRAB_SIM_EXE;
    /* The second line is written only once the first one's result came
     * back; a reader that waited for the end would never answer. */
    clitest::ProgramResult r = clitest::runProgram(
        "/bin/bash", {"-c", "coproc S { timeout 20 " + sim +
                                " run -; }; echo GetSignalParam 7 >&${S[1]}; read -t 10 a <&${S[0]}; "
                                "echo \"$a\"; echo StopCapture >&${S[1]}; read -t 10 b <&${S[0]}; echo \"$b\"; "
                                "exec {S[1]}>&-; wait $S_PID; echo status $?"});
    EXPECT_EQ(r.out, "GetSignalParam 7 -> 1\nStopCapture -> 1\nstatus 0\n") << r.err;
}

} // namespace

/* A capture cut short writes nothing: what the slot holds is still the
 * previous capture's 8-bit grey, so saving it as the RGB the target now
 * says is refused rather than written as a picture it is not. The signal
 * goes at 170 ms, 10 ms into the second capture's first field. */
TEST(RunScript, SaveAfterACutShortCaptureSeesTheFramesOwnPixels)
{
    TempDir dir;
    clitest::ProgramResult r =
        runSim({"run", "-b", "1030", "--fault", "no-signal@170", "-"}, withDir("SetCaptureParam 4 14\n"
                                                                               "SetTargetRect 1 0 0 640 480\n"
                                                                               "CaptureSingleTo 1 0\n"
                                                                               "poll\n"
                                                                               "SetCaptureParam 4 4\n"
                                                                               "CaptureSingleTo 1 0\n"
                                                                               "poll 100\n"
                                                                               "save @/frame.png buffer 0\n",
                                                                               dir.path()));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("poll 100 -> 1 (101 calls"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("the board wrote 1-byte pixels into a target laid out for 4-byte pixels (format 4)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(clitest::fileExists(dir.file("frame.png")));
}
