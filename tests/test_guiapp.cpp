// Tests of the window toolkit's start on an X display: a display that refuses a connection for a moment,
// as an X server does while it resets after its last client left, still opens the window.
#include "guiapp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string socketPath(int display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

std::string lockPath(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }

bool displayFree(int display)
{
    return !std::filesystem::exists(socketPath(display)) && !std::filesystem::exists(lockPath(display));
}

int connectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Xvfb on a free display, started without resets (-noreset) so that only the gate below refuses. A number
// another program takes meanwhile makes it end at once; then the next one is tried.
class Xvfb {
public:
    Xvfb()
    {
        int d = 180 + getpid() % 300;
        for (int attempt = 0; attempt < 10 && !up; ++attempt, ++d) {
            while (d < 999 && !displayFree(d)) ++d;
            if (d >= 999) return;
            start(d);
        }
    }
    ~Xvfb()
    {
        if (pid <= 0) return;
        // A server busy resetting may let SIGTERM pass; then it is killed outright.
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        unlink(socketPath(display).c_str());   // what it had no chance to remove
        unlink(lockPath(display).c_str());
    }
    bool up = false;
    int display = -1;
    pid_t pid = -1;

private:
    void start(int d)
    {
        pid = fork();
        if (pid == 0) {
            // It ends with the test, however the test ends; and its output is not the test's.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            const std::string name = ":" + std::to_string(d);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until it answers (or ends): a wait, not a measurement.
        for (int i = 0; i < 300 && pid > 0; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            const int fd = connectTo(socketPath(d));
            if (fd >= 0) {
                close(fd);
                display = d;
                up = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
};

// A display of its own in front of the server: each connection is passed through to it, except those
// whose number (from 1) is in `refused`, which are closed at once, as a resetting server does.
class Gate {
public:
    Gate(int server_display, std::set<int> refused_in) : server(socketPath(server_display)), refused(std::move(refused_in))
    {
        // The number claimed as X servers claim theirs: its lock file made exclusively, then its socket.
        for (int d = server_display + 1; d < 999 && display < 0; ++d) {
            const int lock = open(lockPath(d).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (lock < 0) continue;
            const std::string pid_text = std::to_string(getpid()) + "\n";
            if (write(lock, pid_text.data(), pid_text.size()) < 0) {}   // the lock's presence is the claim
            close(lock);
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            socketPath(d).copy(address.sun_path, sizeof address.sun_path - 1);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0) {
                display = d;
                listener = fd;
            } else {
                if (fd >= 0) close(fd);
                unlink(lockPath(d).c_str());
            }
        }
        if (display < 0) return;
        ready = true;
        acceptor = std::thread([this] { acceptLoop(); });
    }
    ~Gate()
    {
        stopping = true;
        if (acceptor.joinable()) acceptor.join();
        for (std::thread& t : pipes) t.join();
        if (listener >= 0) close(listener);
        if (ready) {
            unlink(socketPath(display).c_str());
            unlink(lockPath(display).c_str());
        }
    }
    int connections() const { return count; }
    bool ready = false;
    int display = -1;

private:
    void acceptLoop()
    {
        while (!stopping) {
            pollfd p = {listener, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (refused.count(++count) > 0) {
                // Its setup request read first, so that the client's write is done and it reads the end of
                // the connection (a write to a closed socket would end the test by SIGPIPE instead).
                pollfd c = {client, POLLIN, 0};
                char request[256];
                if (poll(&c, 1, 5000) > 0 && read(client, request, sizeof request) < 0) {}
                close(client);
                continue;
            }
            const int upstream = connectTo(server);
            pipes.emplace_back([this, client, upstream] { passThrough(client, upstream); });
        }
    }
    void passThrough(int a, int b)
    {
        char buffer[1 << 14];
        while (!stopping && b >= 0) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
                // MSG_NOSIGNAL: a side that has gone away ends the pipe, not the test by SIGPIPE.
                if (n <= 0 || send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) closed = true;
            }
            if (closed) break;
        }
        close(a);
        if (b >= 0) close(b);
    }

    std::string server;
    std::set<int> refused;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
    std::thread acceptor;
    std::vector<std::thread> pipes;
};

// SDL's first connection is its probe, the second the one it keeps: refusing the second is the moment a
// resetting server refuses; refusing the first, one that has not come back yet. The window opens on a
// later try, 640 x 480, whether it chose X itself or was told to (as scripts/run.sh tells it).
TEST(GuiStart, ADisplayThatRefusesAMomentStillOpensTheWindow)
{
    Xvfb x;
    if (!x.up) GTEST_SKIP() << "no Xvfb to run the window on";
    struct Case {
        const char* driver;   // SDL_VIDEODRIVER, null: unset
        std::set<int> refused;
    };
    for (const Case& c : {Case{nullptr, {2}}, Case{"x11", {2}}, Case{nullptr, {1}}, Case{"x11", {1, 2, 3}}}) {
        Gate gate(x.display, c.refused);
        ASSERT_TRUE(gate.ready);
        if (c.driver != nullptr) setenv("SDL_VIDEODRIVER", c.driver, 1);
        else unsetenv("SDL_VIDEODRIVER");
        setenv("DISPLAY", (":" + std::to_string(gate.display)).c_str(), 1);
        {
            GuiApp app;
            EXPECT_TRUE(app.initScreen(640, 480)) << (c.driver != nullptr ? c.driver : "no driver named");
            SDL_Surface* screen = SDL_GetVideoSurface();
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->w, 640);
            EXPECT_EQ(screen->h, 480);
        }
        EXPECT_GT(gate.connections(), *c.refused.rbegin());   // the refused ones, and the tries after them
    }
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
}

}  // namespace
