// Screenshots: the PNG file decodes to the window's pixels, names go up
// from the highest one in the folder and never replace a file, and a
// folder that cannot be written is reported while the machine goes on.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/machine.h"
#include "file_helpers.h"
#include "video/trs_caption.h"
#include "video/trs_screenshot.h"
#include "video/trs_sdl_interface.h"
#include "video/window_surface.h"

namespace {

// Three bytes a pixel, row after row from the top with no padding, the same order window_rgb
// produces.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Decodes a PNG with libpng into 8-bit RGB.
bool decode_png(const std::string& name, Picture* picture)
{
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, name.c_str())) {
        return false;
    }
    // Reading the header fills in the file's own format. Overwriting it here asks for conversion
    // to RGB, and it must happen before PNG_IMAGE_SIZE, which computes the buffer from format,
    // width and height.
    image.format = PNG_FORMAT_RGB;
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    picture->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

std::vector<unsigned char> window_rgb(const SDL_Rect& r)
{
    std::vector<unsigned char> rgb;
    for (int y = r.y; y < r.y + r.h; y++) {
        for (int x = r.x; x < r.x + r.w; x++) {
            Uint8 red, green, blue;
            // SDL unpacks the pixel by the surface's own format, so the comparison does not depend
            // on the window's colour depth.
            SDL_GetRGB(window_pixel_at(x, y), screen->format, &red, &green, &blue);
            rgb.insert(rgb.end(), {red, green, blue});
        }
    }
    return rgb;
}

// The error sink is a bare function with no object behind it, so what it collects is kept in a
// global that SetUp clears.
std::string messages;
void collect(const char* message)
{
    messages += message;
    messages += '\n';
}

struct Screenshot : ModelIIIWindow {
    void SetUp() override
    {
        ModelIIIWindow::SetUp();
        // Scale and colours are set before the screen is initialised. Each colour has three
        // different components, so a swap of red and blue in the file would show up.
        scale_x = 2;
        scale_y = 4;
        foreground = 0x33CC99;
        background = 0x102030;
        trs_screen_init();
        screen_init();
        const char text[] = "READY >";
        for (int i = 0; text[i]; i++) {
            trs_screen_write_char(64 * 3 + i, text[i]);
        }
        trs_screen_write_char(64 * 5, 0xBF);  // a block of graphics
        trs_disk_led(0, 1);
        snprintf(trs_screenshot_dir, sizeof trs_screenshot_dir, "%s", dir.path.c_str());
        messages.clear();
        trs_set_error_sink(collect);
    }
    // The sink goes first, so nothing reported during the clean-up is collected. The rest puts
    // back the globals that SetUp or a test changed, including the display size of the full-screen
    // test.
    void TearDown() override
    {
        trs_set_error_sink(nullptr);
        foreground = DEFAULT_FOREGROUND;
        background = DEFAULT_BACKGROUND;
        scale_x = 1;
        scale_y = 2;
        trs_screen_set_display_size(0, 0);
        trs_caption_clear();
        ModelIIIWindow::TearDown();
    }
    TempDir dir{"screenshot"};
};

TEST_F(Screenshot, TheFileDecodesToTheWindowsPixels)
{
    const std::string name = dir.file("shot.png");
    ASSERT_EQ(trs_screenshot_write(name.c_str()), 0) << messages;
    Picture picture;
    ASSERT_TRUE(decode_png(name, &picture));
    EXPECT_EQ(picture.width, OrigWidth);
    EXPECT_EQ(picture.height, OrigHeight);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both pixel buffers.
    EXPECT_TRUE(picture.rgb == window_rgb(trs_picture)) << "the pixels differ";
    // The first byte is the red of the top left pixel, 0x10 in the background 0x102030.
    EXPECT_EQ(picture.rgb[0], 0x10) << "the border has the background colour";
}

TEST_F(Screenshot, InFullScreenThePictureIsTheMachinesPartOfTheDisplay)
{
    trs_screen_set_display_size(1280, 1024);
    fullscreen = 1;
    trs_screen_init();
    trs_screen_refresh();
    ASSERT_EQ(screen->w, 1280);
    const std::string name = dir.file("full.png");
    ASSERT_EQ(trs_screenshot_write(name.c_str()), 0) << messages;
    Picture picture;
    ASSERT_TRUE(decode_png(name, &picture));
    EXPECT_EQ(picture.width, trs_picture.w);
    EXPECT_EQ(picture.height, trs_picture.h);
    // Narrower than the display: the unused area at the sides is not part of the file.
    EXPECT_LT(picture.width, 1280);
    EXPECT_TRUE(picture.rgb == window_rgb(trs_picture));
}

TEST_F(Screenshot, NamesGoUpAndNeverReplaceAFile)
{
    // The highest name that counts is 0007, so the next two shots are 0008 and 0009. Had
    // screen12.png counted, they would have been 0013 and 0014.
    const std::string taken = dir.write("screen0007.png", "not mine");
    dir.write("screen12.png", "too few digits");
    ASSERT_EQ(trs_screenshot_take(), 0) << messages;
    ASSERT_EQ(trs_screenshot_take(), 0) << messages;
    EXPECT_EQ(read_file(taken), "not mine");
    Picture picture;
    EXPECT_TRUE(decode_png(dir.file("screen0008.png"), &picture));
    EXPECT_TRUE(decode_png(dir.file("screen0009.png"), &picture));
    EXPECT_NE(std::string(trs_caption_current_message()).find("screen0009.png"), std::string::npos)
        << trs_caption_current_message();
    // An explicit name follows the same rule: an existing file makes the write fail and keeps its
    // contents.
    EXPECT_EQ(trs_screenshot_write(taken.c_str()), -1);
    EXPECT_EQ(read_file(taken), "not mine");
    EXPECT_NE(messages.find("a file of that name exists"), std::string::npos) << messages;
}

TEST_F(Screenshot, AFolderThatCannotBeWrittenIsReportedAndNothingIsLeft)
{
    const std::string folder = dir.file("locked");
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
    snprintf(trs_screenshot_dir, sizeof trs_screenshot_dir, "%s", folder.c_str());
    if (access(folder.c_str(), W_OK) == 0) {
        // Root writes anywhere: a folder that does not exist stands in.
        snprintf(trs_screenshot_dir, sizeof trs_screenshot_dir, "%s", dir.file("missing/deeper").c_str());
    }
    EXPECT_EQ(trs_screenshot_take(), -1);
    EXPECT_NE(messages.find("cannot write a screenshot in"), std::string::npos) << messages;
    EXPECT_EQ(trs_screenshot_write(dir.file("missing/x.png").c_str()), -1);
    EXPECT_NE(messages.find("cannot write the screenshot"), std::string::npos) << messages;
    // Write permission is given back so that the temporary folder around it can be removed.
    chmod(folder.c_str(), 0700);
}

}  // namespace
