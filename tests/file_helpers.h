// Whole files and temporary files, for the tests and the fuzz targets alike
// (no test framework here: the fuzz targets include it too).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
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
