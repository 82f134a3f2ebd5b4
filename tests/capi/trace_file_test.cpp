/* Trace files through the C interface: written by the output rules of
 * pcigrab-sim (nothing destroyed), cut traces that say so, and the folded
 * text with each export call above its accesses. */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "capi_fixture.h"

namespace capitest {
namespace {

// Binary mode hands back the bytes as they were written, with no newline translation on Windows. A
// file that cannot be opened gives an empty string, not a failure, so checks that a text is absent
// count only after the write's status has been asserted.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Drops one closing newline, then takes what follows the newline before it. For "a\nb\n" the end
// moves from 4 to 3, the search back from index 2 finds the newline at 1, and substr(2, 1) gives
// "b". A text of a single line comes back from index 0.
std::string lastLine(const std::string &text)
{
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        --end;
    const size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Each test starts with a board already open, so the trace holds the accesses of that opening. The
// path test writes just those; the other tests clear the trace first to have only their own.
class CapiTraceFiles : public CapiTest {
  protected:
    void SetUp() override
    {
        CapiTest::SetUp();
        board_ = makeBoard(kBoard1030);
        ctx_ = open(infoOf(board_));
    }
    pcigrab_sim_board *board_ = nullptr;
    DriverContext *ctx_ = nullptr;
};

#if !defined(_WIN32)
/* What stands at the path before a trace is written there, and what must
 * stand there after. */
TEST_F(CapiTraceFiles, NothingAtThePathIsDestroyed)
{
    // The process id keeps two runs at the same time apart. The mkdir must succeed, which proves
    // the directory is new; the last rmdir depends on that.
    const std::string dir = ::testing::TempDir() + "capi_trace_rules_" + std::to_string(getpid()) + "/";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string target = dir + "target.txt", link = dir + "link.txt", empty = dir + "empty";
    {
        // The unnamed stream is closed at the end of the statement, so the old text is in the file
        // before the first trace is written.
        std::ofstream(target) << "old\n";
    }
    // The link holds a relative name, which is resolved from the link's own directory.
    ASSERT_EQ(symlink("target.txt", link.c_str()), 0);
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);

    // Both writers go through the same checks. The unary plus turns the lambda into a plain
    // function pointer, so that both elements of the list have one type.
    for (auto write : {pcigrab_sim_trace_write, +[](const pcigrab_sim_session *s, const char *p) {
                           return pcigrab_sim_trace_write_text(s, p, PCIGRAB_SIM_TEXT_FOLDED);
                       }}) {
        /* A symbolic link stays a link; its target gets the trace. */
        ASSERT_EQ(write(session_, link.c_str()), PCIGRAB_SIM_OK) << pcigrab_sim_last_error();
        struct stat st;
        // lstat looks at the link itself; stat would follow it and could not tell a kept link from
        // a regular file put in its place.
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_NE(readAll(target).find("write 0x40"), std::string::npos);

        /* An empty directory is refused and stays. */
        EXPECT_EQ(write(session_, empty.c_str()), PCIGRAB_SIM_ERR_FILE);
        // The expected words come from strerror, because their wording belongs to the C library.
        EXPECT_NE(std::strstr(pcigrab_sim_last_error(), std::strerror(EISDIR)), nullptr) << pcigrab_sim_last_error();
        ASSERT_EQ(stat(empty.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));

        /* A character device is written as it stands, and its write
         * errors are the system's. */
        EXPECT_EQ(write(session_, "/dev/null"), PCIGRAB_SIM_OK) << pcigrab_sim_last_error();
        // This device fails writes with ENOSPC, but not every system has it, so the check depends
        // on its being writable.
        if (access("/dev/full", W_OK) == 0) {
            EXPECT_EQ(write(session_, "/dev/full"), PCIGRAB_SIM_ERR_FILE);
            EXPECT_NE(std::strstr(pcigrab_sim_last_error(), std::strerror(ENOSPC)), nullptr)
                << pcigrab_sim_last_error();
        }
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // The waveform writer must treat a directory and a link in the same way. $enddefinitions
    // closes the declarations of a VCD file, so finding it in the target shows that the link was
    // followed.
    EXPECT_EQ(pcigrab_sim_trace_write_vcd(session_, board_, empty.c_str()), PCIGRAB_SIM_ERR_FILE);
    EXPECT_EQ(pcigrab_sim_trace_write_vcd(session_, board_, link.c_str()), PCIGRAB_SIM_OK);
    EXPECT_NE(readAll(target).find("$enddefinitions"), std::string::npos);

    /* Nothing left behind but what was there. */
    size_t entries = 0;
    for (const char *name : {"target.txt", "link.txt", "empty"}) {
        struct stat st;
        entries += lstat((dir + name).c_str(), &st) == 0;
    }
    EXPECT_EQ(entries, 3u);
    std::remove(link.c_str());
    std::remove(target.c_str());
    rmdir(empty.c_str());
    // rmdir succeeds only on an empty directory, so with the three known entries gone it also
    // proves that no other file was left.
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "a temporary file was left in " << dir;
}
#endif

TEST_F(CapiTraceFiles, ACutTraceSaysSo)
{
    ASSERT_EQ(pcigrab_sim_trace_clear(session_), PCIGRAB_SIM_OK);
    // A whole capture with its polling makes more than 100 entries, so the limit is sure to be
    // reached.
    ASSERT_EQ(pcigrab_sim_trace_set_limit(session_, 100), PCIGRAB_SIM_OK);
    const Rect window{0, 0, 640, 480};
    ASSERT_EQ(SetTargetRect(ctx_, kTargetBuffer, &window), 1);
    ASSERT_EQ(CaptureSingleTo(ctx_, kTargetBuffer, 0), 1);
    ASSERT_TRUE(waitIdle(ctx_));
    size_t count = 0, limit = 0;
    uint64_t dropped = 0;
    // With no buffer and a capacity of 0, only the count is asked for.
    ASSERT_EQ(pcigrab_sim_trace_entries(session_, nullptr, 0, &count), PCIGRAB_SIM_OK);
    EXPECT_EQ(count, 100u);
    ASSERT_EQ(pcigrab_sim_trace_dropped(session_, &dropped, &limit), PCIGRAB_SIM_OK);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(limit, 100u);

    const std::string path = ::testing::TempDir() + "capi_cut_trace.txt";
    for (int layout : {PCIGRAB_SIM_TEXT_FOLDED, PCIGRAB_SIM_TEXT_EVERY_ENTRY}) {
        ASSERT_EQ(pcigrab_sim_trace_write_text(session_, path.c_str(), layout), PCIGRAB_SIM_OK);
        const std::string last = lastLine(readAll(path));
        EXPECT_NE(last.find("trace cut: it holds its limit of 100 entries"), std::string::npos) << last;
        // The notice must carry the same number the counter gave: with 37 dropped it reads "37
        // later entries were not kept".
        EXPECT_NE(last.find(std::to_string(dropped) + " later entries were not kept"), std::string::npos) << last;
    }
    /* Whole again once cleared. */
    ASSERT_EQ(pcigrab_sim_trace_clear(session_), PCIGRAB_SIM_OK);
    ASSERT_EQ(pcigrab_sim_trace_dropped(session_, &dropped, nullptr), PCIGRAB_SIM_OK);
    EXPECT_EQ(dropped, 0u);
    ASSERT_EQ(pcigrab_sim_trace_write_text(session_, path.c_str(), PCIGRAB_SIM_TEXT_FOLDED), PCIGRAB_SIM_OK);
    EXPECT_EQ(readAll(path).find("trace cut"), std::string::npos);
    std::remove(path.c_str());

    EXPECT_EQ(pcigrab_sim_trace_set_limit(session_, 0), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_EQ(pcigrab_sim_trace_set_limit(session_, SIZE_MAX), PCIGRAB_SIM_ERR_RANGE);
}

TEST_F(CapiTraceFiles, TheFoldedTextNamesEachCallAboveItsAccesses)
{
    ASSERT_EQ(pcigrab_sim_trace_clear(session_), PCIGRAB_SIM_OK);
    // The two marks enclose the export alone; the polls of waitIdle come after the end mark.
    ASSERT_EQ(pcigrab_sim_trace_call_begin(board_, "CaptureSingleTo", kTargetBuffer, 0), PCIGRAB_SIM_OK);
    const int32_t r = CaptureSingleTo(ctx_, kTargetBuffer, 0);
    ASSERT_EQ(pcigrab_sim_trace_call_end(board_, "CaptureSingleTo", r), PCIGRAB_SIM_OK);
    ASSERT_TRUE(waitIdle(ctx_));
    const std::string path = ::testing::TempDir() + "capi_folded.txt";
    ASSERT_EQ(pcigrab_sim_trace_write_text(session_, path.c_str(), PCIGRAB_SIM_TEXT_FOLDED), PCIGRAB_SIM_OK);
    const std::string text = readAll(path);
    const size_t call = text.find("CaptureSingleTo(");
    ASSERT_NE(call, std::string::npos) << text.substr(0, 2000);
    const size_t next = text.find('\n', call);
    ASSERT_NE(next, std::string::npos);
    // next + 1 may equal the text's size, which compare accepts: the result is then unequal and
    // the check fails without an exception.
    EXPECT_EQ(text.compare(next + 1, 2, "  "), 0) << "its accesses are indented below it:\n" << text.substr(call, 400);
    /* The status polls of its wait are folded into runs with their count. */
    EXPECT_NE(text.find("read 0x40 status", next), std::string::npos);
    // Only the start of the count is matched, as the number of polls is not fixed here. Searching
    // from next skips everything up to the call's own line.
    EXPECT_NE(text.find("   (x", next), std::string::npos);
    std::remove(path.c_str());

    // A name outside the known exports is refused at the begin mark, so no end mark follows.
    EXPECT_EQ(pcigrab_sim_trace_call_begin(board_, "NoSuchExport", 0, 0), PCIGRAB_SIM_ERR_RANGE);
    EXPECT_NE(std::strstr(pcigrab_sim_last_error(), "'NoSuchExport' is not one of"), nullptr);
    EXPECT_EQ(pcigrab_sim_trace_write_text(session_, path.c_str(), 2), PCIGRAB_SIM_ERR_RANGE);
}

} // namespace
} // namespace capitest
