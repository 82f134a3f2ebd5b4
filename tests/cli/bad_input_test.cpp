/* Every kind of bad input ends the program with exit status 2 and a
 * one-line message, writes nothing to standard output and leaves no file
 * behind. */
#include <gtest/gtest.h>

#include "pictures/tests/picture_files.h"
#include "program_runner.h"

namespace {

using clitest::runSim;
using clitest::TempDir;

// One row of the table below. Rows are filled by position, so the order of the fields matters, and
// a new field belongs at the end with a default, as runsFirst has, or every row must change.
struct BadInput {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, or GoogleTest refuses the suite.
    const char *name;
    // The arguments after the program's name; an empty list runs the program with none. The
    // placeholder may be a whole argument or the start of a longer path.
    std::vector<std::string> args; /* "{dir}" stands for the test's directory */
    // Placeholders are replaced here too, as the row that saves to "{dir}/missing/f.png" needs. It
    // is empty for rows whose command takes no script from standard input.
    std::string input;             /* standard input */
    // Matched as a plain substring, case included. Rows choose the words that name the culprit, so
    // that a different error with the same exit status does not pass for the expected one.
    std::string message;           /* part of the one-line error */
    // True only lifts the check that standard output is empty; the status, the message and the
    // empty directory are still checked. It fits scripts read from a pipe, where a good line has
    // run before the bad one is reached.
    bool runsFirst = false;        /* lines before the bad one print their results */
};

/* Picture files the board cannot take, in a folder of their own ("{pictures}"
 * in a row) so that the test's folder starts and must end empty. */
const std::string &badPictures()
{
    // Static, so the folder is made on the first call and serves every later row of the process.
    // Rows must only read from it, since a changed file would reach the rows after them.
    static TempDir dir;
    // The initializer runs once, on the first call; later calls find the files in place and reuse
    // the stored result.
    static const bool made = [] {
        // The header stops at the letter of its colour tag, and each file adds the rest: "mono"
        // gives Cmono, "420jpeg" gives C420jpeg. At 8 x 4 a mono frame takes 32 bytes, and a 4:2:0
        // frame 32 + 8 + 8 = 48.
        const std::string y4m = "YUV4MPEG2 W8 H4 F25:1 Ip A1:1 C";
        // 2 x 2 pixels of four bytes, 16 in all, with 8 to a row. Colour type 6 below is RGB with
        // alpha, so the picture is whole and only its alpha channel is at fault.
        const std::vector<uint8_t> alpha(2 * 2 * 4, 9);
        // Two 4-bit pixels share one byte, so each of the two rows is a single byte. The file is a
        // proper grey PNG that is refused for its depth alone.
        const std::vector<uint8_t> grey4(2, 0x5A);
        /* a 300 KB text chunk, then a chunk that claims 2 GiB */
        std::vector<uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The 13 bytes of a PNG header: width 8 and height 4 in four bytes each, then depth 8,
        // colour type 0 for grey, and zeros for compression, filter and interlace. It has to be
        // valid, so that reading goes on to the false length further down.
        std::vector<uint8_t> ihdr;
        picturefiles::put32(ihdr, 8);
        picturefiles::put32(ihdr, 4);
        ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
        picturefiles::chunk(huge, "IHDR", ihdr);
        picturefiles::chunk(huge, "tEXt", std::vector<uint8_t>(300 * 1024, 'x'));
        // Written by hand because the chunk helper works from real data. This is the largest
        // length PNG allows, 2^31 - 1, in a file of little more than 300 KB, so the program must
        // report a file cut short and not rely on the claimed size.
        picturefiles::put32(huge, 0x7FFFFFFF);
        // A small first letter marks the chunk as one a decoder may skip when it does not know the
        // type, so the unknown name is no error in itself and the length is what fails.
        huge.insert(huge.end(), {'z', 'z', 'Z', 'z'});
        // Adds 64 zero bytes, so the chunk does have some data, though far less than it claims.
        huge.resize(huge.size() + 64);
        // The chain stops at the first file that cannot be written. The 4:2:0 video has its full
        // 48 bytes, so it is refused for its colour format and not for its length. The cut video
        // has a whole frame 0 of 32 bytes and then 20 bytes of frame 1, which gives "20 of its 32
        // bytes" with frames counted from 0. The script bad-line.txt lies here as well, because
        // the test's own directory must stay empty.
        return picturefiles::writeFile(dir.file("empty.png"), std::string()) &&
               picturefiles::writeFile(dir.file("text.png"), std::string("not a picture\n")) &&
               picturefiles::writeFile(dir.file("zero.y4m"), std::string("YUV4MPEG2 W0 H4 Cmono\nFRAME\n")) &&
               picturefiles::writeFile(dir.file("alpha.png"), picturefiles::pngBytes(2, 2, 8, 6, alpha, 8)) &&
               picturefiles::writeFile(dir.file("grey4.png"), picturefiles::pngBytes(2, 2, 4, 0, grey4, 1)) &&
               picturefiles::writeFile(dir.file("huge.png"), huge) &&
               picturefiles::writeFile(dir.file("ctl.y4m"), std::string("YUV4MPEG2 W16\r\x1b[2J H8 Cmono\n")) &&
               picturefiles::writeFile(dir.file("bad-line.txt"), std::string("GetSignalParam 7\nGrabFrame 1\n")) &&
               picturefiles::writeFile(dir.file("c420.y4m"), y4m + "420jpeg\nFRAME\n" + std::string(48, 'x')) &&
               picturefiles::writeFile(dir.file("cut.y4m"),
                                       y4m + "mono\nFRAME\n" + std::string(32, 'x') + "FRAME\n" + std::string(20, 'x'));
    }();
    // Checked on every call, not just the first, so each row that uses the folder fails visibly if
    // its files could not be made.
    EXPECT_TRUE(made);
    return dir.path();
}

// Holds nothing of its own: what differs between the cases comes from the row, and the directory
// is local to the test body.
class BadInputTest : public ::testing::TestWithParam<BadInput> {};

// Runs the program once for a row and checks all it leaves: exit status, standard error, standard
// output and the directory. These are EXPECT checks, so one failing row reports everything that is
// wrong with it.
TEST_P(BadInputTest, ExitsWithStatus2AndOneLine)
{
    const BadInput &c = GetParam();
    // New for each row and empty at the start, so whatever is found in it at the end came from
    // this one run.
    TempDir dir;
    // Works on its own copy, so the row stays as written. Each loop searches again from the start
    // until no placeholder is left, which ends because the paths put in contain none; 5 and 10 are
    // the lengths of "{dir}" and "{pictures}". With /tmp/t as the directory, "{dir}/f.png" becomes
    // "/tmp/t/f.png". The picture folder is asked for only when a row names it, so other rows do
    // not create it.
    auto inDir = [&](std::string a) {
        for (size_t at; (at = a.find("{dir}")) != std::string::npos;)
            a.replace(at, 5, dir.path());
        for (size_t at; (at = a.find("{pictures}")) != std::string::npos;)
            a.replace(at, 10, badPictures());
        return a;
    };
    std::vector<std::string> args;
    for (const std::string &a : c.args)
        args.push_back(inDir(a));
    // The script text goes through the same replacement as the arguments before it is fed to
    // standard input.
    clitest::ProgramResult r = runSim(args, inDir(c.input));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
    // Exactly one newline: help text printed after the error would add more, and so would a line
    // break from bad input repeated unescaped.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "stderr: " << r.err;
    // rfind with position 0 can match only at the very start, so this tests the prefix without
    // searching the rest of the text.
    EXPECT_EQ(r.err.rfind("pcigrab-sim: ", 0), 0u) << "stderr: " << r.err;
    if (!c.runsFirst) {
        EXPECT_EQ(r.out, "");
    }
    // The message is built only when the check fails, so front() is never called on an empty list.
    // A half-written picture or a leftover temporary file fails here too.
    EXPECT_TRUE(dir.entries().empty()) << "left behind: " << dir.entries().front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{"UnknownOption", {"capture", "--bogus", "-o", "{dir}/f.png"}, "", "--bogus"},
        BadInput{"UnknownGlobalOption", {"--colour", "info"}, "", "--colour"},
        BadInput{"UnknownCommand", {"grab"}, "", "grab"},
        BadInput{"NoCommand", {}, "", "no command given: capture, run, info or serve"},
        BadInput{"UnknownBoardType", {"info", "--board", "1234"}, "", "unknown board type '1234'"},
        BadInput{"BoardTypeNotANumber", {"capture", "-b", "big", "-o", "{dir}/f.png"}, "", "unknown board type 'big'"},
        BadInput{"UnknownFormat",
                 {"capture", "--format", "grey12", "-o", "{dir}/f.png"},
                 "",
                 "unknown pixel format 'grey12'"},
        BadInput{"FormatTheBoardRefuses",
                 {"capture", "-b", "1060", "--format", "grey10", "-o", "{dir}/f.png"},
                 "",
                 "does not take pixel format 15"},
        BadInput{"UnknownPicture", {"capture", "--picture", "snow", "-o", "{dir}/f.png"}, "", "unknown picture 'snow'"},
        BadInput{"PictureFileMissing",
                 {"capture", "--picture", "{pictures}/none.png", "-o", "{dir}/f.png"},
                 "",
                 "none.png': neither a test picture (bars, ramp, box or black) nor a file that can be read"},
        BadInput{"PictureFromStandardInput", {"info", "--picture", "-"}, "", "standard input cannot be a picture"},
        BadInput{"PictureFileEmpty",
                 {"capture", "--picture", "{pictures}/empty.png", "-o", "{dir}/f.png"},
                 "",
                 "empty.png': the file is empty"},
        BadInput{"PictureFileNotAnImage",
                 {"capture", "--picture", "{pictures}/text.png", "-o", "{dir}/f.png"},
                 "",
                 "text.png': neither a PNG picture nor a YUV4MPEG2 video"},
        BadInput{"PictureFileOfSizeZero",
                 {"capture", "--picture", "{pictures}/zero.y4m", "-o", "{dir}/f.png"},
                 "",
                 "zero.y4m': the picture has a size of zero (0 x 4)"},
        BadInput{"PictureFileWithAlpha",
                 {"capture", "--picture", "{pictures}/alpha.png", "-o", "{dir}/f.png"},
                 "",
                 "alpha.png': a PNG with an alpha channel"},
        BadInput{"PictureFileOfFourBits",
                 {"info", "--picture", "{pictures}/grey4.png"},
                 "",
                 "grey4.png': a 4-bit grey PNG: the board shows 8- or 16-bit grey or RGB PNGs"},
        BadInput{"PictureFileWithAChunkPastItsEnd",
                 {"capture", "--picture", "{pictures}/huge.png", "-o", "{dir}/f.png"},
                 "",
                 "huge.png': a PNG that cannot be decoded (the file is cut short)"},
        BadInput{"PictureFileWithControlBytes",
                 {"capture", "--picture", "{pictures}/ctl.y4m", "-o", "{dir}/f.png"},
                 "",
                 "ctl.y4m': a YUV4MPEG2 header with a bad size tag 'W16\\x0D\\x1B[2J'"},
        BadInput{"PictureFileInFourTwoZero",
                 {"run", "--picture", "{pictures}/c420.y4m", "-"},
                 "StopCapture\n",
                 "c420.y4m': a YUV4MPEG2 video in C420jpeg: the board shows Cmono, Cmono16 and C444"},
        BadInput{"PictureFileVideoCutShort",
                 {"capture", "--picture", "{pictures}/cut.y4m", "--video", "{dir}/v.y4m"},
                 "",
                 "cut.y4m': frame 1 of the YUV4MPEG2 video is cut short: 20 of its 32 bytes"},
        BadInput{"PictureEndUnknown", {"capture", "--picture-end", "bounce", "-o", "{dir}/f.png"}, "", "--picture-end"},
        BadInput{"WindowOfThreeEdges",
                 {"capture", "--window", "1,2,3", "-o", "{dir}/f.png"},
                 "",
                 "--window takes LEFT,TOP,RIGHT,BOTTOM"},
        BadInput{"RectNotNumbers", {"capture", "--rect", "0,0,a,b", "-o", "{dir}/f.png"}, "", "'a' is not a number"},
        BadInput{"LevelOutOfRange", {"capture", "--level2", "300", "-o", "{dir}/f.png"}, "", "0 to 255"},
        BadInput{"TableOnABoardWithout",
                 {"capture", "-b", "1030", "--lut", "identity", "-o", "{dir}/f.png"},
                 "",
                 "no output look-up table"},
        BadInput{"BadTable", {"capture", "-b", "1040", "--lut", "gamma:x", "-o", "{dir}/f.png"}, "", "--lut takes"},
        BadInput{"NoFrames", {"capture", "--frames", "0", "-o", "{dir}/f.png"}, "", "--frames"},
        BadInput{"RingAndContinuous", {"capture", "--ring", "--continuous", "-o", "{dir}/f.png"}, "", "exclude"},
        BadInput{"UnknownFault", {"info", "--fault", "melted"}, "", "unknown fault 'melted'"},
        BadInput{"FaultTimeNotANumber", {"info", "--fault", "busy-stuck@soon"}, "", "unknown fault 'busy-stuck@soon'"},
        BadInput{"OutputInMissingDirectory", {"capture", "-o", "{dir}/missing/f.png"}, "", "cannot write picture"},
        BadInput{"OutputIsADirectory", {"capture", "-o", "{dir}"}, "", "Is a directory"},
        BadInput{"TraceCannotBeWritten", {"--trace", "{dir}/missing/t.txt", "info"}, "", "cannot write trace"},
        BadInput{"WaveformCannotBeWritten", {"info", "--vcd", "{dir}/no/w.vcd"}, "", "cannot write waveform"},
        BadInput{"ScriptMissing", {"run", "{dir}/none.txt"}, "", "cannot read script"},
        BadInput{"ScriptUnknownCommand",
                 {"run", "-"},
                 "SetVideoParam 7 1\n\n# fine so far\nGrabFrame 1\n",
                 "line 4: unknown command 'GrabFrame'",
                 true},
        /* A file is checked whole before the board runs; a pipe runs as it comes. */
        BadInput{"ScriptFileWithABadLineDoesNothing",
                 {"run", "{pictures}/bad-line.txt"},
                 "",
                 "line 2: unknown command 'GrabFrame'"},
        BadInput{"ScriptTooFewNumbers",
                 {"run", "-"},
                 "SetVideoParam 7\n",
                 "line 1: SetVideoParam takes 2 numbers (code value), got 1"},
        BadInput{"ScriptNotANumber",
                 {"run", "-"},
                 "GetSignalParam 7\nSetCaptureParam 4 grey\n",
                 "line 2: 'grey' is not a number (value)",
                 true},
        BadInput{"ScriptLineTooLong",
                 {"run", "-"},
                 "GetSignalParam 7\n" + std::string(70000, 'a') + "\nGetSignalParam 7\n",
                 "line 2: longer than 65536 bytes",
                 true},
        BadInput{"ScriptOfBinaryBytesIsShownEscaped",
                 {"run", "-"},
                 "\x01\x1b[2J\xff\n",
                 "line 1: unknown command '\\x01\\x1B[2J\\xFF'"},
        BadInput{"ScriptThatCannotBeRead", {"run", "/proc/self/mem"}, "", "cannot read script '/proc/self/mem'"},
        BadInput{"ScriptNumberTooLarge",
                 {"run", "-"},
                 "SetCaptureParam 4 0x100000000\n",
                 "line 1: '0x100000000' is not a number"},
        BadInput{"ScriptRectWithoutEdges", {"run", "-"}, "SetTargetRect 1 0 0 640\n", "line 1: SetTargetRect takes"},
        BadInput{"ScriptUnknownTable", {"run", "-"}, "FillOutLUT sepia 0 256\n", "line 1: unknown table 'sepia'"},
        BadInput{"ScriptUnknownField", {"run", "-"}, "get acqMood\n", "line 1: unknown field 'acqMood'"},
        BadInput{"ScriptCallOnAClosedBoard",
                 {"run", "-"},
                 "ExitImageBoard\nGetCaptureStatus\n",
                 "line 2: GetCaptureStatus needs the board open",
                 true},
        BadInput{"ScriptOpensTwice", {"run", "-"}, "InitImageBoard\n", "line 1: the board is open already"},
        BadInput{
            "ScriptSavesWhereItCannot", {"run", "-"}, "save {dir}/missing/f.png\n", "line 1: cannot write picture"},
        BadInput{"ScriptWaitsForever",
                 {"--call-limit", "1", "run", "--no-signal", "-"},
                 "WaitSignalEvent 1 0xFFFFFFFF\n",
                 "line 1: WaitSignalEvent has not returned after 1 s of virtual time"},
        BadInput{"ScriptUnknownBoardType", {"run", "-b", "1015", "-"}, "StopCapture\n", "unknown board type '1015'"},
        BadInput{
            "ScanModeNotCaptured", {"capture", "--scan-mode", "7", "-o", "{dir}/f.png"}, "", "--scan-mode takes 0"},
        BadInput{"ScanModeNegative", {"capture", "--scan-mode", "-1", "-o", "{dir}/f.png"}, "", "got -1"},
        BadInput{"InputOfAOneInputBoard", {"capture", "-b", "1012", "--input", "1"}, "", "input 0 only"},
        BadInput{"InputOf1224", {"capture", "-b", "1224", "--input", "3"}, "", "a type 1224 board has input 0 only"},
        BadInput{"InputPastTheFour", {"capture", "-b", "1030", "--input", "4"}, "", "has inputs 0 to 3"},
        BadInput{"Screen10Bit", {"capture", "--target", "screen", "--format", "grey10"}, "", "use --format grey8"},
        BadInput{"Grey8ContinuousOn1030",
                 {"capture", "-b", "1030", "--format", "grey8", "--continuous", "-n", "2", "-o", "{dir}/f.png"},
                 "",
                 "a type 1030 board's continuous acquisition writes 10-bit grey"},
        BadInput{"Grey8ContinuousOn1070",
                 {"capture", "-b", "1070", "--format", "grey8", "--continuous", "-n", "2", "--video", "{dir}/v.y4m"},
                 "",
                 "a type 1070 board's continuous acquisition writes 10-bit grey"},
        BadInput{"ScriptIsADirectory", {"run", "{dir}"}, "", "it is a directory"},
        BadInput{"DriverThatIsNotOne", {"--driver", "{dir}/libnone.so", "info"}, "", "--driver '"},
        BadInput{"DriverIsADirectory", {"--driver", "{dir}", "info"}, "", "cannot load it as the driver"},
        BadInput{
            "TraceAndWaveformOneFile", {"--trace", "{dir}/x", "--vcd", "{dir}/x", "info"}, "", "are the same file"},
        BadInput{"PictureIsTheTrace", {"--trace", "{dir}/f.png", "capture", "-o", "{dir}/f.png"}, "", "same file"},
        BadInput{"ManyPicturesToStandardOutput", {"capture", "-n", "2", "-o", "-"}, "", "standard output takes one"},
        BadInput{
            "RingLongerThanTheBuffer", {"capture", "--ring", "-n", "100000", "-o", "{dir}/r.png"}, "", "at most 256"},
        BadInput{"UnknownCommandAfterAGlobalOption", {"--trace", "{dir}/t.txt", "grab"}, "", "unknown command 'grab'"},
        BadInput{"NoPngAndOutput", {"capture", "--no-png", "-o", "{dir}/f.png"}, "", "exclude each other"},
        BadInput{"ParserWordsAreTheTools", {"capture", "--frames", "x"}, "", "--frames takes a number from 1 to"},
        BadInput{"ParserValueMissing", {"capture", "--board"}, "", "--board needs a value (pcigrab-sim --help"},
        BadInput{"RunWithoutScript", {"run"}, "", "run needs a script"},
        /* An empty value is a mistake, never the default. */
        BadInput{"EmptyInput", {"capture", "--input", "", "-o", "{dir}/f.png"}, "", "--input: needs a value, got ''"},
        BadInput{"EmptyFormat", {"capture", "--format", "", "-o", "{dir}/f.png"}, "", "--format: needs a value"},
        BadInput{"EmptyWindow", {"capture", "--window", "", "-o", "{dir}/f.png"}, "", "--window: needs a value"},
        BadInput{"EmptyOutput", {"capture", "-o", ""}, "", "--output: needs a value"},
        BadInput{"EmptyVideo", {"capture", "--video", ""}, "", "--video: needs a value"},
        BadInput{"EmptyTrace", {"--trace", "", "info"}, "", "--trace: needs a value"},
        BadInput{"EmptyBoard", {"info", "--board", ""}, "", "--board: needs a value"},
        BadInput{"EmptyFrames",
                 {"capture", "-n", "", "-o", "{dir}/f.png"},
                 "",
                 "--frames takes a number from 1 to 4294967295, got ''"},
        BadInput{"EmptyScript", {"run", ""}, "", "needs a value"}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

} // namespace
