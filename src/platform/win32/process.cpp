// Child processes on Windows. Every argument is quoted by the C runtime's rules, so the child's
// argv is exactly the vector given. Handles reach a child only when named: each start passes an
// explicit inheritance list, and starts are serialised so one child never picks up the pipe of
// another (which would keep that pipe open, and its reader waiting, for the life of the wrong
// child). Batch files go through cmd.exe, whose own parsing would otherwise let an argument run
// commands; arguments it cannot carry safely are refused.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

using win32::Handle;
using win32::narrow;
using win32::widen;

namespace {

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isRegularFile(const std::string& path) {
    auto p = win32::widenName(path);
    if (!p) return false;
    DWORD a = GetFileAttributesW(p->c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isAbsolute(const std::string& dir) {
    if (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) return true;
    return dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/');
}

// PATH entries may be quoted ("C:\Program Files\Tool";C:\Other); quotes only group, they never
// end up in the folder name.
std::vector<std::string> splitPathList(const std::string& list) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : list) {
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) out.push_back(std::move(cur)), cur.clear();
        else cur += c;
    }
    out.push_back(std::move(cur));
    return out;
}

std::vector<std::string> pathExtensions() {
    std::string env = lowerAscii(getEnv("PATHEXT"));
    if (env.empty()) return {".com", ".exe", ".bat", ".cmd"};
    std::vector<std::string> exts;
    for (auto& e : splitPathList(env)) {
        if (e.empty()) continue;
        exts.push_back(e[0] == '.' ? e : "." + e);
    }
    return exts;
}

bool hasExtension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    auto sep = name.find_last_of(":\\/");
    return sep == std::string::npos || sep < dot;
}

bool isBatch(const std::string& program) {
    std::string p = lowerAscii(program);
    return p.ends_with(".bat") || p.ends_with(".cmd");
}

// One argument for cmd.exe running a batch file: quoted when cmd would split or interpret it.
// Quotes, percent signs and line breaks cannot be carried through cmd safely at all.
std::optional<std::string> batchArg(const std::string& a) {
    if (a.find_first_of(std::string("\"%\r\n\0", 5)) != std::string::npos) return std::nullopt;
    if (!a.empty() && a.find_first_of(" \t,;=&|<>^()") == std::string::npos) return a;
    return "\"" + a + "\"";
}

struct CommandLine {
    std::wstring application;  // what CreateProcessW starts
    std::wstring line;         // the whole command line, argv[0] first
    std::string error;
};

CommandLine commandLine(const std::string& program, const std::vector<std::string>& args) {
    CommandLine c;
    auto app = win32::widenName(program);
    if (!app) {
        c.error = "invalid program name";
        return c;
    }
    for (const auto& a : args)
        if (a.find('\0') != std::string::npos) {
            c.error = "argument holds a NUL character";
            return c;
        }
    if (!isBatch(program)) {
        std::string line = quoteWindowsArg(program);
        for (const auto& a : args) {
            line += ' ';
            line += quoteWindowsArg(a);
        }
        c.application = *app;
        c.line = widen(line);
        return c;
    }
    // /s strips the outer pair of quotes and runs the rest as written; /d skips AutoRun
    // commands; /v:off keeps "!" literal.
    wchar_t sys[MAX_PATH];
    UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        c.error = "cannot find cmd.exe";
        return c;
    }
    auto prog = batchArg(program);
    if (!prog) {
        c.error = "batch file path cannot be passed to cmd.exe";
        return c;
    }
    std::string inner = "\"" + program + "\"";
    for (const auto& a : args) {
        auto q = batchArg(a);
        if (!q) {
            c.error = "argument cannot be passed safely to a batch file";
            return c;
        }
        inner += ' ';
        inner += *q;
    }
    c.application = std::wstring(sys, n) + L"\\cmd.exe";
    c.line = L"cmd.exe /d /e:on /v:off /s /c \"" + widen(inner) + L"\"";
    return c;
}

// Serialises the window in which a start's handles are inheritable.
std::mutex startMu;

struct Started {
    Handle process;
    std::string error;
};

// Starts the command with exactly `inherit` handed to the child (none when empty).
Started start(CommandLine cmd, const std::vector<HANDLE>& inherit, HANDLE in, HANDLE out, HANDLE err,
              bool hidden) {
    Started s;
    if (!cmd.error.empty()) {
        s.error = cmd.error;
        return s;
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (hidden) {
        si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = SW_HIDE;
        flags |= CREATE_NO_WINDOW;
    }
    if (!inherit.empty()) {
        si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = in;
        si.StartupInfo.hStdOutput = out;
        si.StartupInfo.hStdError = err;
    }
    std::unique_ptr<char[]> attrBuf;
    SIZE_T attrSize = 0;
    if (!inherit.empty()) {
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
        attrBuf = std::make_unique<char[]>(attrSize);
        auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.get());
        if (InitializeProcThreadAttributeList(list, 1, 0, &attrSize)) {
            if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                          const_cast<HANDLE*>(inherit.data()), inherit.size() * sizeof(HANDLE),
                                          nullptr, nullptr)) {
                si.lpAttributeList = list;
                flags |= EXTENDED_STARTUPINFO_PRESENT;
            } else {
                DeleteProcThreadAttributeList(list);
            }
        }
    }
    PROCESS_INFORMATION pi{};
    BOOL ok;
    DWORD lastError;
    {
        std::lock_guard<std::mutex> lk(startMu);
        for (HANDLE h : inherit) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        ok = CreateProcessW(cmd.application.c_str(), cmd.line.data(), nullptr, nullptr, !inherit.empty(), flags,
                            nullptr, nullptr, &si.StartupInfo, &pi);
        lastError = GetLastError();
        for (HANDLE h : inherit) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!ok) {
        s.error = win32::errorText(lastError);
        return s;
    }
    CloseHandle(pi.hThread);
    s.process = Handle(pi.hProcess);
    return s;
}

Handle openNul(DWORD access) {
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Output collected by a thread of its own, so the deadline is kept however the child writes.
// The state outlives spawnHidden when a grandchild still holds the pipe.
struct Collector {
    Handle pipe;
    Handle done = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::mutex mu;
    std::string data;

    std::string take() {
        std::lock_guard<std::mutex> lk(mu);
        return std::move(data);
    }
};

DWORD WINAPI collect(void* arg) {
    std::unique_ptr<std::shared_ptr<Collector>> own(static_cast<std::shared_ptr<Collector>*>(arg));
    Collector& c = **own;
    char buf[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(c.pipe.h, buf, sizeof buf, &got, nullptr) || got == 0) break;
        std::lock_guard<std::mutex> lk(c.mu);
        c.data.append(buf, got);
    }
    SetEvent(c.done.h);
    return 0;
}

constexpr DWORD kDrainGraceMs = 250;

}  // namespace

std::optional<std::string> findExecutable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find_first_of(":\\/") != std::string::npos) return name;
    auto exts = pathExtensions();
    for (auto& dir : splitPathList(getEnv("PATH"))) {
        // A relative entry would make the answer depend on the current folder, the classic way
        // to get a planted program run; such entries are skipped.
        if (dir.empty() || !isAbsolute(dir)) continue;
        std::string base = joinPath(dir, name);
        if (hasExtension(name) && isRegularFile(base)) return base;
        for (const auto& e : exts)
            if (isRegularFile(base + e)) return base + e;
    }
    return std::nullopt;
}

SpawnResult spawnHidden(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit, bool mergeStderr) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + limit;
    SpawnResult r;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        r.startError = win32::errorText(GetLastError());
        return r;
    }
    Handle write(writeEnd);
    auto col = std::make_shared<Collector>();
    col->pipe = Handle(readEnd);
    Handle in = openNul(GENERIC_READ);
    Handle errNul = mergeStderr ? Handle() : openNul(GENERIC_WRITE);
    if (!col->done || !in || (!mergeStderr && !errNul)) {
        r.startError = "cannot prepare the standard handles";
        return r;
    }
    auto* arg = new std::shared_ptr<Collector>(col);
    Handle reader(CreateThread(nullptr, 0, collect, arg, 0, nullptr));
    if (!reader) {
        delete arg;
        r.startError = win32::errorText(GetLastError());
        return r;
    }
    HANDLE err = mergeStderr ? write.h : errNul.h;
    std::vector<HANDLE> inherit{in.h, write.h};
    if (!mergeStderr) inherit.push_back(errNul.h);
    Started s = start(commandLine(program, args), inherit, in.h, write.h, err, true);
    // The child holds its own copy now; ours must go so the reader sees the end of the output.
    write.reset();
    if (!s.process) {
        WaitForSingleObject(col->done.h, INFINITE);
        r.startError = "fork/exec " + program + ": " + s.error;
        return r;
    }
    r.started = true;

    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    DWORD wait = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
    if (WaitForSingleObject(s.process.h, wait) == WAIT_OBJECT_0) {
        DWORD code = 1;
        GetExitCodeProcess(s.process.h, &code);
        r.exitCode = static_cast<std::int64_t>(code);
    } else {
        TerminateProcess(s.process.h, 1);
        WaitForSingleObject(s.process.h, 1000);
        r.timedOut = true;
        r.exitCode = 1;
    }
    // A grandchild that inherited the pipe keeps it open after the child is gone; collect what
    // arrived within a short grace and leave the reader to finish on its own.
    if (WaitForSingleObject(col->done.h, kDrainGraceMs) != WAIT_OBJECT_0) {
        CancelSynchronousIo(reader.h);
        CancelIoEx(col->pipe.h, nullptr);
        WaitForSingleObject(col->done.h, 50);
    }
    r.output = col->take();
    return r;
}

bool startDetached(const std::string& program, const std::vector<std::string>& args) {
    Started s = start(commandLine(program, args), {}, nullptr, nullptr, nullptr, false);
    return static_cast<bool>(s.process);
}

namespace {

struct Win32LineStream : LineStream {
    Handle process;
    Handle pipe;

    bool readChunk(std::string& buf) override {
        char chunk[16384];
        DWORD got = 0;
        if (!pipe || !ReadFile(pipe.h, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
        buf.append(chunk, got);
        return true;
    }

    void wait() override {
        pipe.reset();
        if (process) WaitForSingleObject(process.h, INFINITE);
        process.reset();
    }
};

}  // namespace

std::unique_ptr<LineStream> startLineStream(const std::string& program, const std::vector<std::string>& args) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return nullptr;
    auto s = std::make_unique<Win32LineStream>();
    s->pipe = Handle(readEnd);
    Handle write(writeEnd);
    Handle in = openNul(GENERIC_READ);
    Handle err = openNul(GENERIC_WRITE);
    if (!in || !err) return nullptr;
    Started st = start(commandLine(program, args), {in.h, write.h, err.h}, in.h, write.h, err.h, true);
    if (!st.process) return nullptr;
    s->process = std::move(st.process);
    return s;
}

}  // namespace platform
