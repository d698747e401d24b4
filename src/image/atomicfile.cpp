// The one writer policy: temporary file beside the target, checked writes, sync, rename.
#include "atomicfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace {

constexpr std::size_t BUFFER_BYTES = 1 << 16;
// Short and fixed, so that it fits wherever the target's own name fits.
constexpr const char* TEMP_PATTERN = ".velmora-%06x.part";

std::atomic<std::int64_t> fault_remaining{-1};
std::atomic<int> fault_errno{ENOSPC};

std::string describe(mode_t mode)
{
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    return "it is not a regular file";
}

void splitPath(const std::string& path, std::string& dir, std::string& name)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// The open temporaries, by full path, for the signal handler: slots of heap copies of the paths, in chunks
// made as needed and never freed, so that the handler reads only memory that stays valid. A slot is taken
// and given back by compare-and-swap; the handler takes each path by exchange before removing it.
constexpr int SLOTS_PER_CHUNK = 256;
constexpr int MAX_CHUNKS = 256;
using Slot = std::atomic<char*>;
std::atomic<Slot*> slot_chunks[MAX_CHUNKS];
std::mutex chunk_making;

int listTemporary(const std::string& path)
{
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (int c = 0; c < MAX_CHUNKS; ++c) {
        Slot* chunk = slot_chunks[c].load();
        if (chunk == nullptr) {
            std::lock_guard<std::mutex> lock(chunk_making);
            chunk = slot_chunks[c].load();
            if (chunk == nullptr) {
                chunk = new Slot[SLOTS_PER_CHUNK];
                for (int i = 0; i < SLOTS_PER_CHUNK; ++i) chunk[i] = nullptr;
                slot_chunks[c] = chunk;
            }
        }
        for (int i = 0; i < SLOTS_PER_CHUNK; ++i) {
            char* empty = nullptr;
            if (chunk[i].compare_exchange_strong(empty, copy)) return c * SLOTS_PER_CHUNK + i;
        }
    }
    delete[] copy;   // more temporaries at once than listed: this one is removed only by the program itself
    return -1;
}

void unlistTemporary(int slot)
{
    if (slot < 0) return;
    Slot& s = slot_chunks[slot / SLOTS_PER_CHUNK].load()[slot % SLOTS_PER_CHUNK];
    char* path = s.load();
    // Lost to the handler, the copy stays: the process is ending.
    if (path != nullptr && s.compare_exchange_strong(path, nullptr)) delete[] path;
}

// Only async-signal-safe calls: atomics, unlink, sigaction, raise.
extern "C" void removeTemporariesAndEnd(int signal_number)
{
    for (auto& chunk_pointer : slot_chunks) {
        Slot* chunk = chunk_pointer.load();
        if (chunk == nullptr) break;
        for (int i = 0; i < SLOTS_PER_CHUNK; ++i) {
            char* path = chunk[i].exchange(nullptr);
            if (path != nullptr) unlink(path);
        }
    }
    struct sigaction as_before = {};
    as_before.sa_handler = SIG_DFL;
    sigemptyset(&as_before.sa_mask);
    sigaction(signal_number, &as_before, nullptr);
    raise(signal_number);   // delivered once this handler returns, with its default action: the end
}

// At every temporary: only signals still at their default action are taken over, so that a program's
// own handling (the window's quit on SIGTERM) and an ignored SIGHUP (nohup) stay as they are.
bool atDefault(int signal_number)
{
    struct sigaction now = {};
    return sigaction(signal_number, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
           now.sa_handler == SIG_DFL;
}

// At every temporary: only signals still at their default action are taken over, so that a program's
// own handling (the window's quit on SIGTERM) and an ignored SIGHUP (nohup) stay as they are.
void takeOverEndingSignals()
{
    struct sigaction handler = {};
    handler.sa_handler = removeTemporariesAndEnd;
    sigfillset(&handler.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        if (atDefault(signal_number)) sigaction(signal_number, &handler, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (atDefault(SIGXFSZ)) sigaction(SIGXFSZ, &ignore, nullptr);
}

thread_local CommitGroup* current_group = nullptr;

// Renames a finished temporary onto its target and syncs the folder: 0, or the rename's errno after the
// temporary has been removed and error says why.
int replaceTarget(const std::string& target_name, const std::string& dir, const std::string& temp,
                   const std::string& base, int slot, std::string& error)
{
    const std::string temp_path = dir + "/" + temp;
    const bool renamed = std::rename(temp_path.c_str(), (dir + "/" + base).c_str()) == 0;
    const int why = errno;
    if (!renamed) unlink(temp_path.c_str());
    unlistTemporary(slot);
    if (!renamed) {
        error = saveFailure(target_name, std::strerror(why));
        return why;
    }
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        fsync(dir_fd);   // the rename itself on disk
        close(dir_fd);
    }
    return 0;
}

std::string resolved(const std::string& path)
{
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return "";
    std::string out = r;
    std::free(r);
    return out;
}

}  // namespace

void setWriteFaultForTesting(std::int64_t fail_after_bytes, int error_number)
{
    fault_errno = error_number;
    fault_remaining = fail_after_bytes;
}

AtomicFile::~AtomicFile()
{
    drop();
}

void AtomicFile::drop()
{
    if (fd >= 0) close(fd);
    fd = -1;
    if (!temp.empty()) unlink((dir + "/" + temp).c_str());
    unlistTemporary(slot);
    slot = -1;
    temp.clear();
    finished = false;
}

void AtomicFile::fail(int error_number)
{
    if (reason.empty()) reason = std::strerror(error_number);
}

bool AtomicFile::open(const std::string& target, std::string& error)
{
    drop();
    target_name = target;
    reason.clear();
    buffer.clear();
    position = 0;
    auto refuse = [&](const std::string& why) {
        error = saveFailure(target, why);
        drop();
        return false;
    };
    if (target.empty()) return refuse("no file name");
    std::string path = target;
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return refuse(describe(st.st_mode));
    struct stat lst;
    if (exists && lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        // Replace the file the link points to, not the link.
        path = resolved(target);
        if (path.empty()) return refuse(std::strerror(errno));
    }
    splitPath(path, dir, base);
    if (base.empty() || base == "." || base == "..") return refuse("it is a folder");
    // Held only while the temporary is made: a print of many pages keeps no descriptor per file.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return refuse(std::strerror(errno));

    takeOverEndingSignals();
    std::random_device seed;
    std::minstd_rand pick(seed());
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, TEMP_PATTERN, static_cast<unsigned>(pick() & 0xFFFFFF));
        fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp = name;
            slot = listTemporary(dir + "/" + temp);
        }
        else if (errno != EEXIST) {
            const int why = errno;
            close(dir_fd);
            return refuse(std::strerror(why));
        }
    }
    const int open_errno = errno;
    close(dir_fd);
    if (fd < 0) return refuse(std::strerror(open_errno == 0 ? EEXIST : open_errno));
    if (exists) fchmod(fd, st.st_mode & 07777);   // a replaced file keeps its permissions
    buffer.reserve(BUFFER_BYTES);
    return true;
}

bool AtomicFile::flush()
{
    std::size_t done = 0;
    while (done < buffer.size() && reason.empty()) {
        const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        else done += static_cast<std::size_t>(n);
    }
    buffer.clear();
    return reason.empty();
}

bool AtomicFile::write(const void* data, std::size_t size)
{
    if (fd < 0) fail(EBADF);
    if (!reason.empty()) return false;
    std::size_t allowed = size;
    const std::int64_t remaining = fault_remaining.load();
    if (remaining >= 0) {
        allowed = static_cast<std::size_t>(std::min<std::int64_t>(remaining, static_cast<std::int64_t>(size)));
        fault_remaining = remaining - static_cast<std::int64_t>(allowed);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (buffer.size() + allowed > BUFFER_BYTES && !flush()) return false;
    if (allowed >= BUFFER_BYTES) {
        buffer.assign(bytes, bytes + allowed);
        if (!flush()) return false;
    } else {
        buffer.insert(buffer.end(), bytes, bytes + allowed);
    }
    position += static_cast<std::int64_t>(allowed);
    if (allowed < size) {
        flush();
        fail(fault_errno);
        return false;
    }
    return true;
}

bool AtomicFile::seek(std::int64_t offset, int whence)
{
    if (fd < 0 || !flush()) return false;
    const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
    if (at < 0) {
        fail(errno);
        return false;
    }
    position = at;
    return true;
}

bool AtomicFile::finish(std::string& error)
{
    if (finished && reason.empty()) return true;
    if (fd < 0 && reason.empty()) fail(EBADF);
    if (reason.empty() && flush() && fsync(fd) != 0) fail(errno);
    if (fd >= 0 && close(fd) != 0) fail(errno);
    fd = -1;
    if (!reason.empty()) {
        error = saveFailure(target_name, reason);
        drop();
        return false;
    }
    finished = true;
    return true;
}

bool AtomicFile::commit(std::string& error)
{
    if (!finish(error)) return false;
    if (current_group != nullptr) {
        current_group->held.push_back({target_name, dir, temp, base, slot});
        slot = -1;
        temp.clear();   // the group's now
        drop();
        return true;
    }
    const int why = replaceTarget(target_name, dir, temp, base, slot, error);
    slot = -1;
    temp.clear();   // the target now, or gone
    if (why != 0) fail(why);
    drop();
    return why == 0;
}

CommitGroup::CommitGroup() : outer(current_group)
{
    current_group = this;
}

CommitGroup::~CommitGroup()
{
    removeHeld();
    current_group = outer;
}

void CommitGroup::removeHeld()
{
    for (const Held& h : held) {
        unlink((h.dir + "/" + h.temp).c_str());
        unlistTemporary(h.slot);
    }
    held.clear();
}

bool CommitGroup::commit(std::string& error)
{
    if (outer != nullptr) {
        outer->held.insert(outer->held.end(), held.begin(), held.end());
        held.clear();
        return true;
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Held& h = held[i];
        if (replaceTarget(h.target_name, h.dir, h.temp, h.base, h.slot, error) != 0) {
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            removeHeld();
            return false;
        }
    }
    held.clear();
    return true;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // A name not yet there: compare the resolved folder and the name in it.
    auto where = [](const std::string& p) {
        std::string dir, name;
        splitPath(p, dir, name);
        const std::string real = resolved(dir);
        return (real.empty() ? dir : real) + "/" + name;
    };
    return where(a) == where(b);
}

std::string saveFailure(const std::string& path, const std::string& why)
{
    return "Failed to save \"" + path + "\" : " + why;
}
