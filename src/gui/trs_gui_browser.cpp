// The file and directory browser and the path helpers.
#include "gui/trs_gui_browser.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/trs_gui_toolkit.h"
#include "video/trs_sdl_interface.h"

// Lets the user walk the directory tree on a text screen and pick a file or a folder, and supplies
// the path helpers that go with it. One list of names, shared by the whole program, holds the
// directory on show: load() empties it, trs_gui_readdirectory() refills and sorts it, and draw(),
// the moves and choose() index into it. The Browser struct carries the rest of the state, and its
// `dir` must end in "/" because names are simply appended to it. Folders are told from files only
// by the "<" that starts their entry, so sorting, entering and choosing all depend on that mark.
char** filenamelist;
// Slots at or beyond this count may still hold pointers already freed by
// trs_gui_delete_filename_list(), so they must not be read.
int filenamecount;
int filenamelistsize;

namespace {

constexpr int kFirstListSize = 256;
constexpr int kListTop = 2;
constexpr int kNameColumns = 60;
constexpr int kPathColumns = 62;
constexpr const char* kParentEntry = "<..>";

// Appends a private copy of the name, which trs_gui_delete_filename_list() frees. False means
// memory ran out; the names already listed stay valid, since realloc() leaves the old block alone
// when it fails.
bool add_name(const std::string& name)
{
    if (filenamecount == filenamelistsize) {
        const int size = filenamelistsize ? 2 * filenamelistsize : kFirstListSize;
        auto** grown = static_cast<char**>(realloc(filenamelist, sizeof(char*) * static_cast<size_t>(size)));
        if (!grown) {
            return false;
        }
        filenamelist = grown;
        filenamelistsize = size;
    }
    char* copy = strdup(name.c_str());
    if (!copy) {
        return false;
    }
    filenamelist[filenamecount++] = copy;
    return true;
}

bool is_directory_entry(const char* name)
{
    return name[0] == '<';
}

// d_type saves a status call per entry where the file system gives it; a
// link is followed to what it names.
bool entry_is_directory(const std::string& path, const struct dirent* entry, bool* exists)
{
    *exists = true;
    if (entry->d_type == DT_DIR) {
        return true;
    }
    // Only an unknown type or a link needs the stat() below; another known type is settled as no
    // directory.
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
        return false;
    }
    struct stat st;
    // The name is joined without a separator, so `path` has to end in "/". A link whose target is
    // gone fails here and is reported as not existing, which keeps it out of the list.
    if (stat((path + entry->d_name).c_str(), &st) != 0) {
        *exists = false;
        return false;
    }
    return S_ISDIR(st.st_mode);
}

std::string with_slash(std::string path)
{
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

// Expects the trailing "/" and keeps one on the result. The search starts at size - 2 to step over
// that last slash: for "/a/b/" it starts at index 3, finds the slash at 2 and gives "/a/". The
// root is its own parent.
std::string parent_of(const std::string& dir)
{
    if (dir.size() <= 1) {
        return "/";
    }
    const size_t slash = dir.rfind('/', dir.size() - 2);
    return slash == std::string::npos ? "/" : dir.substr(0, slash + 1);
}

// Opening is the test, as a directory can exist and still refuse to be read. On failure errno is
// left as opendir() set it, for the caller's message.
bool readable_directory(const std::string& dir)
{
    DIR* handle = opendir(dir.c_str());
    if (!handle) {
        return false;
    }
    closedir(handle);
    return true;
}

// `top` is the index of the entry on the first list line; the selection stays within `top` to
// `top` + GUI_BROWSER_LINES - 1.
struct Browser {
    std::string dir;
    bool directories_only;
    const char* type;
    int selection;
    int top;
};

// Reads the browser's directory; one that cannot be read is said, and the
// list then holds only the way up.
void load(Browser& browser)
{
    trs_gui_delete_filename_list();
    errno = 0;
    // Probed first because trs_gui_readdirectory() returns 0 for a directory it cannot open, which
    // would pass for an empty one. The reason is saved at once, before later calls can change
    // errno.
    const bool readable = readable_directory(browser.dir);
    const int reason = errno;
    if (!readable || trs_gui_readdirectory(browser.dir.c_str(), browser.directories_only) != 0) {
        char message[GUI_NAME_SIZE + 64];
        char shown[GUI_NAME_SIZE];
        trs_gui_limit_string(browser.dir.c_str(), shown, 40);
        // When the probe succeeded, the only failure left is running out of memory, hence ENOMEM.
        snprintf(message, sizeof message, "Cannot read %s: %s", shown, strerror(readable ? ENOMEM : reason));
        trs_gui_display_message("Error", message);
        // Drops the names gathered before memory ran out. At the root nothing is added afterwards,
        // so the list can be empty and the key handlers must cope with a count of 0.
        trs_gui_delete_filename_list();
        if (browser.dir != "/") {
            add_name(kParentEntry);
        }
    }
    browser.selection = 0;
    browser.top = 0;
}

// Where a browse starts: the path made absolute, or the nearest folder above
// it that still exists.
std::string starting_directory(const char* path)
{
    char expanded[GUI_NAME_SIZE];
    trs_expand_dir(path, expanded);
    std::string dir = with_slash(expanded);
    struct stat st;
    // The slash at the end makes stat() fail for a plain file too, so "/a/b.dsk" starts the browse
    // in "/a/". Each round shortens the path, so the loop ends at "/" at the latest.
    while (dir != "/" && stat(dir.c_str(), &st) != 0) {
        dir = parent_of(dir);
    }
    return dir;
}

void draw(const Browser& browser)
{
    char title[GUI_NAME_SIZE];
    // `type` is set between the words without added blanks, so the caller's text has to bring its
    // own on both sides.
    snprintf(title, sizeof title, browser.directories_only ? "Choose%sDirectory" : "Select%sFile To Load", browser.type);
    trs_gui_draw_screen_frame(title);
    char shown[GUI_NAME_SIZE];
    trs_gui_limit_string(browser.dir.c_str(), shown, kPathColumns);
    trs_gui_center_text(shown, 1, 0);
    for (int line = 0; line < GUI_BROWSER_LINES && browser.top + line < filenamecount; line++) {
        const int index = browser.top + line;
        trs_gui_limit_string(filenamelist[index], shown, kNameColumns);
        trs_gui_write_text(shown, 2, kListTop + line, index == browser.selection);
    }
    if (browser.directories_only) {
        trs_gui_center_text("Tab selects directory", kListTop + GUI_BROWSER_LINES, 1);
    }
    trs_x_flush();
}

// Scrolls by the least that brings the selection back into view: with 12 lines, `top` 0 and
// selection 12, `top` becomes 1.
void keep_selection_shown(Browser& browser)
{
    if (browser.selection < browser.top) {
        browser.top = browser.selection;
    } else if (browser.selection >= browser.top + GUI_BROWSER_LINES) {
        browser.top = browser.selection - GUI_BROWSER_LINES + 1;
    }
}

void move_to(Browser& browser, int index)
{
    if (filenamecount == 0) {
        return;
    }
    // Callers may pass an index off either end, such as -1 from Up on the first entry; clamping
    // stops there rather than wrapping round.
    browser.selection = std::clamp(index, 0, filenamecount - 1);
    keep_selection_shown(browser);
}

// A jump key shows the entry it lands on at the top of the list, or the
// last page when the entry is on it.
void jump(Browser& browser, int key)
{
    if (filenamecount == 0) {
        return;
    }
    const int wanted = tolower(key);
    // The last entry is the answer when no name reaches the key. Folder entries compare by their
    // "<" (60), so a digit key (48 to 57) stops at the first folder, while a letter passes over
    // the folders.
    int index = filenamecount - 1;
    for (int i = 0; i < filenamecount; i++) {
        if (tolower(static_cast<unsigned char>(filenamelist[i][0])) >= wanted) {
            index = i;
            break;
        }
    }
    browser.selection = index;
    if (filenamecount > GUI_BROWSER_LINES) {
        // With 20 entries and 12 lines `top` never exceeds 8: landing on 5 puts it on the first
        // line, landing on 15 shows entries 8 to 19.
        browser.top = std::min(index, filenamecount - GUI_BROWSER_LINES);
    }
}

// Gives the bare name: "<abc>" is 5 long, so 3 characters from index 1 are kept.
std::string entry_name(int index)
{
    const char* name = filenamelist[index];
    if (is_directory_entry(name)) {
        return std::string(name + 1, strlen(name) - 2);
    }
    return name;
}

void enter(Browser& browser, const std::string& name)
{
    const std::string before = browser.dir;
    // The move is made before the test, so `before` is needed to return when the new directory
    // will not open.
    browser.dir = name == ".." ? parent_of(browser.dir) : browser.dir + name + "/";
    if (readable_directory(browser.dir)) {
        load(browser);
        return;
    }
    char message[GUI_NAME_SIZE + 64];
    char shown[GUI_NAME_SIZE];
    trs_gui_limit_string(name.c_str(), shown, 30);
    snprintf(message, sizeof message, "Cannot open %s: %s", shown, strerror(errno));
    trs_gui_display_message("Error", message);
    browser.dir = before;
    // The directory just left may itself have vanished, so the way back climbs to the nearest one
    // that opens.
    while (browser.dir != "/" && !readable_directory(browser.dir)) {
        browser.dir = parent_of(browser.dir);
    }
    load(browser);
}

// The full name of the chosen entry into `filename`; false after a message
// when it would not fit.
bool choose(const Browser& browser, int index, char* filename)
{
    std::string chosen = browser.dir;
    const std::string name = entry_name(index);
    if (!browser.directories_only) {
        chosen += name;
    } else if (name != "..") {
        chosen += name + "/";
    }
    // A length of 1024 is already too much, as the buffer also needs the closing null. `filename`
    // is left untouched then.
    if (chosen.size() >= GUI_NAME_SIZE) {
        trs_gui_display_message("Error", "The name is longer than 1023 characters");
        return false;
    }
    snprintf(filename, GUI_NAME_SIZE, "%s", chosen.c_str());
    return true;
}

// Compares whole entries and case, so a bare name does not match a folder, which is listed as
// "<name>". With null or no match the selection stays on the first entry.
void select_named(Browser& browser, const char* selected)
{
    for (int i = 0; selected && i < filenamecount; i++) {
        if (strcmp(filenamelist[i], selected) == 0) {
            browser.selection = i;
            browser.top = filenamecount > GUI_BROWSER_LINES ? std::min(i, filenamecount - GUI_BROWSER_LINES) : 0;
            return;
        }
    }
}

}  // namespace

int trs_gui_file_browse(const char* path, char* filename, int browse_dir, const char* type)
{
    return trs_gui_file_browse_at(path, filename, browse_dir, type, nullptr);
}

int trs_gui_file_browse_at(const char* path, char* filename, int browse_dir, const char* type, const char* selected)
{
    Browser browser{starting_directory(path), browse_dir != 0, type, 0, 0};
    load(browser);
    select_named(browser, selected);
    for (;;) {
        draw(browser);
        const int key = trs_gui_get_key();
        switch (key) {
        case GUI_KEY_UP: move_to(browser, browser.selection - 1); break;
        case GUI_KEY_DOWN: move_to(browser, browser.selection + 1); break;
        case SDLK_PAGEUP: move_to(browser, browser.selection - GUI_BROWSER_LINES); break;
        case SDLK_PAGEDOWN: move_to(browser, browser.selection + GUI_BROWSER_LINES); break;
        case SDLK_HOME: move_to(browser, 0); break;
        case SDLK_END: move_to(browser, filenamecount - 1); break;
        case GUI_KEY_ESCAPE: trs_gui_delete_filename_list(); return -1;
        case GUI_KEY_TAB:
            if (browse_dir && filenamecount > 0 && choose(browser, browser.selection, filename)) {
                // Emptying the list is possible only now that choose() has copied the name out;
                // the index returned no longer refers to anything in the list.
                trs_gui_delete_filename_list();
                return browser.selection;
            }
            break;
        case GUI_KEY_RETURN:
            if (filenamecount == 0) {
                break;
            }
            // In directory mode the list holds folders alone, so Return always enters there and
            // only Tab chooses.
            if (is_directory_entry(filenamelist[browser.selection])) {
                enter(browser, entry_name(browser.selection));
            } else if (choose(browser, browser.selection, filename)) {
                trs_gui_delete_filename_list();
                return browser.selection;
            }
            break;
        default:
            if (key >= '0' && key <= 'z') {
                jump(browser, key);
            }
            break;
        }
    }
}

// Adds to the list without emptying it, so callers clear it first. `path` needs its trailing "/"
// for the type check of links. "." is skipped while ".." is kept, and becomes the "<..>" entry.
int trs_gui_readdirectory(const char* path, int browse_dir)
{
    const std::string dir = path;
    DIR* handle = opendir(path);
    if (!handle) {
        return 0;
    }
    bool ok = true;
    while (const struct dirent* entry = readdir(handle)) {
        if (strcmp(entry->d_name, ".") == 0) {
            continue;
        }
        bool exists = true;
        const bool directory = entry_is_directory(dir, entry, &exists);
        if (directory) {
            ok = add_name(std::string("<") + entry->d_name + ">");
        } else if (!browse_dir && exists) {
            ok = add_name(entry->d_name);
        }
        if (!ok) {
            break;
        }
    }
    closedir(handle);
    trs_gui_quicksort(filenamelist, filenamelist + filenamecount, trs_gui_filename_cmp);
    return ok ? 0 : -1;
}

// Frees the names but keeps the pointer array and its size, so the next directory reuses the
// allocation.
void trs_gui_delete_filename_list(void)
{
    for (int i = 0; i < filenamecount; i++) {
        free(filenamelist[i]);
    }
    filenamecount = 0;
}

int trs_gui_filename_cmp(const char* name1, const char* name2)
{
    const bool dir1 = is_directory_entry(name1);
    const bool dir2 = is_directory_entry(name2);
    if (dir1 != dir2) {
        return dir1 ? -1 : 1;
    }
    if (dir1) {
        const bool dot1 = name1[1] == '.';
        const bool dot2 = name2[1] == '.';
        // Folders starting with a dot go before the others. Plain comparison would put "<!x>"
        // ahead of "<..>", because "!" (33) sorts below "." (46).
        if (dot1 != dot2) {
            return dot1 ? -1 : 1;
        }
    }
    return strcasecmp(name1, name2);
}

// An introsort rather than a quicksort on the first element: a directory
// listed in sorted order would otherwise take quadratic time.
void trs_gui_quicksort(char** start, char** end, int (*sort_function)(const char*, const char*))
{
    // The list pointer is null until the first name is ever added.
    if (!start || end <= start) {
        return;
    }
    std::sort(start, end, [sort_function](const char* a, const char* b) { return sort_function(a, b) < 0; });
}

// Cuts out the middle so that both ends of a path stay visible. For a limit of 40, `head` is 18
// and `tail` 19, which with the three dots makes 40. The limit must be at least 3. `limited` may
// be the same buffer as `orig`.
void trs_gui_limit_string(const char* orig, char* limited, int limit)
{
    const int length = static_cast<int>(strlen(orig));
    if (length <= limit) {
        memmove(limited, orig, static_cast<size_t>(length) + 1);
        return;
    }
    const int head = (limit - 3) / 2;
    const int tail = limit - 3 - head;
    std::string result = std::string(orig, static_cast<size_t>(head)) + "..." + (orig + length - tail);
    memcpy(limited, result.c_str(), result.size() + 1);
}

void trs_expand_dir(const char* dir, char* expanded_dir)
{
    if (dir[0] == '/' || (dir[0] && dir[1] == ':')) {
        snprintf(expanded_dir, GUI_NAME_SIZE, "%s", dir);
        return;
    }
    char cwd[GUI_NAME_SIZE];
    if (!getcwd(cwd, sizeof cwd)) {
        snprintf(expanded_dir, GUI_NAME_SIZE, "%s", dir);
        return;
    }
    std::string base = cwd;
    std::string name = dir;
    // Only one leading "../" is folded: from "/home/u", "../x" gives "/home/x", and further ones
    // stay in the result. A base directly under the root becomes empty, so that the "/" added at
    // the end gives "/x".
    if (name.rfind("../", 0) == 0) {
        name.erase(0, 3);
        const size_t slash = base.rfind('/');
        base = slash == std::string::npos || slash == 0 ? "" : base.substr(0, slash);
    } else if (name.rfind("./", 0) == 0) {
        name.erase(0, 2);
    } else if (name == ".") {
        name.clear();
    }
    snprintf(expanded_dir, GUI_NAME_SIZE, "%s/%s", base.c_str(), name.c_str());
}

// Keeps the directory part and drops the file name: "/a/b.dsk" gives "/a/". The search begins
// after the first character, and a name with no slash there is copied whole.
void trs_remove_dir(const char* file, char* dir)
{
    const char* slash = file[0] ? strrchr(file + 1, '/') : nullptr;
    const size_t length = slash ? static_cast<size_t>(slash - file) + 1 : strlen(file);
    memmove(dir, file, length);
    dir[length] = '\0';
}

void trs_add_extension(char* filename, const char* ext)
{
    const size_t length = strlen(filename);
    const size_t ext_length = strlen(ext);
    // The comparison minds case, so "A.DSK" still gets ".dsk" added. A name that is nothing but
    // the extension also gets it again.
    if (length > ext_length && strcmp(filename + length - ext_length, ext) == 0) {
        return;
    }
    if (length + ext_length < GUI_NAME_SIZE) {
        memcpy(filename + length, ext, ext_length + 1);
    }
}

// Does not check that the folder exists; starting_directory() does that when a browse opens.
std::string trs_gui_start_directory(const char* setting)
{
    char expanded[GUI_NAME_SIZE];
    trs_expand_dir(setting, expanded);
    return with_slash(expanded);
}
