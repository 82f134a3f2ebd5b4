/* The PNG files the fuzzers found faults with (fuzz/regressions/png/),
 * read as --picture reads them: each is read whole or refused with a reason
 * that says what is wrong, and a file whose image data inflate far past
 * what its picture needs takes no more memory than the picture. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "pictures/picture_file.h"
#include "pictures/tests/picture_files.h"

namespace pcigrab::sim {
namespace {

std::string finding(const char *name)
{
    return std::string(PCIGRAB_PNG_FINDINGS_DIR) + "/" + name;
}

struct PngFinding {
    const char *file;
    const char *message;   /* part of the refusal; null when the file is read */
    int32_t width, height; /* of the picture read */
};

class PngFindingTest : public ::testing::TestWithParam<PngFinding> {};

TEST_P(PngFindingTest, IsReadOrRefusedWithAReason)
{
    const PngFinding &c = GetParam();
    std::string error;
    std::shared_ptr<const PictureFile> p = readPictureFile(finding(c.file), &error);
    if (c.message == nullptr) {
        ASSERT_TRUE(p) << error;
        EXPECT_EQ(p->width(), c.width);
        EXPECT_EQ(p->height(), c.height);
        /* the grey rows of fuzz/make_png_findings.py: x * 7 + y * 13 */
        for (int32_t y = 0; y < p->height() && c.width > 1; ++y)
            for (int32_t x = 0; x < p->width(); ++x)
                EXPECT_EQ(p->pixel(0, x, y).g, static_cast<uint8_t>(x * 7 + y * 13)) << x << "," << y;
        return;
    }
    EXPECT_FALSE(p);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find("()"), std::string::npos) << error;
    for (char ch : error)
        EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << error;
}

INSTANTIATE_TEST_SUITE_P(Findings, PngFindingTest,
                         ::testing::Values(PngFinding{"huge-chunk-after-text.png", "the file is cut short", 0, 0},
                                           PngFinding{"cut-in-the-image-data-chunk-type.png", "the file is cut short",
                                                      0, 0},
                                           PngFinding{"cut-after-the-header.png", "the file is cut short", 0, 0},
                                           PngFinding{"cut-in-the-last-chunk-type.png", nullptr, 8, 4},
                                           PngFinding{"empty-image-data-chunk.png", nullptr, 8, 4},
                                           PngFinding{"inflates-to-256-mib.png", nullptr, 1, 1}),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.file; *p != '.'; ++p)
                                 if (*p != '-')
                                     name += p == info.param.file || p[-1] == '-' ? static_cast<char>(std::toupper(*p))
                                                                                  : *p;
                             return name;
                         });

#if !defined(_WIN32)
/* A PNG's text chunks: one past 4 MiB is read past, more than 16 MiB kept
 * in all refuse the file (the Windows build keeps none and reads past). */
TEST(PngLimitTest, TextChunksAreKeptWithinTheirLimits)
{
    const std::vector<uint8_t> small = picturefiles::patternPng(8, 4, 1, 8);
    const size_t afterHeader = 8 + 12 + 13;
    auto withText = [&](size_t chunks, size_t bytes) {
        std::vector<uint8_t> out(small.begin(), small.begin() + static_cast<long>(afterHeader));
        for (size_t i = 0; i < chunks; ++i) {
            std::vector<uint8_t> text = {'C', 0};
            text.resize(bytes, 'x');
            picturefiles::chunk(out, "tEXt", text);
        }
        out.insert(out.end(), small.begin() + static_cast<long>(afterHeader), small.end());
        return out;
    };
    const std::string path = std::string(::testing::TempDir()) + "/" + std::to_string(::getpid()) + "-text.png";
    std::string error;
    ASSERT_TRUE(picturefiles::writeFile(path, withText(1, 5 << 20)));
    EXPECT_TRUE(readPictureFile(path, &error)) << error;
    ASSERT_TRUE(picturefiles::writeFile(path, withText(6, 3 << 20)));
    EXPECT_FALSE(readPictureFile(path, &error));
    EXPECT_NE(error.find("ancillary chunks hold more than the 16 MiB"), std::string::npos) << error;
    std::remove(path.c_str());
}

/* In a child process, so that its peak resident size is the reading's
 * own: a 1 x 1 picture whose image data inflate to 256 MiB of zeros is
 * read in less than 64 MiB more than the process had. */
TEST(PngMemoryTest, ImageDataInflatePastThePictureTakeNoMoreMemory)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::string error;
        const bool read = readPictureFile(finding("inflates-to-256-mib.png"), &error) != nullptr;
        getrusage(RUSAGE_SELF, &after);
        _exit(!read ? 3 : after.ru_maxrss - before.ru_maxrss > 64 * 1024 ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 3) << "the picture was refused";
    EXPECT_NE(WEXITSTATUS(status), 4) << "reading it took more than 64 MiB";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace
} // namespace pcigrab::sim
