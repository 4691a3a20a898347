// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs a piece of a test in a forked child, so that it can work under a
// file-size limit or without the superuser's right to ignore file modes
// (tests and CI may run as root, which reads a mode-000 file and writes into a
// read-only folder). The child reports what went wrong as text.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faults {

// Collects failed checks inside the child.
class Checks {
public:
    template <typename A, typename B>
    void equal(const A& got, const B& want, const char* what)
    {
        if (!(got == want)) {
            std::ostringstream s;
            s << what << ": got " << +got << ", want " << +want << "\n";
            m_text += s.str();
        }
    }
    void truth(bool ok, const char* what)
    {
        if (!ok)
            m_text += std::string(what) + "\n";
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

struct ChildLimits {
    rlim_t maxFileBytes = RLIM_INFINITY; // RLIMIT_FSIZE: writes past it fail with EFBIG
    bool dropPrivileges = false;         // file modes apply even to root
};

// Empty when body passed in the child; otherwise what failed, or how the
// child died.
inline std::string inChild(const ChildLimits& limits, const std::function<void(Checks&)>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        Checks checks;
        if (limits.maxFileBytes != RLIM_INFINITY) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{limits.maxFileBytes, limits.maxFileBytes};
            checks.truth(::setrlimit(RLIMIT_FSIZE, &rl) == 0, "setrlimit");
        }
        if (limits.dropPrivileges && ::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2] = {};
            checks.truth(::syscall(SYS_capset, &header, data) == 0, "capset");
        }
        if (checks.text().empty())
            body(checks);
        const std::string& text = checks.text();
        if (!text.empty() && ::write(fds[1], text.data(), text.size()) < 0)
            ::_exit(3);
        ::_exit(text.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        report += "child killed by signal " + std::to_string(WTERMSIG(status));
    else if (report.empty() && WEXITSTATUS(status) != 0)
        report = "child exit code " + std::to_string(WEXITSTATUS(status));
    return report;
}

} // namespace faults
