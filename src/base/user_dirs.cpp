// The media root and the default configuration file: the classic root or
// the XDG per-user places.
#include "base/user_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The one shared answer, meaningful once decided is true; choosing and setting both write it in
// place.
TrsUserDirs dirs;
bool decided = false;

bool is_folder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// An XDG variable counts only when it holds an absolute path; otherwise its
// default, the folder below the home.
bool base_folder(const char* variable, const char* below_home, char* out, size_t size)
{
    const char* set = getenv(variable);
    if (set && set[0] == '/') {
        // snprintf returns the length it wanted, so a result below size means nothing was cut. The
        // cast turns its negative error value into a huge one, which fails too.
        return static_cast<size_t>(snprintf(out, size, "%s", set)) < size;
    }
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') {
        return false;
    }
    return static_cast<size_t>(snprintf(out, size, "%s/%s", home, below_home)) < size;
}

// Both folders must be found, or neither is used. A failure at the final length check has already
// written to dirs, so the caller must then fill it anew.
bool choose_per_user()
{
    char data[USER_DIRS_PATH_SIZE];
    char config[USER_DIRS_PATH_SIZE];
    if (!base_folder("XDG_DATA_HOME", ".local/share", data, sizeof data) ||
        !base_folder("XDG_CONFIG_HOME", ".config", config, sizeof config)) {
        return false;
    }
    // The root ends in '/', so a name can be appended to it directly.
    const int root = snprintf(dirs.media_root, sizeof dirs.media_root, "%s/kalomi/", data);
    const int file = snprintf(dirs.config_file, sizeof dirs.config_file, "%s/kalomi/kalomi.t8c", config);
    // Room is left for the longest name put below the root.
    return root > 0 && root < USER_DIRS_PATH_SIZE - 32 && file > 0 && file < USER_DIRS_PATH_SIZE;
}

}  // namespace

const TrsUserDirs& trs_user_dirs(void)
{
    // A caller that asks before start-up has chosen gets the default choice, made once.
    if (!decided) {
        trs_user_dirs_choose(USER_DIRS_CLASSIC_ROOT);
    }
    return dirs;
}

void trs_user_dirs_choose(const char* classic_root)
{
    decided = true;
    // An existing classic root wins; the per-user places are only named here, not created.
    if (!is_folder(classic_root) && choose_per_user()) {
        dirs.per_user = 1;
        return;
    }
    // This must come first, as the configuration name below is built on the root it stores, with
    // its closing '/'.
    trs_user_dirs_set(classic_root, "");
    if (snprintf(dirs.config_file, sizeof dirs.config_file, "%skalomi.t8c", dirs.media_root) >=
        static_cast<int>(sizeof dirs.config_file)) {
        // A cut name could denote another file, so an empty one is stored instead.
        dirs.config_file[0] = '\0';
    }
}

void trs_user_dirs_set(const char* media_root, const char* config_file)
{
    // Marking the choice as made keeps a later query from replacing these values with the
    // defaults.
    decided = true;
    dirs.per_user = 0;
    const size_t length = strlen(media_root);
    // "/a/b" becomes "/a/b/", while "/a/b/" stays as it is.
    const char* slash = length > 0 && media_root[length - 1] == '/' ? "" : "/";
    snprintf(dirs.media_root, sizeof dirs.media_root, "%s%s", media_root, slash);
    snprintf(dirs.config_file, sizeof dirs.config_file, "%s", config_file);
}

int trs_make_folders(const char* path)
{
    char partial[USER_DIRS_PATH_SIZE];
    if (snprintf(partial, sizeof partial, "%s", path) >= static_cast<int>(sizeof partial)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Each '/' is turned into an end of string for one mkdir and then restored: "/a/b" makes "/a",
    // then "/a/b". Starting at the second character skips the root's own slash.
    for (char* at = partial + 1;; at++) {
        const bool end = *at == '\0';
        if (*at == '/' || end) {
            *at = '\0';
            if (partial[0] && mkdir(partial, 0777) != 0 && errno != EEXIST) {
                return -1;
            }
            if (end) {
                break;
            }
            *at = '/';
        }
    }
    // EEXIST is accepted above even when a plain file has the name, so the result is checked to be
    // a folder.
    if (!is_folder(path)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

int trs_make_parent_folder(const char* path)
{
    const char* slash = strrchr(path, '/');
    // Without a folder part, or directly below the root, there is no parent to make.
    if (!slash || slash == path) {
        return 0;
    }
    char parent[USER_DIRS_PATH_SIZE];
    snprintf(parent, sizeof parent, "%.*s", static_cast<int>(slash - path), path);
    return trs_make_folders(parent);
}
