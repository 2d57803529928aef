// The X11 selections over a connection of our own.
#include "video/trs_clipboard.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace {

// Null while there is no connection; the window and atoms below are usable only once
// open_connection() has succeeded.
Display* display = nullptr;
Window window = None;
Atom clipboard_atom = None;
Atom utf8_atom = None;
Atom targets_atom = None;
Atom text_atom = None;
Atom incr_atom = None;
Atom property_atom = None;
// The handler that was in force before ours. Xlib has one per process, so errors of other
// connections must be passed on to it.
XErrorHandler sdl_error_handler = nullptr;
bool error_handler_set = false;

// What answer() hands to requestors. It serves both selections, so losing one of them leaves it in
// place.
std::string owned_text;
bool owns_clipboard = false;
bool owns_primary = false;

// A requestor that went away before we answered is no reason to end the
// program (Xlib's default); errors on SDL's own connection go to SDL's
// handler as before.
int ignore_own_errors(Display* from, XErrorEvent* event)
{
    if (from == display) {
        return 0;
    }
    return sdl_error_handler ? sdl_error_handler(from, event) : 0;
}

bool window_display_name(std::string* name)
{
    SDL_SysWMinfo info;
    // SDL_GetWMInfo() checks this version field and fails if it was not filled in.
    SDL_VERSION(&info.version);
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 ||
        !info.info.x11.display) {
        return false;
    }
    // SDL's display may be touched only under its lock; the name is copied before unlocking
    // because the string belongs to that display.
    info.info.x11.lock_func();
    *name = DisplayString(info.info.x11.display);
    info.info.x11.unlock_func();
    return true;
}

bool open_connection()
{
    if (display) {
        return true;
    }
    std::string name;
    if (!window_display_name(&name)) {
        return false;
    }
    display = XOpenDisplay(name.c_str());
    if (!display) {
        return false;
    }
    // Installed once and kept across trs_clipboard_close(): a second XSetErrorHandler() would
    // return ignore_own_errors as the previous handler, which would then call itself without end.
    if (!error_handler_set) {
        sdl_error_handler = XSetErrorHandler(ignore_own_errors);
        error_handler_set = true;
    }
    // Never mapped; it exists to own the selections and to receive converted text in its property.
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // The pieces of a large selection are announced only by PropertyNotify, which needs this mask;
    // the selection events arrive without one.
    XSelectInput(display, window, PropertyChangeMask);
    clipboard_atom = XInternAtom(display, "CLIPBOARD", False);
    utf8_atom = XInternAtom(display, "UTF8_STRING", False);
    targets_atom = XInternAtom(display, "TARGETS", False);
    text_atom = XInternAtom(display, "TEXT", False);
    incr_atom = XInternAtom(display, "INCR", False);
    property_atom = XInternAtom(display, "KALOMI_PASTE", False);
    return true;
}

bool is_ours(Atom selection)
{
    return (selection == clipboard_atom && owns_clipboard) || (selection == XA_PRIMARY && owns_primary);
}

void answer(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None tells the requestor it was refused; it is replaced only after the property has been
    // written.
    reply.property = None;
    // Old clients may send no property; the convention is then to use the target atom as the
    // property's name.
    const Atom property = request.property == None ? request.target : request.property;
    if (is_ours(request.selection)) {
        if (request.target == targets_atom) {
            Atom targets[] = {targets_atom, utf8_atom, text_atom, XA_STRING};
            // Xlib takes format 32 data as an array of longs, which is what Atom is, so the list
            // goes in unchanged as 4 items.
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.property = property;
        } else if (request.target == utf8_atom || request.target == text_atom || request.target == XA_STRING) {
            // Copied screen text is ASCII, the same bytes in either form.
            const Atom type = request.target == XA_STRING ? XA_STRING : utf8_atom;
            XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(owned_text.data()),
                            static_cast<int>(owned_text.size()));
            reply.property = property;
        }
    }
    // Sent for refusals too, or the requestor would wait for its own timeout. The event stays in
    // Xlib's output buffer until a later XPending() flushes it.
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

void handle(const XEvent& event)
{
    if (event.type == SelectionRequest) {
        answer(event.xselectionrequest);
    } else if (event.type == SelectionClear) {
        if (event.xselectionclear.selection == clipboard_atom) {
            owns_clipboard = false;
        } else if (event.xselectionclear.selection == XA_PRIMARY) {
            owns_primary = false;
        }
    }
}

bool is_awaited(const XEvent& event, int type)
{
    if (event.type != type || event.xany.window != window) {
        return false;
    }
    // Deleting the property raises PropertyNotify as well, with another state; only a new value
    // counts as a piece.
    return type != PropertyNotify ||
           (event.xproperty.atom == property_atom && event.xproperty.state == PropertyNewValue);
}

// Waits for an event of `type` on our window until `deadline` (SDL's
// clock), serving requests for our own text meanwhile.
bool wait_for(int type, XEvent* out, Uint32 deadline)
{
    for (;;) {
        // Xlib may already hold events it has read from the socket, which poll() would not see, so
        // its queue is emptied before sleeping.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (is_awaited(event, type)) {
                *out = event;
                return true;
            }
            handle(event);
        }
        // The signed difference stays right when the clock wraps, and a passed deadline gives zero
        // or less.
        const int left = static_cast<int>(deadline - SDL_GetTicks());
        if (left <= 0) {
            return false;
        }
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, left);
    }
}

// Appends the property's value to *text and deletes it; *type is its type.
bool take_property(std::string* text, Atom* type)
{
    // Counted in 32-bit units, as XGetWindowProperty() wants it.
    long offset = 0;
    for (;;) {
        Atom actual = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads up to 65536 units, or 256 KB, a round, without deleting, so that the rest can
        // still be fetched.
        if (XGetWindowProperty(display, window, property_atom, offset, 65536, False, AnyPropertyType, &actual,
                               &format, &items, &after, &data) != Success) {
            return false;
        }
        *type = actual;
        if (data) {
            // Values of other formats, such as the number that announces INCR, add no text, but
            // their type is still reported.
            if (format == 8) {
                text->append(reinterpret_cast<const char*>(data), items);
            }
            XFree(data);
        }
        // 262144 items of 8 bits advance the offset by 65536. A missing property has no items and
        // nothing after it, so the loop ends.
        offset += static_cast<long>(items * static_cast<unsigned long>(format) / 32);
        if (after == 0) {
            break;
        }
    }
    // In the INCR protocol this deletion is also the signal for the owner to send the next piece.
    XDeleteProperty(display, window, property_atom);
    return true;
}

// A large selection comes in pieces (the INCR protocol): each piece is a
// new value of the property, and an empty one ends the text.
bool take_pieces(std::string* text, Uint32 deadline)
{
    for (;;) {
        XEvent event;
        // The deadline is that of the whole conversion and is not renewed for each piece.
        if (!wait_for(PropertyNotify, &event, deadline)) {
            return false;
        }
        const size_t before = text->size();
        Atom type = None;
        if (!take_property(text, &type)) {
            return false;
        }
        if (text->size() == before) {
            return true;
        }
    }
}

std::string latin1_to_utf8(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Latin-1 codes equal Unicode's, so two bytes are enough: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Asks the selection's owner for the text in `target`; 1 on success, 0 when
// the owner has none in that form, -1 when it did not answer in time.
int convert(Atom selection, Atom target, std::string* text)
{
    const Uint32 deadline = SDL_GetTicks() + kClipboardTimeoutMs;
    // Removes what an earlier conversion may have left, so that it is not read as this answer.
    XDeleteProperty(display, window, property_atom);
    XConvertSelection(display, selection, target, property_atom, window, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!wait_for(SelectionNotify, &event, deadline)) {
        return -1;
    }
    if (event.xselection.property == None) {
        return 0;
    }
    std::string value;
    Atom type = None;
    if (!take_property(&value, &type)) {
        return 0;
    }
    // For INCR `value` is still empty here. The notice of the announcement itself was used up
    // while waiting for SelectionNotify, so the next one is the first piece.
    if (type == incr_atom && !take_pieces(&value, deadline)) {
        return -1;
    }
    *text = target == XA_STRING ? latin1_to_utf8(value) : value;
    return 1;
}

}  // namespace

// More than a query: the first call with an X11 window opens the connection, which then stays
// open. A failure is tried again at the next call.
int trs_clipboard_available(void)
{
    return open_connection() ? 1 : 0;
}

int trs_clipboard_get_text(std::string* text, const char** why)
{
    static const char* const kNoClipboard = "no host clipboard (the window is not on an X11 display)";
    static const char* const kNothing = "nothing was copied";
    static const char* const kNoText = "what was copied is not text";
    static const char* const kNoAnswer = "the program that holds the clipboard did not answer";
    if (!open_connection()) {
        *why = kNoClipboard;
        return -1;
    }
    Atom selection = clipboard_atom;
    if (XGetSelectionOwner(display, selection) == None) {
        selection = XA_PRIMARY;
    }
    const Window owner = XGetSelectionOwner(display, selection);
    if (owner == None) {
        *why = kNothing;
        return -1;
    }
    // Our own text needs no conversion. The server is asked for the owner because a SelectionClear
    // may still be unread, leaving the flags out of date.
    if (owner == window) {
        *text = owned_text;
        return 0;
    }
    int got = convert(selection, utf8_atom, text);
    // Latin-1 is tried only after a refusal; after a timeout a second request could cost another
    // 2000 ms.
    if (got == 0) {
        got = convert(selection, XA_STRING, text);
    }
    if (got <= 0) {
        *why = got == 0 ? kNoText : kNoAnswer;
        return -1;
    }
    return 0;
}

int trs_clipboard_set_text(const char* text)
{
    if (!open_connection()) {
        return -1;
    }
    // Stored before ownership is claimed, so that a request arriving afterwards gets the new text.
    owned_text = text ? text : "";
    XSetSelectionOwner(display, clipboard_atom, window, CurrentTime);
    XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
    // XSetSelectionOwner() reports no outcome, so the owner is read back. The return value depends
    // on CLIPBOARD alone; failing to get PRIMARY is no error.
    owns_clipboard = XGetSelectionOwner(display, clipboard_atom) == window;
    owns_primary = XGetSelectionOwner(display, XA_PRIMARY) == window;
    XFlush(display);
    return owns_clipboard ? 0 : -1;
}

void trs_clipboard_poll(void)
{
    if (!display || !(owns_clipboard || owns_primary)) {
        return;
    }
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
}

// Closing the connection makes the server drop our selections, hence the cleared flags. With
// display null again, a later call can open a new connection.
void trs_clipboard_close(void)
{
    if (!display) {
        return;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    display = nullptr;
    window = None;
    owns_clipboard = false;
    owns_primary = false;
}
