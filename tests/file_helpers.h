// Whole files and temporary files and folders, for the tests and the fuzz
// targets alike (no test framework here: the fuzz targets include it too).
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The file's whole content; empty when it cannot be opened.
inline std::string read_file(const std::string& name)
{
    std::string content;
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) {
        return content;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        content.append(chunk, got);
    }
    fclose(file);
    return content;
}

inline std::vector<unsigned char> read_bytes(const std::string& name)
{
    const std::string content = read_file(name);
    return std::vector<unsigned char>(content.begin(), content.end());
}

// Replaces the file's content with the bytes; false when they could not all
// be written.
inline bool write_file(const std::string& name, const void* data, size_t size)
{
    FILE* file = fopen(name.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool written = size == 0 || fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

inline bool write_file(const std::string& name, const std::string& content)
{
    return write_file(name, content.data(), content.size());
}

inline bool write_bytes(const std::string& name, const std::vector<unsigned char>& bytes)
{
    return write_file(name, bytes.data(), bytes.size());
}

// Makes a new empty file in the host's temporary folder named
// kalomi_<stem>_XXXXXX<suffix>, with the Xs made unique, and returns its
// name; an empty name when no file could be made. The caller removes it.
inline std::string make_temp_file(const std::string& stem, const std::string& suffix = "")
{
    std::string pattern = std::string(P_tmpdir) + "/kalomi_" + stem + "_XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        return "";
    }
    close(fd);
    return name.data();
}

// Scratch files that cannot be made or removed end the program: nothing a
// test or fuzz target checks means anything without them, and the next run
// must not meet them.
[[noreturn]] inline void scratch_failed(const char* what, const std::string& name)
{
    fprintf(stderr, "cannot %s %s: %s\n", what, name.c_str(), strerror(errno));
    abort();
}

// A new folder kalomi_<stem>_XXXXXX in `parent`, by its real name (no
// links in it, as the current folder reads once it is entered).
inline std::string make_temp_dir(const std::string& stem, const std::string& parent)
{
    std::string pattern = parent + "/kalomi_" + stem + "_XXXXXX";
    char real[PATH_MAX];
    if (!mkdtemp(&pattern[0])) {
        scratch_failed("make a folder like", pattern);
    }
    if (!realpath(pattern.c_str(), real)) {
        scratch_failed("resolve", pattern);
    }
    return real;
}

inline int remove_scratch_entry(const char* name, const struct stat*, int, struct FTW*)
{
    return remove(name);
}

// A temporary folder of its own, removed with everything in it when it
// goes; links in it are removed, never followed.
struct TempDir {
    const std::string path;

    explicit TempDir(const std::string& stem = "test", const std::string& parent = P_tmpdir)
        : path(make_temp_dir(stem, parent))
    {
    }
    ~TempDir()
    {
        if (nftw(path.c_str(), remove_scratch_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
            scratch_failed("remove", path);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }

    // Writes the file in the folder and returns its full name.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string full = file(name);
        if (!write_file(full, content)) {
            scratch_failed("write", full);
        }
        return full;
    }
    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
};
