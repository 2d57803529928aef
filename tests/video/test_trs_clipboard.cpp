// The host clipboard against a real X server: an Xvfb of the test's own,
// the emulator's window on it, and another X client standing for a desktop
// program that copies text and pastes ours.
#include "video/trs_clipboard.h"

// Google Test's headers come before Xlib's, whose None and Bool macros
// would stand in for names of Google Test.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

// SDL 1.2's X11 driver keeps the input context it makes at start-up for
// good (a few bytes strdup'ed inside Xlib's XCreateIC, whose frames the
// sanitizer's fast unwinding does not see past): LeakSanitizer is told that
// what Xlib keeps is Xlib's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\n";
}

namespace {

// Starts Xvfb on a display number the server picks itself, and waits until
// it says it takes connections: the socket file shows up before the server
// listens on it, and a fixed number may belong to another server. The server
// does not reset when its last client leaves: SDL's start-up opens the
// display, closes it and opens it again, and a connection made while the
// server resets fails. `why` says what went wrong when `display` stays
// empty.
struct OwnXServer {
    pid_t pid = -1;
    std::string display;
    std::string why;

    OwnXServer()
    {
        int ready[2];
        if (pipe(ready) != 0) {
            why = "no pipe";
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "640x480x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        display = ":" + read_number(ready[0]);
        close(ready[0]);
        if (display == ":") {
            display.clear();
            why = "Xvfb did not report a display within 30 s";
        }
    }
    ~OwnXServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    static std::string read_number(int fd)
    {
        std::string number;
        for (;;) {
            struct pollfd wait_for{fd, POLLIN, 0};
            if (poll(&wait_for, 1, 30000) != 1) {
                return "";
            }
            char c;
            if (read(fd, &c, 1) != 1) {
                return "";
            }
            if (c == '\n') {
                return number;
            }
            number += c;
        }
    }
};

// A desktop program: owns CLIPBOARD with its text and answers requests for
// it, or asks for the clipboard's text, on its own connection and thread.
struct OtherProgram {
    Display* display = nullptr;
    Window window = None;
    Atom clipboard = None;
    Atom utf8 = None;
    Atom property = None;

    explicit OtherProgram(const std::string& name)
    {
        display = XOpenDisplay(name.c_str());
        if (!display) {
            return;
        }
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        property = XInternAtom(display, "TEST_PASTE", False);
    }
    ~OtherProgram()
    {
        if (display) {
            XCloseDisplay(display);
        }
    }

    // Serves `text` until `stop` is set.
    void serve(const std::string& text, const std::atomic<bool>& stop)
    {
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XFlush(display);
        while (!stop) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != SelectionRequest) {
                    continue;
                }
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target = request.target;
                reply.time = request.time;
                reply.property = None;
                if (request.target == utf8) {
                    XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()));
                    reply.property = request.property;
                }
                XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
                XFlush(display);
            }
            usleep(1000);
        }
    }

    // The clipboard's text as another program pastes it.
    std::string paste()
    {
        XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
        XFlush(display);
        for (int i = 0; i < 2000; i++) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
                if (event.xselection.property == None) {
                    return "(refused)";
                }
                Atom type = None;
                int format = 0;
                unsigned long items = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(display, window, property, 0, 65536, True, AnyPropertyType, &type, &format,
                                   &items, &after, &data);
                std::string text(reinterpret_cast<const char*>(data), items);
                XFree(data);
                return text;
            }
            usleep(1000);
        }
        return "(no answer)";
    }
};

TEST(HostClipboard, TextGoesBothWaysWithAnotherProgram)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        GTEST_SKIP() << "no Xvfb to run an X server";
    }
    OwnXServer server;
    ASSERT_FALSE(server.display.empty()) << server.why;
    const char* saved_driver = getenv("SDL_VIDEODRIVER");
    const std::string driver = saved_driver ? saved_driver : "";
    const char* saved_display = getenv("DISPLAY");
    const std::string display = saved_display ? saved_display : "";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", server.display.c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(64, 32, 0, 0), nullptr) << SDL_GetError();
    ASSERT_EQ(trs_clipboard_available(), 1);

    OtherProgram other(server.display);
    ASSERT_NE(other.display, nullptr);

    // Ours to them: Ctrl-C's text, served while the event poll runs.
    ASSERT_EQ(trs_clipboard_set_text("READY\n>LIST"), 0);
    std::string pasted;
    std::thread asker([&] { pasted = other.paste(); });
    for (int i = 0; i < 2000 && pasted.empty(); i++) {
        trs_clipboard_poll();
        usleep(1000);
    }
    asker.join();
    EXPECT_EQ(pasted, "READY\n>LIST");

    // Theirs to us: text with a character beyond ASCII comes as UTF-8.
    std::atomic<bool> stop{false};
    const std::string copied = "10 PRINT \"caf\xC3\xA9\"\n20 GOTO 10\n";
    std::thread owner([&] { other.serve(copied, stop); });
    usleep(100000);
    std::string text;
    const char* why = nullptr;
    EXPECT_EQ(trs_clipboard_get_text(&text, &why), 0) << (why ? why : "");
    EXPECT_EQ(text, copied);
    stop = true;
    owner.join();

    trs_clipboard_close();
    SDL_Quit();
    if (saved_driver) {
        setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    if (saved_display) {
        setenv("DISPLAY", display.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

TEST(HostClipboard, WithoutAnX11WindowThereIsNone)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    std::string text;
    const char* why = nullptr;
    EXPECT_EQ(trs_clipboard_available(), 0);
    EXPECT_EQ(trs_clipboard_get_text(&text, &why), -1);
    EXPECT_NE(std::string(why).find("no host clipboard"), std::string::npos);
    EXPECT_EQ(trs_clipboard_set_text("x"), -1);
    SDL_Quit();
}

}  // namespace
