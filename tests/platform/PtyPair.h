// A bare pseudo-terminal for the kit's tests: the test holds the master end and plays the
// device itself; a slave descriptor is kept open so that the line stays up between the
// kit's opens, as the simulator does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

class PtyPair {
  public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) {
            return;
        }
        path_ = name;
        kept_ = open(name, O_RDWR | O_NOCTTY);
        termios settings{};
        tcgetattr(kept_, &settings);
        cfmakeraw(&settings);
        tcsetattr(kept_, TCSANOW, &settings);
    }
    ~PtyPair() { CloseMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0 && kept_ >= 0; }
    const std::string& Path() const { return path_; }
    int Master() const { return master_; }
    int Kept() const { return kept_; }

    // The line settings the program set on its end.
    termios Settings() const {
        termios settings{};
        tcgetattr(master_, &settings);
        return settings;
    }

    // False if the master refused the bytes. A signal that comes during the write (a
    // fuzzer's alarm, a profiler's tick) does not lose any: the write goes on.
    bool Send(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until count bytes came or nothing came for waitMs real milliseconds.
    std::string Receive(std::size_t count, int waitMs = 10000) const {
        std::string got;
        while (got.size() < count) {
            pollfd in{master_, POLLIN, 0};
            const int ready = poll(&in, 1, waitMs);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Pulls the adapter: the program's end sees a hang-up.
    void CloseMaster() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
        if (kept_ >= 0) {
            close(kept_);
            kept_ = -1;
        }
    }

  private:
    int master_ = -1;
    int kept_ = -1;
    std::string path_;
};
