// Numbered, newest and quick snapshot names in the state folder.
#include "state/trs_state_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error.h"
#include "base/machine.h"
#include "state/trs_state_save.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"

namespace {

// Numbered and quick names both end in this, and the folder scan accepts only names that do, so
// the search for the newest finds either sort. A numbered save passes the path after the highest
// number to trs_state_save(); the newest load passes the latest written path to trs_state_load().
constexpr const char* kStateSuffix = ".t8s";
constexpr const char* kNumberedPrefix = "state";
// The largest number four digits hold; numbered() would not recognise the five digits of 10000.
constexpr int kMaxNumber = 9999;

bool has_suffix(const char* name, const char* suffix)
{
    const size_t length = strlen(name);
    const size_t tail = strlen(suffix);
    // The strict comparison refuses a bare ".t8s" and keeps the subtraction from going below zero.
    return length > tail && strcmp(name + length - tail, suffix) == 0;
}

// The folder with one '/' after it (none added when it has one already).
std::string folder_prefix()
{
    std::string folder = trs_state_dir;
    if (folder.empty()) {
        folder = ".";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// The number of a "stateNNNN.t8s" name, or -1.
int numbered(const char* name)
{
    const size_t prefix = strlen(kNumberedPrefix);
    if (strncmp(name, kNumberedPrefix, prefix) != 0 || !has_suffix(name, kStateSuffix)) {
        return -1;
    }
    const std::string digits(name + prefix, strlen(name) - prefix - strlen(kStateSuffix));
    // Exactly four digits count: "state0042.t8s" is 42, while "state42.t8s" and "state.t8s" give
    // -1 and play no part in the numbering.
    if (digits.size() != 4 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return atoi(digits.c_str());
}

// Calls visit(name, stat) for each regular ".t8s" file of the state folder;
// false after the message when the folder cannot be read.
template <typename Visit>
bool each_snapshot(const std::string& folder, Visit visit, bool report = true)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (report) {
            error("cannot read the state folder %s: %s", trs_state_dir, strerror(errno));
        }
        return false;
    }
    while (const struct dirent* entry = readdir(dir)) {
        struct stat st;
        const std::string path = folder + entry->d_name;
        // The suffix is tested first, so other entries cost no stat(). stat() follows links, so a
        // link to a regular file is visited; an entry that has vanished since readdir() is passed
        // over.
        if (has_suffix(entry->d_name, kStateSuffix) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            visit(entry->d_name, st);
        }
    }
    closedir(dir);
    return true;
}

// Equal times give false both ways round, which is how trs_state_newest_name() recognises a tie.
bool newer(const struct stat& a, const struct stat& b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) {
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    }
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

const char* trs_state_quick_medium(void)
{
    for (int drive : {1, 0}) {
        const char* name = trs_disk_getfilename(drive);
        if (name && name[0]) {
            return name;
        }
    }
    const char* tape = trs_cassette_getfilename();
    return tape && tape[0] ? tape : "save";
}

int trs_state_save_numbered(char* chosen, size_t size)
{
    const std::string folder = folder_prefix();
    // Starting at -1 makes the first file number 0000. Gaps are not filled: with 0000 and 0007
    // present the next is 0008.
    int highest = -1;
    if (!each_snapshot(folder, [&](const char* name, const struct stat&) {
            const int number = numbered(name);
            highest = number > highest ? number : highest;
        })) {
        return -1;
    }
    if (highest >= kMaxNumber) {
        error("cannot save a snapshot: %s already holds %s%04d%s", trs_state_dir, kNumberedPrefix, kMaxNumber,
              kStateSuffix);
        return -1;
    }
    char name[32];
    snprintf(name, sizeof name, "%s%04d%s", kNumberedPrefix, highest + 1, kStateSuffix);
    const std::string path = folder + name;
    if (chosen && size > 0) {
        snprintf(chosen, size, "%s", path.c_str());
    }
    return trs_state_save(path.c_str());
}

int trs_state_newest_name(char* name, size_t size)
{
    const std::string folder = folder_prefix();
    std::string newest;
    struct stat newest_stat {};
    if (!each_snapshot(folder, [&](const char* entry, const struct stat& st) {
            // On equal times the name later in strcmp() order wins, state0008 over state0007, so
            // the result does not depend on the order readdir() gives.
            if (newest.empty() || newer(st, newest_stat) ||
                (!newer(newest_stat, st) && strcmp(entry, newest.c_str()) > 0)) {
                newest = entry;
                newest_stat = st;
            }
        }, false) || newest.empty()) {
        return -1;
    }
    snprintf(name, size, "%s", (folder + newest).c_str());
    return 0;
}

int trs_state_load_newest(char* chosen, size_t size)
{
    char path[1024];
    if (trs_state_newest_name(path, sizeof path) != 0) {
        // The search above was silent. This second scan gives the message when the folder cannot
        // be read and returns true when it merely holds no snapshot, so one message appears either
        // way.
        if (each_snapshot(folder_prefix(), [](const char*, const struct stat&) {})) {
            error("no saved state to load in %s", trs_state_dir);
        }
        return -1;
    }
    if (chosen && size > 0) {
        snprintf(chosen, size, "%s", path);
    }
    return trs_state_load(path);
}

int trs_state_quick_name(char* name, size_t size)
{
    const char* medium = trs_state_quick_medium();
    const char* slash = strrchr(medium, '/');
    std::string base = slash ? slash + 1 : medium;
    // "disks/game.v2.dsk" becomes "game". Without a dot find() gives npos and the whole name
    // stays; ".dsk" leaves nothing and falls back to "save".
    base = base.substr(0, base.find('.'));
    if (base.empty()) {
        base = "save";
    }
    const std::string path = folder_prefix() + base + kStateSuffix;
    // An equal length is refused too, as the NUL needs a byte.
    if (path.size() >= size) {
        error("cannot name the quick snapshot of %s: the name is longer than %zu characters", medium, size - 1);
        return -1;
    }
    snprintf(name, size, "%s", path.c_str());
    return 0;
}
