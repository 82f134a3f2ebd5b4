/* `serve --picture FILE`: the live bench shows the host developer's own
 * picture, centred in the active picture, the rest black. */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "pictures/tests/picture_files.h"
#include "serve_process.h"

namespace {

using servetest::ServeProcess;

TEST(ServePictureFile, ThePageShowsTheFileCentred)
{
    /* 640 x 480 in the 768 x 576 of the 625-line standard: at (64, 48). */
    constexpr int kWidth = 640, kHeight = 480, kFileX = 64, kFileY = 48;
    // The process id keeps test programs running side by side from writing the same file.
    const std::string path = std::string(::testing::TempDir()) + "/" + std::to_string(::getpid()) + "-serve.png";
    ASSERT_TRUE(picturefiles::writeFile(path, picturefiles::patternPng(kWidth, kHeight, 1, 8)));
    // No clock is named, so the bench starts with the manual one, and the test asks for 200 ms of
    // running before it fetches the frame.
    ServeProcess s({"--board", "1030", "--picture", path});
    ASSERT_TRUE(s.started()) << s.output();
    ASSERT_EQ(s.post("/api/run", nlohmann::json{{"ms", 200}}).status, 200);
    int status = 0;
    const servetest::Png png = servetest::decodePng(s.getBytes("/frame.png", &status));
    // Removed before the assertions below, since a failing one returns at once and would leave the
    // file behind.
    std::remove(path.c_str());
    ASSERT_EQ(status, 200);
    ASSERT_EQ(png.width, 768);
    ASSERT_EQ(png.height, 576);
    ASSERT_EQ(png.channels, 1);
    int wrong = 0;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            // Page position to file position: (64, 48) is file pixel (0, 0), and x = 704 gives fx
            // = 640, the first column right of the file.
            const int fx = x - kFileX, fy = y - kFileY;
            const bool in = fx >= 0 && fx < kWidth && fy >= 0 && fy < kHeight;
            const int want = in ? picturefiles::channel(0, 0, fx, fy) : 0;
            // A 16-bit sample is compared by its high byte. The index relies on the width of 768
            // and the single channel asserted above.
            const int got = png.samples[static_cast<size_t>(y) * 768 + static_cast<size_t>(x)] >> (png.sixteen ? 8 : 0);
            // Only the first wrong pixel is reported, not up to 442368 of them.
            if (got != want && wrong++ == 0)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " instead of " << want;
        }
}

} // namespace
