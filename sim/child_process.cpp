// Child processes on Linux (posix_spawn) and Windows (CreateProcessW), their output read
// through a pipe.
#include "sim/child_process.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
// Starts a program with its standard output going into a pipe, collects that output and reports
// the exit status, once through the Windows API and once through POSIX calls. In both halves
// RunChildProcessWithin does the work and RunChildProcess calls it without a limit. The parent
// closes its own write end right after the start, because a pipe reads as ended only when no write
// end is left open. On Windows a second thread reads while the caller waits on the process; on
// Linux one loop polls and reads, and waitpid then collects the status.
extern char **environ;
#endif

#ifdef _WIN32

namespace {

// UTF-8 to UTF-16.
std::wstring Wide(const std::string &text) {
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here; &out[0] below
    // then refers to a real character.
    if (text.empty()) return std::wstring();
    // The first call only measures. The length is passed explicitly, so n counts no terminating
    // NUL and the string gets exactly n characters.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n);
    return out;
}

// One argument quoted so that the child's CommandLineToArgvW reads it back unchanged.
std::wstring QuoteArgument(const std::wstring &arg) {
    // Backslashes are literal unless a quote follows them, so C:\dir\x passes unquoted. An empty
    // argument must become "" or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    // Each pass takes a run of backslashes and the character after it; the loop ends at the break
    // below.
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
        if (i == arg.size()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        // An inner quote needs its backslashes doubled plus one to escape the quote itself: one
        // backslash and a quote come out as three backslashes and a quote.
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

}  // namespace

std::string OwnProgramPath() {
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(sizeof path / sizeof path[0]));
    // A result equal to the buffer size means the path was cut short, which is treated like a
    // failure.
    if (n == 0 || n >= sizeof path / sizeof path[0]) return std::string();
    return std::filesystem::path(std::wstring(path, n)).u8string();
}

bool RunChildProcessWithin(const std::string &program, const std::vector<std::string> &args,
                           int64_t limit_ms, std::string *output, int *status, bool *timed_out,
                           std::string *error) {
    *timed_out = false;
    std::wstring command = QuoteArgument(Wide(program));
    for (const std::string &a : args) command += L" " + QuoteArgument(Wide(a));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    PROCESS_INFORMATION process = {};
    {
        std::lock_guard<std::mutex> lock(g_spawn_mutex);
        if (!CreatePipe(&read_end, &write_end, &inherit, 0))
            return *error = "cannot make a pipe for " + program, false;
        // CreatePipe made both ends inheritable; only the write end is meant for the child.
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = write_end;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // With no application name, Windows takes the program from the first item of the command
        // line. CreateProcessW may write into that buffer, hence the mutable string.
        const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0,
                                            nullptr, nullptr, &startup, &process);
        // Closed whether or not the start worked. If it stayed open, ReadFile would not see the
        // end of the pipe and the join below would never return.
        CloseHandle(write_end);
        if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
        if (!started) {
            CloseHandle(read_end);
            return *error = "cannot start " + program, false;
        }
    }
    // The pipe is read on a thread of its own, so that the wait below can give up on the child.
    std::thread reader([read_end, output] {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
            output->append(buffer, got);
    });
    const DWORD wait = limit_ms > 0 ? DWORD(limit_ms) : INFINITE;
    if (WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
        *timed_out = true;
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only requests the end, so this waits until the process is really gone
        // and its handles are closed.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    // The thread uses read_end and output, so it must finish before the handle is closed and the
    // caller looks at the text.
    reader.join();
    CloseHandle(read_end);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    *status = int(code);
    return true;
}

bool RunChildProcess(const std::string &program, const std::vector<std::string> &args,
                     std::string *output, int *status, std::string *error) {
    // A limit of 0 waits without end, so this flag stays false and is dropped.
    bool timed_out = false;
    return RunChildProcessWithin(program, args, 0, output, status, &timed_out, error);
}

#else

std::string OwnProgramPath() {
    std::error_code ec;
    // On failure ec takes the error instead of an exception, and the empty path gives an empty
    // string.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

bool RunChildProcessWithin(const std::string &program, const std::vector<std::string> &args,
                           int64_t limit_ms, std::string *output, int *status, bool *timed_out,
                           std::string *error) {
    *timed_out = false;
    int pipe_ends[2];
    // Close-on-exec, so that no other child inherits them; the child's copy is made by dup2.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return *error = "cannot make a pipe for " + program + ": " + strerror(errno), false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the child in the order added. The duplicate on descriptor 1 does not
    // carry close-on-exec, so it survives into the new program.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    std::vector<char *> argv;
    // The pointers borrow from program and args, which outlive the spawn call. The list must end
    // with a null pointer.
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, which is why strerror gets failed and not
    // errno. It does not search PATH.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (failed) {
        close(pipe_ends[0]);
        return *error = "cannot start " + program + ": " + strerror(failed), false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    char buffer[65536];
    for (;;) {
        // A negative timeout makes poll block until there is output or the pipe ends.
        int wait_ms = -1;
        if (limit_ms > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Waits are cut into slices of 0 to 1000 ms: 2500 ms left gives 1000, 300 gives 300,
            // and a deadline already passed gives 0.
            wait_ms = int(std::max<int64_t>(0, std::min<int64_t>(left.count(), 1000)));
        }
        pollfd ready = {pipe_ends[0], POLLIN, 0};
        const int n = poll(&ready, 1, wait_ms);
        if (n == 0) {
            // Zero from poll may only mean that a slice ran out, so the clock is asked again
            // before the child is killed.
            if (limit_ms > 0 && std::chrono::steady_clock::now() >= deadline) {
                *timed_out = true;
                kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        // Zero bytes is the end of the pipe; an interrupted read goes round again, and other
        // errors end the loop.
        if (got > 0) output->append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR) break;
    }
    close(pipe_ends[0]);
    int wait_status = 0;
    // Retried when a signal interrupts it; without this call the ended child would stay as a
    // zombie. An exit code of 3 is reported as 3, death by signal 9 as 128 + 9 = 137.
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return true;
}

bool RunChildProcess(const std::string &program, const std::vector<std::string> &args,
                     std::string *output, int *status, std::string *error) {
    bool timed_out = false;
    return RunChildProcessWithin(program, args, 0, output, status, &timed_out, error);
}

#endif
