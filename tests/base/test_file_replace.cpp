// Whole files through a temporary file: the new content replaces the old
// only once it is complete, permissions and links are kept, and a failed
// write leaves the old file and no temporary behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/file_replace.h"
#include "file_helpers.h"

namespace {

int entries(const std::string& folder)
{
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    while (const struct dirent* entry = dir ? readdir(dir) : nullptr) {
        count += entry->d_name[0] != '.';
    }
    if (dir) {
        closedir(dir);
    }
    return count;
}

TEST(FileReplace, ReplacesTheContentAndKeepsModeAndLink)
{
    TempDir dir("replace");
    const std::string file = dir.write("config.t8c", "old");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(symlink(file.c_str(), dir.file("link.t8c").c_str()), 0);
    ASSERT_EQ(trs_replace_file(dir.file("link.t8c").c_str(), "new text", 8), 0);
    EXPECT_EQ(read_file(file), "new text");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("link.t8c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path), 2);
}

TEST(FileReplace, AFolderThatIsNotThereFails)
{
    TempDir dir("replace");
    errno = 0;
    EXPECT_EQ(trs_replace_file(dir.file("no/such.t8c").c_str(), "x", 1), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(entries(dir.path), 0);
}

// A write cut short (here by the file-size limit) leaves the old file.
TEST(FileReplace, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    TempDir dir("replace");
    const std::string file = dir.write("set.set", "the old set\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {16, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(4096, 'x');
        const int result = trs_replace_file(file.c_str(), big.data(), big.size());
        _exit(result == -1 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(file), "the old set\n");
    EXPECT_EQ(entries(dir.path), 1);
}

}  // namespace
