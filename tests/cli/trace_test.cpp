/* The trace as a reader sees it: each driver call a line with its
 * arguments, result and virtual duration, the accesses it made indented
 * under it; runs of identical accesses folded into one line with their
 * count, --trace-all writing each of them. */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "program_runner.h"

namespace {

using clitest::readFile;
using clitest::runSim;
using clitest::TempDir;

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(Trace, EachCallIsALineWithTheAccessesItMadeUnderIt)
{
    TempDir dir;
    clitest::ProgramResult r = runSim({"--trace", dir.file("t.txt"), "run", "-b", "1030", "-"},
                                      "SetCaptureParam 10 1\nSetTargetRect 1 0 0 320 240\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> t = lines(readFile(dir.file("t.txt")));
    const std::regex call(
        R"( ms \[1030@[0-9A-F]{4}\] SetCaptureParam\(10, 1\) -> 1  in [0-9]+\.[0-9]{3} ms, ([0-9]+) accesses$)");
    size_t at = 0;
    std::smatch m;
    while (at < t.size() && !std::regex_search(t[at], m, call))
        ++at;
    ASSERT_LT(at, t.size()) << readFile(dir.file("t.txt"));
    const int accesses = std::stoi(m[1]);
    ASSERT_GT(accesses, 0);
    for (int k = 1; k <= accesses; ++k)
        EXPECT_NE(t[at + k].find(" ms     write 0x"), std::string::npos) << t[at + k];
    EXPECT_NE(t[at + accesses + 1].find("SetTargetRect(1, {0,0,320,240}) -> 1"), std::string::npos)
        << t[at + accesses + 1];
    EXPECT_NE(readFile(dir.file("t.txt")).find("] InitImageBoard() -> context  in "), std::string::npos);
    EXPECT_NE(readFile(dir.file("t.txt")).find("] ExitImageBoard() -> "), std::string::npos);
}

/* Folded, a line stands for its count of entries; --trace-all writes them
 * all: the two must tell the same story, entry for entry. */
TEST(Trace, FoldedRunsStandForExactlyTheAccessesTraceAllWrites)
{
    TempDir dir;
    const std::vector<std::string> capture = {"capture", "-q", "-b", "1013", "--level2", "90", "-o", dir.file("f.png")};
    std::vector<std::string> folded = {"--trace", dir.file("t.txt")}, all = {"--trace-all", dir.file("a.txt")};
    folded.insert(folded.end(), capture.begin(), capture.end());
    all.insert(all.end(), capture.begin(), capture.end());
    ASSERT_EQ(runSim(folded).status, 0);
    ASSERT_EQ(runSim(all).status, 0);
    std::vector<std::string> f = lines(readFile(dir.file("t.txt"))), a = lines(readFile(dir.file("a.txt")));

    const std::regex run(R"(\((?:these ([0-9]+) lines )?x([0-9]+), until [0-9]+\.[0-9]{3} ms\)$)");
    size_t represented = 0, foldedLines = 0;
    for (const std::string &line : f) {
        std::smatch m;
        if (std::regex_search(line, m, run)) {
            size_t cycle = m[1].matched ? std::stoul(m[1]) : 1, count = std::stoul(m[2]);
            represented += cycle * count - cycle;
            ++foldedLines;
        }
        ++represented;
    }
    EXPECT_GT(foldedLines, 0u) << "the status polls fold";
    EXPECT_EQ(represented, a.size());
    EXPECT_LT(f.size() * 20, a.size()) << "folding keeps the trace short";
    for (const std::string &line : a)
        ASSERT_FALSE(std::regex_search(line, run)) << line;
    /* The level write shows decoded in both. */
    EXPECT_NE(readFile(dir.file("t.txt")).find("SetVideoParam(2, 90) -> "), std::string::npos);
    EXPECT_NE(readFile(dir.file("t.txt")).find("bus-byte 0x40 ACK"), std::string::npos);
}

} // namespace

namespace {

/* A trace cut at its limit says so in its last line and on standard error;
 * the limit is the user's to set. */
TEST(Trace, ACutTraceSaysWhereItStops)
{
    TempDir dir;
    clitest::ProgramResult r = runSim({"--trace-all", dir.file("a.txt"), "--trace-limit", "500", "capture", "-q", "-b",
                                       "1030", "-o", dir.file("f.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> a = lines(readFile(dir.file("a.txt")));
    ASSERT_EQ(a.size(), 501u) << "500 entries and the line that says the trace was cut";
    EXPECT_NE(a.back().find("trace cut: it holds its limit of 500 entries, to "), std::string::npos) << a.back();
    EXPECT_NE(a.back().find(" later entries were not kept"), std::string::npos) << a.back();
    EXPECT_NE(r.err.find("pcigrab-sim: warning: trace cut:"), std::string::npos) << r.err;

    r = runSim({"--trace-all", dir.file("b.txt"), "capture", "-q", "-b", "1030", "-o", dir.file("f.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("b.txt")).find("trace cut"), std::string::npos);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

    EXPECT_EQ(runSim({"--trace-limit", "0", "info"}).status, 2);
}

} // namespace
