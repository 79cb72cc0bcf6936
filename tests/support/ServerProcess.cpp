// tests/support/ServerProcess.cpp — the server-process fixture: directory,
// settings, free port, fork/exec, log polling and clean-up.
#include "ServerProcess.h"

#include "TestPaths.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Slurps the whole file in binary mode; false only when it cannot be opened, and out is then left
// untouched, so callers that start from an empty string get "" for a missing file.
bool ReadAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Binds to the port on all addresses and releases it at once; true only means the port was free at
// that moment.
bool CanBind(int type, uint16_t port)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// "[hh:mm:ss] " at the start of a log line.
bool HasTimeStamp(const std::string& line)
{
    // Checks fixed positions: "[12:34:56] " is exactly 11 characters with digits at 1, 2, 4, 5, 7
    // and 8.
    if (line.size() < 11 || line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != ']' || line[10] != ' ')
        return false;
    for (int i : {1, 2, 4, 5, 7, 8})
        if (line[i] < '0' || line[i] > '9') return false;
    return true;
}

std::string Tail(const std::vector<std::string>& lines, size_t n)
{
    std::string s;
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) s += "\n  | " + lines[i];
    return s.empty() ? " (empty)" : s;
}

// Strips a CR before each LF and keeps empty lines; a final line without a newline is kept only if
// it is not empty, so "a\r\nb" gives {"a", "b"} and "a\n" gives {"a"}.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// A test process writes to pipes and sockets whose other end may be gone.
void IgnoreSigpipe()
{
    static std::once_flag once;
    // call_once keeps this to a single call per process, even when several threads construct
    // fixtures.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

// Writes one "key = value" line per setting with CRLF endings; ExtraConfig is appended as is and
// must bring its own line endings. The port argument is written, not s.Port, so a port chosen by
// FindFreePort reaches the config.
std::string ConfigText(const ServerSettings& s, uint16_t port)
{
    std::string t;
    auto line = [&t](const std::string& key, const std::string& value) { t += key + " = " + value + "\r\n"; };
    line("Port", std::to_string(port));
    line("InBandwidth", std::to_string(s.InBandwidth));
    line("OutBandwidth", std::to_string(s.OutBandwidth));
    line("MaxPlayers", std::to_string(s.MaxPlayers));
    line("MapWidth", std::to_string(s.MapWidth));
    line("MapHeight", std::to_string(s.MapHeight));
    line("MapDepth", std::to_string(s.MapDepth));
    line("AdminPassword", s.AdminPassword);
    line("LoadMap", s.LoadMap);
    line("AutoSaveDelay", std::to_string(s.AutoSaveDelay));
    return t + s.ExtraConfig;
}

// The mutex and handedOut ensure this process never returns the same port twice, even before the
// first server has bound it.
uint16_t FindFreePort()
{
    static std::mutex lock;
    static std::set<uint16_t> handedOut;
    std::lock_guard<std::mutex> guard(lock);

    // Client sockets take ports from the ephemeral range; a server port there
    // could be taken by any test's client between the probe and the bind.
    int ephLow = 32768, ephHigh = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        // A file that cannot be parsed falls back to the usual Linux default range.
        if (std::fscanf(f, "%d %d", &ephLow, &ephHigh) != 2) ephLow = 32768, ephHigh = 60999;
        std::fclose(f);
    }
    // The pid and the clock are mixed into the seed, so test processes started together draw
    // different port sequences.
    std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()) ^
                     static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    // With the usual range starting at 32768, ports are drawn from 20000 to 32767, below the
    // ephemeral range; when the range starts at or below 21000, draws go up to 60000 and ephemeral
    // ports are skipped just below.
    std::uniform_int_distribution<int> pick(20000, ephLow > 21000 ? std::min(60000, ephLow - 1) : 60000);
    for (int attempt = 0; attempt < 2000; ++attempt) {
        auto p = static_cast<uint16_t>(pick(rng));
        if ((p >= ephLow && p <= ephHigh) || handedOut.count(p)) continue;
        // Both a UDP and a TCP bind must succeed, so the port is free for either protocol.
        if (CanBind(SOCK_DGRAM, p) && CanBind(SOCK_STREAM, p)) {
            handedOut.insert(p);
            return p;
        }
    }
    // After 2000 unsuitable draws the test fails and port 0 is returned.
    ADD_FAILURE() << "no free port found";
    return 0;
}

ServerProcess::ServerProcess(ServerSettings settings) : Opts(std::move(settings))
{
    IgnoreSigpipe();
    // A non-zero Opts.Port is used as given, without the free-port probe.
    ServerPort = Opts.Port != 0 ? static_cast<uint16_t>(Opts.Port) : FindFreePort();

    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/voxeld-test-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed for " << templ << ": " << std::strerror(errno);
        // RootDir stays empty, which makes Start refuse to run and the destructor skip clean-up.
        return;
    }
    RootDir = buf.data();
    RunDir = RootDir + "/run";
    fs::create_directory(RunDir);
    if (Opts.MakeData) fs::create_directory(RunDir + "/Data");
    if (Opts.MakeMaps) fs::create_directory(RunDir + "/Maps");
    if (Opts.MakeLogs) fs::create_directory(RunDir + "/Logs");
    if (Opts.MakeData) {
        // An explicit BlocksScript wins over copying the script from the source tree.
        if (!Opts.BlocksScript.empty()) {
            WriteFile("Data/Blocks.lua", Opts.BlocksScript);
        } else if (Opts.CopyBlocks) {
            std::string script;
            if (ReadAll(SourceDir() + "/data/Blocks.lua", script)) WriteFile("Data/Blocks.lua", script);
            else ADD_FAILURE() << "cannot read " << SourceDir() << "/data/Blocks.lua";
        }
    }
    if (Opts.WriteConfig) WriteFile("Config.ini", ConfigText(Opts, ServerPort));
}

ServerProcess::~ServerProcess()
{
    // The server is killed before the directory is removed, so it cannot write into a directory
    // being deleted.
    Stop();
    if (RootDir.empty()) return;
    // On a test failure or with the environment variable set, the directory is kept for inspection
    // and only its path is printed.
    if (::testing::Test::HasFailure() || std::getenv("VOXELD_KEEP_TEST_DIRS")) {
        std::fprintf(stderr, "[ server dir kept: %s ]\n", RunDir.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(RootDir, ec);
}

bool ServerProcess::Start()
{
    // Refuses when the directory could not be made or a child is already running.
    if (RootDir.empty() || ChildPid > 0) return false;
    // The server empties Log.txt only with its first line: until then a wait
    // could see the previous run's "ready" line. Start every run without it.
    unlink((RunDir + "/Log.txt").c_str());
    int in[2];
    // Both ends are close-on-exec; dup2 gives the child's fd 0 without that flag, so only the
    // stdin copy survives exec.
    if (pipe2(in, O_CLOEXEC) != 0) return false;

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed (the test may have threads).
    std::string binary = Opts.Binary.empty() ? VoxeldBinary() : Opts.Binary;
    std::string outPath = RootDir + "/stdout.txt", errPath = RootDir + "/stderr.txt";
    char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    // Recorded before fork so the child can detect a parent that died before prctl took effect.
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid < 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a crashed or killed test leaves no server behind
        // If the parent is already gone, the death signal would never be sent, so the child gives
        // up.
        if (getppid() != parent) _exit(127);
        signal(SIGPIPE, SIG_DFL);  // the ignored disposition would survive exec
        sigset_t none;
        sigemptyset(&none);
        // The signal mask is inherited across exec, so it is emptied to give the server a clear
        // mask.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Any failure exits with 127 before exec, and the parent sees that as the exit status.
        if (out < 0 || err < 0 || dup2(in[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (chdir(RunDir.c_str()) != 0) _exit(127);
        // The test's own sockets (clients, downloads) must not live on in the server.
        if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
            for (int fd = 3; fd < 4096; ++fd) close(fd);
        execv(binary.c_str(), argv);
        const char msg[] = "exec of the server binary failed\n";
        // write is async-signal-safe; fd 2 is stderr.txt by now, so the message ends up there.
        ssize_t ignored = write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(127);
    }
    // The parent keeps only the write end, so closing StdinFd gives the server end of file.
    close(in[0]);
    StdinFd = in[1];
    ChildPid = pid;
    ExitStatus = -1;
    return true;
}

::testing::AssertionResult ServerProcess::StartAndWaitReady(int timeoutMs)
{
    // Start removes the old Log.txt first, so the ready line found here comes from this run.
    if (!Start()) return ::testing::AssertionFailure() << "the server could not be started";
    return WaitReady(timeoutMs);
}

::testing::AssertionResult ServerProcess::WaitReady(int timeoutMs)
{
    return WaitForLogLine("Server fired up and ready to go", timeoutMs);
}

bool ServerProcess::Running()
{
    if (ChildPid <= 0) return false;
    int status = 0;
    // WNOHANG reaps the child without blocking; 0 means it is still running.
    pid_t r = waitpid(ChildPid, &status, WNOHANG);
    if (r == 0) return true;
    // A signal death is stored as 128 plus the signal number, so SIGKILL gives 137. If waitpid
    // fails, the child is forgotten and ExitStatus stays -1.
    if (r == ChildPid) ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ChildPid = -1;
    if (StdinFd >= 0) close(StdinFd);
    StdinFd = -1;
    return false;
}

bool ServerProcess::Signal(int sig)
{
    // False when no child is running or kill fails.
    return ChildPid > 0 && kill(ChildPid, sig) == 0;
}

int ServerProcess::WaitExit(int timeoutMs)
{
    // Polls Running every 10 ms, which also reaps the child; -1 means it was still running at the
    // deadline.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ExitStatus;
}

void ServerProcess::Stop()
{
    if (ChildPid <= 0) return;
    // SIGKILL cannot be caught, so the blocking wait that follows returns once the child is gone;
    // it is retried only on EINTR.
    kill(ChildPid, SIGKILL);
    int status = 0;
    while (waitpid(ChildPid, &status, 0) < 0 && errno == EINTR) {
    }
    ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ChildPid = -1;
    if (StdinFd >= 0) close(StdinFd);
    StdinFd = -1;
}

::testing::AssertionResult ServerProcess::Restart(int timeoutMs)
{
    // Stop kills any running server first, so Start's already-running check cannot refuse.
    Stop();
    return StartAndWaitReady(timeoutMs);
}

bool ServerProcess::WriteStdin(const std::string& text)
{
    // Writes until every byte is taken, resuming after partial writes; since SIGPIPE is ignored, a
    // server that has exited makes write fail and the result false instead of killing the test.
    if (StdinFd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(StdinFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ServerProcess::CloseStdin()
{
    // The server reads end of file on stdin once this end is closed.
    if (StdinFd >= 0) close(StdinFd);
    StdinFd = -1;
}

std::string ServerProcess::RawLog() const
{
    return ReadFile("Log.txt");
}

// Removes the time-stamp prefix where present, so searches match the message text alone.
std::vector<std::string> ServerProcess::LogLines() const
{
    std::vector<std::string> lines = SplitLines(RawLog());
    for (auto& l : lines)
        if (HasTimeStamp(l)) l.erase(0, 11);
    return lines;
}

int ServerProcess::CountLogLines(const std::string& substring) const
{
    // The log file is re-read on every call, so counts include lines written since the last call.
    auto lines = LogLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&substring](const std::string& l) {
        return l.find(substring) != std::string::npos;
    }));
}

std::string ServerProcess::Stdout() const
{
    std::string s;
    ReadAll(RootDir + "/stdout.txt", s);
    return s;
}

std::string ServerProcess::Stderr() const
{
    std::string s;
    ReadAll(RootDir + "/stderr.txt", s);
    return s;
}

::testing::AssertionResult ServerProcess::WaitForText(const std::string& substring, int timeoutMs, bool inLog)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // With inLog false the search covers stdout.txt as a whole, not line by line.
    auto found = [&] {
        if (!inLog) return Stdout().find(substring) != std::string::npos;
        for (const auto& l : LogLines())
            if (l.find(substring) != std::string::npos) return true;
        return false;
    };
    while (true) {
        if (found()) return ::testing::AssertionSuccess();
        // Running also reaps an exited child, so ExitStatus is current for the failure message.
        bool alive = Running();
        if (!alive && found()) return ::testing::AssertionSuccess();  // written just before the exit
        if (!alive || Clock::now() >= deadline) {
            auto failure = ::testing::AssertionFailure();
            failure << "\"" << substring << "\" not in " << (inLog ? "Log.txt" : "the console") << " after "
                    << timeoutMs << " ms";
            if (!alive) failure << " (the server has exited, status " << ExitStatus << ")";
            // The failure shows the last 15 log or console lines, and the last 5 stderr lines when
            // there are any.
            failure << "; " << (inLog ? "Log.txt" : "console") << " ends:"
                    << Tail(inLog ? LogLines() : SplitLines(Stdout()), 15);
            std::string err = Stderr();
            if (!err.empty()) failure << "\n  stderr:" << Tail(SplitLines(err), 5);
            return failure;
        }
        // Polls every 20 ms until the text appears, the server exits or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

::testing::AssertionResult ServerProcess::WaitForLogLine(const std::string& substring, int timeoutMs)
{
    return WaitForText(substring, timeoutMs, true);
}

::testing::AssertionResult ServerProcess::WaitForConsole(const std::string& substring, int timeoutMs)
{
    return WaitForText(substring, timeoutMs, false);
}

bool ServerProcess::Exists(const std::string& relative) const
{
    std::error_code ec;
    // The error_code overload turns a file-system error into false instead of an exception.
    return fs::exists(Path(relative), ec);
}

std::string ServerProcess::ReadFile(const std::string& relative) const
{
    std::string s;
    ReadAll(Path(relative), s);
    return s;
}

bool ServerProcess::WriteFile(const std::string& relative, const std::string& bytes) const
{
    // Truncates any existing file; the result is false if opening or writing failed.
    std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool ServerProcess::RemoveFile(const std::string& relative) const
{
    std::error_code ec;
    // False both when the file was missing and when removal failed.
    return fs::remove(Path(relative), ec);
}

std::vector<std::string> ServerProcess::ListDir(const std::string& relative) const
{
    std::vector<std::string> names;
    std::error_code ec;
    // An error, such as a missing directory, ends the listing quietly with whatever names were
    // gathered so far.
    for (fs::directory_iterator it(Path(relative), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Sorted so the order is the same on every file system.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vxtest
