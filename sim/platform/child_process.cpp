// Child processes on Linux (posix_spawn, a process group each) and Windows (CreateProcessW, a
// job object), their output read through a pipe while a tick watches them.
#include "sim/platform/child_process.h"

#include "sim/platform/interrupts.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace {

// Every child running now (0: a free place), so that an interruption can end them all from a
// signal handler: plain atomics, no lock.
enum { kMostChildren = 4096 };
#ifdef _WIN32
typedef HANDLE ChildId;
#else
typedef pid_t ChildId;
#endif
std::atomic<ChildId> g_children[kMostChildren];
std::atomic<int32_t> g_interruption{0};
// Tick period, ms.
const int kTickMs = 50;
// Longest wait for a talking child's output on Windows, ms (its pipe cannot be waited on).
const int kTalkPollMs = 2;

// Where a child's output goes: the extras' sink, or the text (null: nowhere).
void TakeOutput(const ChildExtras &extras, std::string *output, const char *data, size_t size) {
    if (extras.on_output) extras.on_output(data, size, extras.output_context);
    else if (output) output->append(data, size);
}

// Ends one child and whatever it started (its process group; its job on Windows).
void EndChild(ChildId child) {
#ifdef _WIN32
    TerminateProcess(child, 1);
#else
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
#endif
}

// Notes a running child; false when there is no room (it is then ended).
int32_t RememberChild(ChildId child) {
    for (int32_t i = 0; i < kMostChildren; ++i) {
        ChildId none = 0;
        if (g_children[i].compare_exchange_strong(none, child)) {
            // An interruption that came while it started has not seen it: end it now.
            if (g_interruption.load()) EndChild(child);
            return i;
        }
    }
    EndChild(child);
    return -1;
}

void ForgetChild(int32_t place) {
    if (place >= 0) g_children[place].store(0);
}

// Ends every running child.
void EndEveryChild() {
    for (auto &child : g_children) {
        const ChildId id = child.load();
        if (id) EndChild(id);
    }
}

}  // namespace

#ifdef _WIN32

namespace {

// UTF-8 to UTF-16.
std::wstring Wide(const std::string &text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n);
    return out;
}

// One argument quoted so that the child's CommandLineToArgvW reads it back unchanged.
std::wstring QuoteArgument(const std::wstring &arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
        if (i == arg.size()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') quoted.append(backslashes * 2 + 1, L'\\');
        else quoted.append(backslashes, L'\\');
        quoted.push_back(arg[i]);
    }
    quoted.push_back(L'"');
    return quoted;
}

// Held while a child is created and our copy of its pipe's write end closed, so that no other
// child inherits that end (it would keep the pipe open after the first child ends).
std::mutex g_spawn_mutex;

// The job every child is put in: closed with this process, it ends them (where the platform
// keeps the promise).
HANDLE ChildJob() {
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return made;
    }();
    return job;
}


// Reads what the pipe holds now without blocking; false once it is closed.
bool DrainPipe(HANDLE pipe, const ChildExtras &extras, std::string *output) {
    char buffer[65536];
    for (;;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr)) return false;
        if (ready == 0) return true;
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, ready < sizeof buffer ? ready : DWORD(sizeof buffer), &got, nullptr))
            return false;
        TakeOutput(extras, output, buffer, got);
    }
}

}  // namespace

std::string OwnProgramPath() {
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    if (n == 0 || n >= sizeof path / sizeof path[0]) return std::string();
    return std::filesystem::path(std::wstring(path, n)).u8string();
}


bool RunWatchedChild(const std::string &program, const std::vector<std::string> &args,
                     ChildTick tick, void *context, std::string *output, ChildFate *fate,
                     std::string *error, const ChildExtras &extras) {
    *fate = ChildFate();
    if (g_interruption.load()) return *error = "interrupted", false;
    std::wstring command = QuoteArgument(Wide(program));
    for (const std::string &a : args) command += L" " + QuoteArgument(Wide(a));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    PROCESS_INFORMATION process = {};
    {
        std::lock_guard<std::mutex> lock(g_spawn_mutex);
        if (!CreatePipe(&read_end, &write_end, &inherit, 0))
            return *error = "cannot make a pipe for " + program, false;
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        HANDLE input_read = nullptr, input_write = nullptr;
        if (!extras.input.empty() && CreatePipe(&input_read, &input_write, &inherit, 65536)) {
            SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
            DWORD wrote = 0;
            WriteFile(input_write, extras.input.data(), DWORD(extras.input.size()), &wrote, nullptr);
            CloseHandle(input_write);
            if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
            nul = input_read;
        }
        // Our own standard input, as a handle the child may inherit.
        HANDLE shared_input = nullptr;
        if (extras.shares_input &&
            DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_INPUT_HANDLE), GetCurrentProcess(),
                            &shared_input, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
            nul = shared_input;
        }
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = write_end;
        startup.hStdError = extras.with_errors ? write_end : GetStdHandle(STD_ERROR_HANDLE);
        const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE,
                                            CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
        CloseHandle(write_end);
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        if (!started) {
            CloseHandle(read_end);
            return *error = "cannot start " + program, false;
        }
        if (ChildJob()) AssignProcessToJobObject(ChildJob(), process.hProcess);
        ResumeThread(process.hThread);
    }
    const int32_t place = RememberChild(process.hProcess);
    bool open = true;
    // A talking child's output is looked for every few milliseconds, the tick runs as usual.
    const DWORD wait_ms = extras.on_output ? kTalkPollMs : kTickMs;
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        if (open) open = DrainPipe(read_end, extras, output);
        if (WaitForSingleObject(process.hProcess, wait_ms) == WAIT_OBJECT_0) break;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_tick) continue;
        next_tick = now + std::chrono::milliseconds(kTickMs);
        if (tick && tick(context)) {
            fate->killed = 1;
            TerminateProcess(process.hProcess, 1);
        }
        if (g_interruption.load()) fate->killed = 1;
    }
    if (open) DrainPipe(read_end, extras, output);
    ForgetChild(place);
    CloseHandle(read_end);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    fate->exited = !fate->killed;
    fate->code = int32_t(code);
    return true;
}

#else


std::string OwnProgramPath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}


bool RunWatchedChild(const std::string &program, const std::vector<std::string> &args,
                     ChildTick tick, void *context, std::string *output, ChildFate *fate,
                     std::string *error, const ChildExtras &extras) {
    *fate = ChildFate();
    if (g_interruption.load()) return *error = "interrupted", false;
    int input_ends[2] = {-1, -1};
    if (!extras.input.empty() && pipe2(input_ends, O_CLOEXEC) == 0) {
        const ssize_t wrote = write(input_ends[1], extras.input.data(), extras.input.size());
        (void)wrote;   // at most a pipe's buffer, as the contract says
        close(input_ends[1]);
    }
    int pipe_ends[2];
    // Close-on-exec, so that no other child inherits them; the child's copy is made by dup2.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return *error = "cannot make a pipe for " + program + ": " + strerror(errno), false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input_ends[0] >= 0) posix_spawn_file_actions_adddup2(&actions, input_ends[0], 0);
    else if (!extras.shares_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    if (extras.with_errors) posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    // A process group of its own, the interrupting signals back at their defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_ends[1]);
    if (input_ends[0] >= 0) close(input_ends[0]);
    if (failed) {
        close(pipe_ends[0]);
        return *error = "cannot start " + program + ": " + strerror(failed), false;
    }
    const int32_t place = RememberChild(pid);
    char buffer[65536];
    bool open = true;
    int wait_status = 0;
    int32_t quiet_ms = 0;   // since the last tick, with the pipe closed
    int32_t kill_ticks = 0; // ticks since the watchdog's first signal
    for (;;) {
        if (open) {
            struct pollfd watch = {pipe_ends[0], POLLIN, 0};
            const int ready = poll(&watch, 1, kTickMs);
            if (ready > 0) {
                const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
                if (got > 0) TakeOutput(extras, output, buffer, size_t(got));
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) open = false;
            }
        } else {
            // The pipe closed: the child is ending (or closed its output); look again soon.
            usleep(1000);
            if ((quiet_ms += 1) < kTickMs) {
                siginfo_t info = {};
                if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                    break;
                continue;
            }
            quiet_ms = 0;
        }
        // Seen ended but not reaped, so that its group id cannot be taken yet.
        siginfo_t info = {};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        if (tick && tick(context)) {
            // First a signal it can note (its trace handed over), then the kill.
            if (!fate->killed) kill(pid, SIGTERM);
            else if (++kill_ticks > 4) EndChild(pid);
            fate->killed = 1;
        }
        if (g_interruption.load()) fate->killed = 1;
    }
    // The group it leaves behind ended too, then what it wrote before it ended.
    kill(-pid, SIGKILL);
    ForgetChild(place);
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    for (ssize_t got; open && (got = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        TakeOutput(extras, output, buffer, size_t(got));
    }
    close(pipe_ends[0]);
    fate->exited = WIFEXITED(wait_status) && !fate->killed;
    fate->code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 0;
    fate->signal = WIFSIGNALED(wait_status) && !fate->killed ? WTERMSIG(wait_status) : 0;
    return true;
}

#endif

int32_t InterruptionSignal() { return g_interruption.load(); }

void EndChildrenForInterruption(int32_t signal_number) {
    g_interruption.store(signal_number);
    EndEveryChild();
}

void ForwardInterruptions() { WatchInterrupts(); }

FILE *DetachStandardOutput() {
    fflush(stdout);
#ifdef _WIN32
    const int kept = _dup(1);
    const int nul = _open("NUL", _O_WRONLY);
    if (kept < 0 || nul < 0) return nullptr;
    _dup2(nul, 1);
    _close(nul);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    _setmode(kept, _O_BINARY);
    return _fdopen(kept, "wb");
#else
    const int kept = fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept < 0 || null < 0) return nullptr;
    dup2(null, 1);
    close(null);
    return fdopen(kept, "wb");
#endif
}

bool RunWatchedChild(const std::string &program, const std::vector<std::string> &args,
                     ChildTick tick, void *context, std::string *output, ChildFate *fate,
                     std::string *error) {
    return RunWatchedChild(program, args, tick, context, output, fate, error, ChildExtras());
}

bool RunChildProcess(const std::string &program, const std::vector<std::string> &args,
                     std::string *output, int *status, std::string *error, const std::string &input,
                     bool with_errors) {
    ChildFate fate;
    ChildExtras extras;
    extras.input = input;
    extras.with_errors = with_errors;
    if (!RunWatchedChild(program, args, nullptr, nullptr, output, &fate, error, extras)) return false;
    *status = fate.signal ? 128 + fate.signal : fate.code;
    return true;
}
