// Tests of the writer policy: faults after N bytes, targets that are not files, permissions, links, long
// names, same-file comparison, and the BMP writer's bytes.
#include "atomicfile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "rasterfiles.h"

namespace {

using testutil::TempDir;
using testutil::slurp;

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct FaultOff {
    ~FaultOff() { setWriteFaultForTesting(-1, 0); }
};

// An asymmetric 5 x 3 image, so that row order and channel order show in the file's bytes.
SDL_Surface* smallImage()
{
    return testutil::makeImage(5, 3, [](int x, int y) { return std::uint32_t((x * 40) << 16 | (y * 90) << 8 | (x + y * 5)); });
}

bool writeText(const std::string& path, const std::string& text, std::string& error)
{
    AtomicFile f;
    return f.open(path, error) && f.write(text.data(), text.size()) && f.commit(error);
}

// A write that fails after N bytes, at every point of a file, leaves the earlier file byte for byte and
// no temporary beside it, and says why.
TEST(AtomicFile, FailureAfterNBytesKeepsThePreviousFile)
{
    TempDir dir;
    FaultOff off;
    SDL_Surface* image = smallImage();
    const std::string target = dir.file("net.bmp");
    std::ofstream(target) << "the earlier net";
    // 5 x 3 at 24 bits: rows of 16 bytes after the 54 of the headers.
    const std::int64_t whole = 54 + 3 * 16;
    for (std::int64_t n : {std::int64_t(0), std::int64_t(1), std::int64_t(14), std::int64_t(54), whole - 1}) {
        setWriteFaultForTesting(n, ENOSPC);
        std::string error;
        EXPECT_FALSE(writeBmp(image, target, error)) << n;
        EXPECT_EQ(error, "Failed to save \"" + target + "\" : No space left on device") << n;
        EXPECT_EQ(slurp(target), "the earlier net") << n;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"net.bmp"}) << n;
    }
    setWriteFaultForTesting(1 << 20, ENOSPC);   // room enough
    std::string error;
    EXPECT_TRUE(writeBmp(image, target, error)) << error;
    EXPECT_EQ(slurp(target).size(), static_cast<std::size_t>(whole));
    SDL_FreeSurface(image);
}

// The bytes of SDL 1.2's BMP layout, read by hand: headers, 24 bits, rows bottom-up, BGR, padding.
TEST(AtomicFile, BmpWriterBytes)
{
    TempDir dir;
    SDL_Surface* image = smallImage();
    std::string error;
    ASSERT_TRUE(writeBmp(image, dir.file("a.bmp"), error)) << error;
    const std::string b = slurp(dir.file("a.bmp"));
    ASSERT_EQ(b.size(), 54u + 3 * 16);
    auto u8 = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
    auto u32 = [&](std::size_t i) { return u8(i) | u8(i + 1) << 8 | u8(i + 2) << 16 | u8(i + 3) << 24; };
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), b.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 5u);
    EXPECT_EQ(u32(22), 3u);
    EXPECT_EQ(u8(28), 24u);
    // The first row in the file is the image's bottom row (y = 2); pixel x = 3 there: blue, green, red.
    const std::size_t p = 54 + 3 * 3;
    EXPECT_EQ(u8(p), 3u + 10u);
    EXPECT_EQ(u8(p + 1), 180u);
    EXPECT_EQ(u8(p + 2), 120u);
    EXPECT_FALSE(writeBmp(nullptr, dir.file("b.bmp"), error));
    SDL_FreeSurface(image);
}

TEST(AtomicFile, TargetsThatAreNotFilesAreRefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.bmp"));
    struct Case {
        std::string path, says;
    };
    for (const Case& c : {Case{fifo, "it is a pipe (FIFO), not a regular file"}, Case{"/dev/null", "it is a device, not a regular file"},
                          Case{dir.file("folder.bmp"), "it is a folder"}, Case{dir.path() + "/", "it is a folder"},
                          Case{dir.file("no-such-folder/net.bmp"), "No such file or directory"}, Case{"", "no file name"}}) {
        std::string error;
        EXPECT_FALSE(writeText(c.path, "x", error));
        EXPECT_EQ(error, "Failed to save \"" + c.path + "\" : " + c.says);
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"folder.bmp", "pipe.bmp"}));
}

TEST(AtomicFile, ReplacesThroughLinksKeepsPermissionsAndTakesLongNames)
{
    TempDir dir;
    std::string error;
    // A replaced file keeps its mode; the link to it stays a link.
    const std::string real = dir.file("real.svg"), link = dir.file("link.svg");
    std::ofstream(real) << "old";
    chmod(real.c_str(), 0640);
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(writeText(link, "new", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(real), "new");
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The longest legal name: the temporary's own name must not push it over the limit.
    const std::string longest = dir.file(std::string(251, 'n') + ".bmp");
    ASSERT_TRUE(writeText(longest, "long", error)) << error;
    EXPECT_EQ(slurp(longest), "long");
    EXPECT_EQ(filesIn(dir.path()).size(), 3u);
}

TEST(AtomicFile, ReadOnlyFolderKeepsThePreviousFile)
{
    TempDir dir;
    const std::string target = dir.file("page.pdf");
    std::ofstream(target) << "earlier";
    chmod(dir.path().c_str(), 0555);
    // Permissions do not bind root: the write is tried by an ordinary user in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        std::string error;
        if (writeText(target, "new", error)) _exit(1);
        _exit(error == "Failed to save \"" + target + "\" : Permission denied" ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(dir.path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another reason, 3: no ordinary user";
    EXPECT_EQ(slurp(target), "earlier");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"page.pdf"});
}

// The writer in a child process, its signals at their defaults as in a fresh program: one file finished
// (as a print's pages wait for each other), one still open, and a third renamed already. The child then
// waits for the signal; the parent sees the two temporaries, sends it, and finds them gone, the earlier
// file as it was, the renamed one kept, and the child ended by that signal.
TEST(AtomicFile, EndingSignalsRemoveTheTemporaries)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        std::ofstream(dir.file("page-1.svg")) << "earlier";
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            signal(signal_number, SIG_DFL);
            std::string error;
            AtomicFile finished, open;
            const bool ok = writeText(dir.file("done.svg"), "done", error) && finished.open(dir.file("page-1.svg"), error) &&
                            finished.write("new", 3) && finished.finish(error) &&
                            open.open(dir.file("page-2.svg"), error) && open.write("x", 1);
            const char said = ok ? 'y' : 'n';
            if (write(ready[1], &said, 1) != 1) _exit(3);
            for (;;) pause();
        }
        close(ready[1]);
        char said = 0;
        ASSERT_EQ(read(ready[0], &said, 1), 1);
        close(ready[0]);
        EXPECT_EQ(said, 'y');
        EXPECT_EQ(filesIn(dir.path()).size(), 4u) << "the two temporaries beside the two files";
        kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << " " << status;
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"done.svg", "page-1.svg"})) << signal_number;
        EXPECT_EQ(slurp(dir.file("page-1.svg")), "earlier");
        EXPECT_EQ(slurp(dir.file("done.svg")), "done");
    }
}

// Under a file-size limit the system sends SIGXFSZ, which by default ends the process where it stands; the
// writer ignores it, so that the write fails with "File too large" and the temporary goes. In a child,
// with the signal at its default and a limit of 100 bytes.
TEST(AtomicFile, FileSizeLimitIsAFailedWriteNotTheEnd)
{
    TempDir dir;
    const std::string target = dir.file("net.bmp");
    std::ofstream(target) << "earlier";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_DFL);
        const struct rlimit limit = {100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        std::string error;
        AtomicFile out;
        const std::string bytes(200000, 'x');
        if (!out.open(target, error)) _exit(2);
        out.write(bytes.data(), bytes.size());   // the failure is said by commit
        if (out.commit(error)) _exit(1);
        if (error == "Failed to save \"" + target + "\" : File too large") _exit(0);
        std::fprintf(stderr, "%s\n", error.c_str());
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written anyway, 2: another reason, 3: no limit";
    EXPECT_EQ(slurp(target), "earlier");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"net.bmp"});
}

// Outputs committed in a group are replaced together: until the group commits, the targets are as they
// were; a group that ends without committing (a later output failed) leaves nothing new; groups nest.
TEST(AtomicFile, CommitGroupReplacesAllOrNone)
{
    TempDir dir;
    std::ofstream(dir.file("net.png")) << "earlier";
    std::string error;
    {
        CommitGroup outputs;
        ASSERT_TRUE(writeText(dir.file("net.png"), "net", error)) << error;
        ASSERT_TRUE(writeText(dir.file("look.png"), "look", error)) << error;
        EXPECT_EQ(slurp(dir.file("net.png")), "earlier");
        EXPECT_FALSE(std::filesystem::exists(dir.file("look.png")));
        EXPECT_FALSE(writeText(dir.file("no/such/look.gif"), "gif", error));
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"net.png"});
    EXPECT_EQ(slurp(dir.file("net.png")), "earlier");
    {
        CommitGroup outputs;
        ASSERT_TRUE(writeText(dir.file("net.png"), "net", error)) << error;
        {
            CommitGroup inner;
            ASSERT_TRUE(writeText(dir.file("look.png"), "look", error)) << error;
            ASSERT_TRUE(inner.commit(error));
        }
        EXPECT_EQ(filesIn(dir.path()).size(), 3u) << "two temporaries beside the earlier net";
        ASSERT_TRUE(outputs.commit(error)) << error;
    }
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"look.png", "net.png"}));
    EXPECT_EQ(slurp(dir.file("net.png")), "net");
    EXPECT_EQ(slurp(dir.file("look.png")), "look");
}

TEST(AtomicFile, SameFileComparesFilesNotNames)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::ofstream(dir.file("a.svg")) << "a";
    std::ofstream(dir.file("b.svg")) << "b";
    std::filesystem::create_hard_link(dir.file("a.svg"), dir.file("hard.svg"));
    std::filesystem::create_symlink(dir.file("a.svg"), dir.file("soft.svg"));
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::string d = dir.path();
    for (const Case& c : {Case{d + "/a.svg", d + "/./a.svg", true}, Case{d + "/a.svg", d + "/sub/../a.svg", true},
                          Case{d + "/a.svg", d + "/hard.svg", true}, Case{d + "/a.svg", d + "/soft.svg", true},
                          Case{d + "/a.svg", d + "/b.svg", false}, Case{d + "/new.svg", d + "/sub/../new.svg", true},
                          Case{d + "/new.svg", d + "/sub/new.svg", false}, Case{d + "/new.svg", d + "/a.svg", false}})
        EXPECT_EQ(sameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
