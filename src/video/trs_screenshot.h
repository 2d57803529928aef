// Screenshots: the window's picture (the emulated screen at the current
// scale, graphics boards and drive indicators included, as the window shows
// it) written as a PNG file through libpng.
//
// Usage: trs_screenshot_write() writes the picture to a named file (scripts
// call it); the hot key calls trs_screenshot_take(), which picks the next
// free name "screenNNNN.png" in the screenshot folder (trs_screenshot_dir,
// base/machine.h), never replacing a file, and says in the window's caption
// which file it wrote. In full screen the picture is the machine's part of
// the screen, without the black around it. Failures are reported through
// error() and the machine goes on.
#pragma once

// Highest number a screenshot name takes ("screen9999.png").
constexpr int kScreenshotNames = 10000;

// Writes the picture to `filename`, which must not exist yet (an existing
// file is never replaced). Returns 0, or -1 after reporting why not; a file
// left half written is removed.
int trs_screenshot_write(const char* filename);
// Writes the picture to the next free name in trs_screenshot_dir. Returns
// 0, or -1 after reporting why not.
int trs_screenshot_take(void);
