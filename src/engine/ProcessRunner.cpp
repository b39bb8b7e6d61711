#include "ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFuture>
#include <QPromise>
#include <QCoro/QCoroFuture>

#include "UnicodeText.h"

namespace zorv {

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = std::variant<CommandResult, CommandError>;

// What the run's thread shares with a cancelling thread. Signals go out only under the lock and only
// while the child is not yet reaped, so a process id is never signalled after it may have been reused.
struct Job {
    std::mutex lock;
    std::condition_variable settled;  // the child was reaped, or the run is over
    pid_t pid = 0;                    // 0 until the child runs
    bool exited = false;
    bool over = false;  // the run has ended, with or without a child
    bool timedOut = false;
    int ending = 0;  // the app is quitting: the signal the child gets as soon as it exists

    void signal(int number) {
        std::lock_guard guard(lock);
        if (pid > 0 && !exited) ::kill(pid, number);
    }
    void end(int number) {
        std::lock_guard guard(lock);
        ending = number;
        if (pid > 0 && !exited) ::kill(pid, number);
    }
    // Whether the child has ended (or the run never had one) by the deadline.
    bool awaitEnd(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock guard(lock);
        return settled.wait_until(guard, deadline, [this] { return exited || over; });
    }
    void finish() {
        {
            std::lock_guard guard(lock);
            over = true;
        }
        settled.notify_all();
    }
};

// Every run in progress. A child outlives the process that started it, and with it the time-out that
// would have ended it, so the app's quit ends them through this list.
struct RunningJobs {
    std::mutex lock;
    std::set<std::shared_ptr<Job>> jobs;

    static RunningJobs& shared() {
        // Never destroyed: run threads may still leave the list while the process exits.
        static RunningJobs* running = new RunningJobs;
        return *running;
    }
    void add(const std::shared_ptr<Job>& job) {
        std::lock_guard guard(lock);
        jobs.insert(job);
    }
    void remove(const std::shared_ptr<Job>& job) {
        std::lock_guard guard(lock);
        jobs.erase(job);
    }
    std::vector<std::shared_ptr<Job>> all() {
        std::lock_guard guard(lock);
        return {jobs.begin(), jobs.end()};
    }
};

// One output stream. Only the run's thread touches it.
struct Capture {
    int fd = -1;  // reading end; -1 once the stream ended or the run gave up on it
    std::string data;
    bool truncated = false;
    bool finished = false;

    void append(const char* bytes, std::size_t n) {
        const std::size_t room = ProcessRunner::outputCap - std::min(data.size(), ProcessRunner::outputCap);
        if (n <= room) {
            data.append(bytes, n);
        } else {
            data.append(bytes, room);
            truncated = true;
        }
    }

    // Reads what is there now, keeping the loop responsive to a child that writes without pause.
    void readAvailable() {
        char buffer[65536];
        for (int round = 0; round < 16 && fd >= 0; ++round) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                finished = true;
                close();
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            } else {
                finished = true;
                close();
            }
        }
    }

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    int read = -1, write = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return ::fcntl(read, F_SETFL, O_NONBLOCK) == 0;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

struct Request {
    std::string executable;
    std::vector<std::string> arguments;
    CommandEnvironment environment;
    std::chrono::duration<double> timeout;
    std::chrono::milliseconds killDelay;
    std::stop_token cancellation;
    std::shared_ptr<Job> job;
};

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

Clock::time_point after(Clock::time_point start, std::chrono::duration<double> span) {
    // Time-outs of days or more, or not a number, are as good as none; zero or less strikes at once.
    constexpr std::chrono::duration<double> longest = std::chrono::hours(24 * 365);
    if (std::isnan(span.count()) || span > longest) span = longest;
    if (span.count() < 0) span = span.zero();
    return start + std::chrono::duration_cast<Clock::duration>(span);
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until one of the streams, the child or the clock has news, and reads what the streams offer.
void pollOnce(Capture& out, Capture& err, int pidfd, int timeoutMs) {
    pollfd fds[3];
    nfds_t count = 0;
    Capture* owners[3] = {};
    for (Capture* c : {&out, &err}) {
        if (c->fd >= 0) {
            owners[count] = c;
            fds[count++] = {c->fd, POLLIN, 0};
        }
    }
    if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
    if (::poll(fds, count, timeoutMs) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
        if (owners[i] && fds[i].revents != 0) owners[i]->readAvailable();
    }
}

// Whether every text reaches the child as given: no NUL inside, no environment name that is empty or
// holds "=".
bool launchable(const Request& request) {
    if (holdsNul(request.executable) || std::any_of(request.arguments.begin(), request.arguments.end(), holdsNul)) {
        return false;
    }
    for (const auto& [name, value] : request.environment) {
        if (name.empty() || name.find('=') != std::string::npos || holdsNul(name) || holdsNul(value)) return false;
    }
    return true;
}

// Starts the child with standard input from /dev/null and its output into the pipes' writing ends;
// nothing when it could not be started.
std::optional<pid_t> spawn(const Request& request, const Pipe& outPipe, const Pipe& errPipe) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe.write, 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe.write, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, "/");

    // The child starts with default signal handling and nothing blocked, whatever this process set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const std::string& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [name, value] : request.environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError =
        ::posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) return std::nullopt;
    return pid;
}

// A started child, seen from the run's thread.
struct Child {
    Job& job;
    pid_t pid;
    int waitStatus = 0;
    bool statusKnown = false;

    // Whether the child has ended; collects its status when it has.
    bool reap() {
        bool ended = false;
        {
            std::lock_guard guard(job.lock);
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                job.exited = true;
                waitStatus = status;
                statusKnown = true;
            } else if (r < 0 && errno == ECHILD) {
                job.exited = true;  // someone else reaped it; its status is lost
            }
            ended = job.exited;
        }
        if (ended) job.settled.notify_all();
        return ended;
    }
};

// Reads the child's output until it ends, sending SIGTERM at the time-out and SIGKILL a kill delay later.
void awaitExit(const Request& request, Child& child, Capture& out, Capture& err) {
    Job& job = child.job;
    // Wakes the loop the moment the child ends; without it the loop looks every 10 ms.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    const Clock::time_point start = Clock::now();
    const Clock::time_point timeoutAt = after(start, request.timeout);
    std::optional<Clock::time_point> killAt;
    bool exited = false;
    while (!exited) {
        Clock::time_point next = killAt ? *killAt : timeoutAt;
        int wait = millisecondsUntil(next);
        if (pidfd < 0) wait = std::min(wait, 10);
        pollOnce(out, err, pidfd, wait);
        exited = child.reap();
        if (exited) break;
        const Clock::time_point now = Clock::now();
        if (!killAt && now >= timeoutAt) {
            {
                std::lock_guard guard(job.lock);
                if (job.pid > 0 && !job.exited) {
                    job.timedOut = true;
                    ::kill(job.pid, SIGTERM);
                }
            }
            killAt = now + request.killDelay;
        } else if (killAt && now >= *killAt) {
            job.signal(SIGKILL);
            killAt = Clock::time_point::max();  // sent once; from here only the child's end is awaited
        }
    }
    if (pidfd >= 0) ::close(pidfd);
}

// Reads what is left in the streams after the end, for a bounded time (a process the child started may
// still hold them open), then closes both.
void drain(Capture& out, Capture& err) {
    const Clock::time_point drainUntil = Clock::now() + ProcessRunner::drainPass * ProcessRunner::drainPasses;
    while ((out.fd >= 0 || err.fd >= 0) && Clock::now() < drainUntil) {
        pollOnce(out, err, -1, millisecondsUntil(drainUntil));
    }
    out.close();
    err.close();
}

Outcome outcome(const Child& child, const Capture& out, const Capture& err) {
    {
        std::lock_guard guard(child.job.lock);
        if (child.job.timedOut) return CommandError::timedOut();
    }
    CommandResult result;
    if (!child.statusKnown) {
        result.status = -1;
    } else if (WIFEXITED(child.waitStatus)) {
        result.status = WEXITSTATUS(child.waitStatus);
    } else if (WIFSIGNALED(child.waitStatus)) {
        result.status = WTERMSIG(child.waitStatus);
    } else {
        result.status = child.waitStatus;
    }
    result.stdout = UnicodeText::repairedUTF8(out.data);
    result.stderr = UnicodeText::repairedUTF8(err.data);
    result.truncated = out.truncated || err.truncated;
    return result;
}

Outcome runChild(const Request& request) {
    const std::shared_ptr<Job> job = request.job;
    struct Leave {
        const std::shared_ptr<Job>& job;
        ~Leave() {
            job->finish();
            RunningJobs::shared().remove(job);
        }
    } leave{job};

    if (!launchable(request)) return CommandError::launchFailed(request.executable);

    // Installed before the child exists: a cancellation that comes first finds no process id and sends nothing.
    std::stop_callback onCancel(request.cancellation, [job] { job->signal(SIGTERM); });

    Pipe outPipe, errPipe;
    Capture out, err;
    const auto closeAll = [&] {
        outPipe.closeWrite();
        errPipe.closeWrite();
        out.fd = outPipe.read;
        err.fd = errPipe.read;
        out.close();
        err.close();
    };
    if (!outPipe.open() || !errPipe.open()) {
        closeAll();
        return CommandError::launchFailed(request.executable);
    }
    out.fd = outPipe.read;
    err.fd = errPipe.read;

    const std::optional<pid_t> pid = spawn(request, outPipe, errPipe);
    outPipe.closeWrite();
    errPipe.closeWrite();
    if (!pid) {
        out.close();
        err.close();
        return CommandError::launchFailed(request.executable);
    }

    {
        std::lock_guard guard(job->lock);
        job->pid = *pid;
        if (job->ending != 0) ::kill(*pid, job->ending);
    }

    Child child{*job, *pid};
    awaitExit(request, child, out, err);
    drain(out, err);
    return outcome(child, out, err);
}

}  // namespace

void ProcessRunner::endRunning(std::chrono::milliseconds killDelay) {
    const std::vector<std::shared_ptr<Job>> jobs = RunningJobs::shared().all();
    for (const std::shared_ptr<Job>& job : jobs) job->end(SIGTERM);
    const Clock::time_point killAt = Clock::now() + killDelay;
    for (const std::shared_ptr<Job>& job : jobs) {
        if (!job->awaitEnd(killAt)) job->end(SIGKILL);
    }
}

QCoro::Task<CommandResult> ProcessRunner::run(std::string executable, std::vector<std::string> arguments,
                                              CommandEnvironment environment, std::chrono::duration<double> timeout,
                                              std::stop_token cancellation) {
    // Listed before its thread starts, so that a quit right after this call still finds the run.
    auto job = std::make_shared<Job>();
    RunningJobs::shared().add(job);
    Request request{std::move(executable),
                    std::move(arguments),
                    std::move(environment),
                    timeout,
                    killDelay_,
                    std::move(cancellation),
                    job};
    QPromise<Outcome> promise;
    QFuture<Outcome> future = promise.future();
    promise.start();
    const std::string name = request.executable;
    try {
        // A thread of its own per run: the child may take up to the whole time-out, and a shared pool
        // would let slow children hold up everyone else's work.
        std::thread([promise = std::move(promise), request = std::move(request)]() mutable {
            promise.addResult(runChild(request));
            promise.finish();
        }).detach();
    } catch (const std::system_error&) {
        job->finish();
        RunningJobs::shared().remove(job);
        throw CommandError::launchFailed(name);
    }

    Outcome outcome = co_await future;
    if (auto* error = std::get_if<CommandError>(&outcome)) throw *error;
    co_return std::get<CommandResult>(std::move(outcome));
}

}  // namespace zorv
