/* Outputs never destroy anything: a device or FIFO stays what it was and
 * gets the data, a symbolic link's target is written, one file named
 * twice is refused before the board runs, a stopped run leaves no
 * temporary file, and a run that fails or is stopped still leaves its
 * trace and waveform, ending with what happened. */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "program_runner.h"

namespace {

using clitest::readFile;
using clitest::runSim;
using clitest::TempDir;

// The hex escape ends at the P, which is no hex digit, and the string has no NUL byte inside, so
// it works as a C string. The tests use it as rfind(kPngSignature, 0): a search backwards from
// position 0 can match only there, which makes it a "starts with" check.
constexpr const char *kPngSignature = "\x89PNG\r\n\x1a\n";

// Trailing newlines are skipped first, so a text that ends with one or more of them still gives
// its last line with words in it: "a\nb\n\n" gives "b".
std::string lastLine(const std::string &text)
{
    size_t end = text.find_last_not_of('\n');
    // Empty text, or newlines alone: there is no last line to return.
    if (end == std::string::npos)
        return "";
    // Searching backwards from the last kept character finds the newline before the line; npos
    // means the text is a single line, which then starts at 0.
    size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       end + 1 - (begin == std::string::npos ? 0 : begin + 1));
}

// Uses lstat, so a symbolic link is judged as the link itself and not as its target. A path that
// does not exist is of no kind and gives false.
bool isKind(const std::string &path, mode_t kind)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

TEST(OutputRules, AFifoStaysAFifoAndItsReaderGetsThePicture)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for reading waits for a writer and the other way round, so the reader needs a
    // thread of its own while runSim blocks this one.
    std::thread reader([&] {
        FILE *f = std::fopen(fifo.c_str(), "rb");
        if (f == nullptr)
            return;
        char buf[65536];
        size_t n;
        // fread returns 0 once the writer has closed its end and the pipe is drained, which ends
        // the loop.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            got.append(buf, n);
        std::fclose(f);
    });
    clitest::ProgramResult r = runSim({"capture", "-q", "-o", fifo});
    // The join must come before got is read: the thread appends to it without a lock.
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isKind(fifo, S_IFIFO));
    EXPECT_EQ(got.rfind(kPngSignature, 0), 0u) << got.size() << " bytes";
    // The pipe alone is left, so no temporary file stayed beside it.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe"});
}

TEST(OutputRules, ACharacterDeviceStaysADevice)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a character device needs root (mknod)";
    TempDir dir;
    const std::string null = dir.file("null");
    // On Linux, major 1 with minor 3 is the null device. A node in the test's own directory is
    // used, so a program that replaced its output by a rename would harm this node and not the
    // system's /dev/null.
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // The trace goes to the device, while the video goes to a different name, "null2", an ordinary
    // path in the same directory.
    clitest::ProgramResult r =
        runSim({"--trace", null, "capture", "-q", "--video", null + "2", "-o", dir.file("f.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isKind(null, S_IFCHR));

    /* A device that takes nothing: the write error is reported. */
    const std::string full = dir.file("full");
    // Major 1 with minor 7 is the full device: each write to it fails with "no space left".
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    r = runSim({"capture", "-q", "-o", full});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write picture"), std::string::npos) << r.err;
    EXPECT_TRUE(isKind(full, S_IFCHR));
    r = runSim({"info"}, "");
    EXPECT_EQ(r.status, 0);
}

TEST(OutputRules, StandardOutputThatCannotBeWrittenIsAnError)
{
    // Each way of printing to standard output is tried, the help and version texts included,
    // because buffered output may fail only when it is flushed at the end.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"info"}, std::vector<std::string>{"run", "-"},
          std::vector<std::string>{"capture", "-q", "--video", "-"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{"capture", "--help"}, std::vector<std::string>{"--version"}}) {
        std::string command = std::string(PCIGRAB_SIM_EXE);
        for (const std::string &a : args)
            command += " " + a;
        command += " > /dev/full 2>/dev/null";
        // The echo feeds `run -` its one script line. The shell reports the status of the last
        // command of a pipeline, which is the program's.
        int status = std::system(("echo GetSignalParam 7 | " + command).c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 2) << command;
    }
}

TEST(OutputRules, StandardOutputTakesThePictureAloneAndTheSummaryGoesToStandardError)
{
    // With -q or without, standard output must hold the PNG alone and standard error the board's
    // line.
    for (bool quiet : {true, false}) {
        clitest::ProgramResult r = runSim(quiet ? std::vector<std::string>{"capture", "-q", "-o", "-"}
                                                : std::vector<std::string>{"capture", "-o", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(kPngSignature, 0), 0u);
        // The closing chunk of a PNG: four bytes of zero length, the type and four of checksum.
        // The length 12 is passed because the text starts with NUL bytes, at which a plain C
        // string would end.
        const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        // Stops the test here when the output is shorter than 12 bytes; otherwise the subtraction
        // below would wrap round and substr would throw.
        ASSERT_GE(r.out.size(), iend.size());
        EXPECT_EQ(r.out.substr(r.out.size() - iend.size()), iend) << "bytes after the PNG's end";
        EXPECT_NE(r.err.find("board     1030"), std::string::npos) << r.err;
    }
}

/* `| head`: the program ends by SIGPIPE, with nothing on standard error. */
TEST(OutputRules, AReaderThatGoesAwayEndsTheProgramQuietly)
{
    const std::string sim = PCIGRAB_SIM_EXE;
    TempDir dir;
    std::string script;
    for (int i = 0; i < 5000; ++i)
        script += "GetSignalParam 7\n";
    clitest::writeFile(dir.file("s.txt"), script);
    // The statuses are the program's and then head's. A shell reports death by a signal as 128
    // plus its number, so SIGPIPE, 13, gives 141.
    const std::pair<std::string, std::string> cases[] = {
        {sim + " run " + dir.file("s.txt") + " | head -n 1", "141 0"},
        {sim + " capture -q --no-png -n 50 --video - | head -c 100", "141 0"},
        {sim + " capture -q -o - | head -c 8", "141 0"},
    };
    for (const auto &[pipeline, statuses] : cases) {
        // PIPESTATUS belongs to bash and is overwritten by the next command, so the echo follows
        // at once. The redirection applies to head only: r.out holds just the statuses, and r.err
        // whatever the program said.
        clitest::ProgramResult r =
            clitest::runProgram("/bin/bash", {"-c", pipeline + " > /dev/null; echo ${PIPESTATUS[@]}"});
        EXPECT_EQ(r.out, statuses + "\n") << pipeline;
        EXPECT_EQ(r.err, "") << pipeline;
    }
}

TEST(OutputRules, ASymbolicLinkIsFollowedAndKept)
{
    TempDir dir;
    const std::string target = dir.file("real.png"), link = dir.file("link.png");
    clitest::writeFile(target, "old");
    // The link's text is relative, so it has to be resolved from the link's directory and not from
    // the program's working directory.
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);
    clitest::ProgramResult r = runSim({"capture", "-q", "-o", link});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isKind(link, S_IFLNK));
    EXPECT_EQ(readFile(target).rfind(kPngSignature, 0), 0u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.png", "real.png"}));
}

TEST(OutputRules, OneFileNamedTwiceIsRefusedBeforeTheBoardRuns)
{
    TempDir dir;
    clitest::writeFile(dir.file("t.txt"), "kept");
    ASSERT_EQ(symlink("t.txt", dir.file("alias.txt").c_str()), 0);
    // The ways two options can meet in one file: equal names, a symbolic link, a numbered name
    // (run.png with three frames includes run-1.png), another spelling with "./", and standard
    // output given twice.
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", dir.file("same.png"), "capture", "-o", dir.file("same.png")},
        {"--trace", dir.file("x"), "--vcd", dir.file("x"), "info"},
        {"--trace", dir.file("t.txt"), "--vcd", dir.file("alias.txt"), "info"},
        {"--vcd", dir.file("run-1.png"), "capture", "-n", "3", "-o", dir.file("run.png")},
        {"--trace", dir.file("v.y4m"), "capture", "--video", dir.file("./v.y4m")},
        {"--trace", "-", "capture", "--video", "-"},
    };
    for (const std::vector<std::string> &args : cases) {
        clitest::ProgramResult r = runSim(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_NE(r.err.find("are the same file"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Just the two files made above: the refusal came before any output was created, and the old
    // content is untouched.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"alias.txt", "t.txt"}));
    EXPECT_EQ(readFile(dir.file("t.txt")), "kept");
}

TEST(OutputRules, AFailingRunLeavesItsTraceAndWaveformEndingWithTheFailure)
{
    TempDir dir;
    const std::string trace = dir.file("t.txt"), vcd = dir.file("w.vcd");
    clitest::ProgramResult r =
        runSim({"--trace", trace, "--vcd", vcd, "capture", "-b", "1013", "--no-signal", "-o", dir.file("f.png")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(lastLine(readFile(trace)).find(" ms run failed: the acquisition did not end"), std::string::npos)
        << lastLine(readFile(trace));
    EXPECT_NE(lastLine(readFile(vcd)).find("$comment run failed"), std::string::npos);

    /* A driver call stopped by the call limit. */
    r = runSim({"--call-limit", "1", "--trace", trace, "--vcd", vcd, "run", "--no-signal", "-"},
               "WaitSignalEvent 1 0xFFFFFFFF\n");
    // Status 2 here, against 1 for the acquisition that did not end. Both runs use the same trace
    // and waveform paths, so the checks below see what the second run wrote.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(lastLine(readFile(trace)).find("run failed: line 1: WaitSignalEvent has not returned"), std::string::npos)
        << lastLine(readFile(trace));
    // The unfinished call is in the trace too, its 0xFFFFFFFF argument printed in decimal.
    EXPECT_NE(readFile(trace).find("WaitSignalEvent(1, 4294967295) (did not return)"), std::string::npos);
    EXPECT_NE(lastLine(readFile(vcd)).find("$comment run failed"), std::string::npos);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.txt", "w.vcd"}));
}

/* Starts pcigrab-sim with its output thrown away; its process id. */
/* Starts pcigrab-sim; what it prints goes to log (or nowhere). */
pid_t startSim(const std::vector<std::string> &args, const std::string &log = "")
{
    std::vector<char *> argv;
    std::string exe = PCIGRAB_SIM_EXE;
    argv.push_back(exe.data());
    // execv wants pointers to writable characters. They point into copy, which is complete before
    // the first is taken and lives until the fork, so none dangles.
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        int out = log.empty() ? null : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(exe.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    return pid;
}

TEST(OutputRules, SigintKeepsCompleteFramesAndRemovesTemporaryFiles)
{
    for (int signal : {SIGINT, SIGTERM}) {
        TempDir dir;
        const std::string trace = dir.file("t.txt");
        // So many frames are asked for that the run should still be going when the signal comes.
        pid_t pid = startSim({"--trace", trace, "capture", "-q", "--continuous", "-n", "100000", "--video",
                              dir.file("v.y4m"), "-o", dir.file("f.png")},
                             dir.file("log"));
        ASSERT_GT(pid, 0);
        /* Until the run is well under way: its tenth picture is in place.
         * Bounded: a program that never gets there is killed. */
        bool underWay = false;
        for (int i = 0; i < 6000 && !underWay; ++i) {
            underWay = clitest::fileExists(dir.file("f-00009.png"));
            if (!underWay)
                usleep(10'000);
        }
        // Even a run that never got far is ended and then reaped by waitpid, so the assertions
        // after it leave no process behind.
        kill(pid, underWay ? signal : SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(underWay) << "no tenth picture within a minute";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // Both signals are caught and give the same status, 130, also for SIGTERM.
        EXPECT_EQ(WEXITSTATUS(status), 130);
        // A picture's name has 11 characters: "f-", five digits and ".png". A leftover temporary
        // file would fit none of these names.
        for (const std::string &name : dir.entries())
            EXPECT_TRUE(name == "t.txt" || name == "v.y4m" || name == "log" ||
                        (name.rfind("f-", 0) == 0 && name.size() == 11))
                << name;
        EXPECT_NE(lastLine(readFile(trace)).find("run interrupted"), std::string::npos) << lastLine(readFile(trace));
        /* The summary of what was done, and the count that was kept. */
        const std::string log = readFile(dir.file("log"));
        const std::vector<int> done = clitest::numbersAfter(log, "frames    ");
        ASSERT_FALSE(done.empty()) << log;
        EXPECT_GE(done[0], 10) << log;
        EXPECT_NE(log.find(" of 100000 from a continuous run"), std::string::npos) << log;
        EXPECT_NE(log.find("interrupted; the " + std::to_string(done[0]) + " frames completed before are kept"),
                  std::string::npos)
            << log;
        const std::string video = readFile(dir.file("v.y4m"));
        EXPECT_EQ(video.rfind("YUV4MPEG2 ", 0), 0u);
        // In a Y4M file each frame is the line "FRAME" with its newline, 6 bytes, and then the
        // samples, here two bytes a pixel: 6 + 884736 = 884742.
        const size_t frameBytes = 6 + 768 * 576 * 2;
        // The stream header is the first line; the frames start right after its newline.
        const size_t header = video.find('\n') + 1;
        EXPECT_EQ((video.size() - header) % frameBytes, 0u) << "whole frames only";
        EXPECT_GE((video.size() - header) / frameBytes, 10u);
    }
}

/* Opening a FIFO waits for its reader; a stop meanwhile still leaves the
 * trace, and says nothing was written. */
TEST(OutputRules, AStopWhileAFifoHasNoReaderLeavesTheTrace)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe"), trace = dir.file("t.txt"), log = dir.file("log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = startSim({"--trace", trace, "capture", "-q", "--no-png", "--video", fifo}, log);
    ASSERT_GT(pid, 0);
    /* Until it waits in open(): its log exists and it has not ended. */
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    int status = 0;
    pid_t ended = 0;
    // At most 1000 waits of 10 ms. WNOHANG returns 0 while the child still runs, so a program
    // stuck in open() cannot hang the test.
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            usleep(10'000);
    }
    // The child is killed and reaped before FAIL, which returns from the test.
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still waiting 10 s after SIGINT";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(lastLine(readFile(trace)).find("run interrupted"), std::string::npos) << readFile(trace);
    EXPECT_NE(readFile(log).find("interrupted before any frame was complete"), std::string::npos) << readFile(log);
    EXPECT_TRUE(isKind(fifo, S_IFIFO));
}

/* The temporary file has a short name of its own: a picture may have a
 * name of the longest length the file system takes. */
TEST(OutputRules, ANameOfTheLongestLengthIsWritten)
{
    TempDir dir;
    for (size_t length : {249u, 255u}) {
        // The length includes the four characters of ".png". 255 bytes is the usual limit for one
        // name on Linux file systems, so a temporary name made by adding to it would be refused.
        const std::string name = std::string(length - 4, 'n') + ".png";
        clitest::ProgramResult r = runSim({"capture", "-q", "-o", dir.file(name)});
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
        EXPECT_EQ(readFile(dir.file(name)).rfind(kPngSignature, 0), 0u) << length;
    }
    EXPECT_EQ(dir.entries().size(), 2u);
}

/* A file that is replaced keeps what a rename alone would lose: its mode,
 * its other hard links (written over in place), and its owner when the
 * program may give it. */
TEST(OutputRules, AReplacedFileKeepsItsModeOwnerAndHardLinks)
{
    TempDir dir;
    const std::string alone = dir.file("alone.png"), linked = dir.file("linked.png"), other = dir.file("other.png");
    for (const std::string &path : {alone, linked}) {
        clitest::writeFile(path, "old");
        // 0604 is a mode that a newly created file would hardly get by itself, so finding it
        // afterwards shows it was carried over.
        ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    }
    ASSERT_EQ(link(linked.c_str(), other.c_str()), 0);
    // Giving a file to another user needs root, so the owner is set and checked only then.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(alone.c_str(), 65534, 65534), 0);
    }
    for (const std::string &path : {alone, linked}) {
        clitest::ProgramResult r = runSim({"capture", "-q", "-o", path});
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, 0604u) << path;
        EXPECT_EQ(readFile(path).rfind(kPngSignature, 0), 0u) << path;
        if (root && path == alone) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(linked.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    // The same inode under both names means the file was written in place; a rename would have
    // left other.png with the old content.
    EXPECT_EQ(a.st_ino, b.st_ino) << "the hard link was broken";
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(readFile(other), readFile(linked));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"alone.png", "linked.png", "other.png"}));
}

} // namespace
