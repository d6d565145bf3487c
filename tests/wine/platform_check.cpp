// Checks of the Windows platform layer on a real Win32 implementation (Wine in the test suite):
// command-line quoting as the child's own parser sees it, the runner's exit codes and 8 s limit,
// a grandchild holding the output pipe, PATH/PATHEXT lookup, batch files, wide-path files,
// environment, telemetry records and the line stream.
//
// Run without arguments it runs every check and exits 0 when all pass. The other modes are the
// child behaviours the checks start (this same executable is the child).
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"

using namespace std::string_literals;

namespace {

// Converts in two passes: the first call only measures, the second fills a buffer of that size.
// The length is passed explicitly, so no terminator is counted and a NUL inside the text survives.
// Empty input returns early because the API treats a length of zero as an error.
std::string utf8(const std::wstring& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The reverse of utf8, with the same measure-then-fill steps and the same early return for empty
// text.
std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// The child's view of its arguments, parsed the way Windows programs parse them.
std::vector<std::string> ownArgs() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> out;
    // When parsing fails argv is null and the result is empty, which main treats like a start
    // without arguments.
    for (int i = 0; argv && i < argc; ++i) out.push_back(utf8(argv[i]));
    // The pointer array and its strings are one block, so a single LocalFree releases both, and a
    // null pointer is harmless here.
    LocalFree(argv);
    return out;
}

// Writes straight to the handle instead of through stdio, whose text mode would turn "\n" into
// "\r\n". The checks compare the output byte for byte.
void writeOut(const std::string& s) {
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &wrote, nullptr);
}

// Gives two lower-case digits per byte, so "a b" becomes "612062". The loop variable is unsigned
// because a byte of 0x80 or more would otherwise be a negative index into the digits.
std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- child modes -----------------------------------------------------------------------------

int childMode(const std::vector<std::string>& a) {
    // main calls this only with more than one argument, so a[1] exists. The operands after the
    // mode are read without a length check, so whoever starts a child must pass all that its mode
    // needs.
    const std::string& mode = a[1];
    if (mode == "--echo") {
        // Hex keeps each argument on one output line even when it holds a newline, and an empty
        // argument still shows up as an empty line.
        for (std::size_t i = 2; i < a.size(); ++i) writeOut(hex(a[i]) + "\n");
        return 0;
    }
    if (mode == "--exit") {  // --exit <code> <stdout text> <stderr text>
        // Standard output is written before standard error. The runCombined check relies on this
        // order when it expects "out err".
        writeOut(a[3]);
        DWORD wrote = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), a[4].data(), static_cast<DWORD>(a[4].size()), &wrote, nullptr);
        return std::stoi(a[2]);
    }
    if (mode == "--sleep") {  // --sleep <ms>: prints its pid first
        // The pid goes out before the sleep, so the parent can still read it from the output of a
        // child that was ended at the limit.
        writeOut("pid " + std::to_string(GetCurrentProcessId()) + "\n");
        Sleep(static_cast<DWORD>(std::stoul(a[2])));
        return 0;
    }
    if (mode == "--grandchild") {  // leaves a sleeping child holding our stdout, then ends
        std::wstring self(32768, L'\0');
        // The call returns the path length without the terminator, and the resize cuts the unused
        // rest of the buffer.
        self.resize(GetModuleFileNameW(nullptr, self.data(), 32768));
        // The quotes keep a path with spaces together as the first argument. CreateProcessW may
        // write into its command line, so this has to be a modifiable string.
        std::wstring line = L"\"" + self + L"\" --sleep 60000";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        // Together with the TRUE passed to CreateProcessW, this gives the grandchild its own copy
        // of the pipe's write end. Without it the pipe would close when this process ends, and the
        // case under test would not arise.
        SetHandleInformation(si.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &si, &pi))
            return 3;
        writeOut("grandchild " + std::to_string(pi.dwProcessId) + "\n");
        // Closing these handles does not end the grandchild, which sleeps on after this process
        // has returned.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return 0;
    }
    if (mode == "--exitnow") {  // ends from another thread while main still waits
        // The thread is detached because destroying a joinable std::thread calls std::terminate.
        // If exitNow failed to end the process, main would wake up and return 3 instead of the
        // requested code.
        std::thread([code = std::stoi(a[2])] { platform::exitNow(code); }).detach();
        Sleep(20000);
        return 3;
    }
    if (mode == "--interrupt") {  // sends itself Ctrl+C; the watcher ends the process with 7
        // The watcher has to be installed before the event is raised, otherwise the default
        // handler would end the process with a different code.
        platform::watchInterrupts([] {
            writeOut("interrupted\n");
            platform::exitNow(7);
        });
        SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl+C may have been ignored by inheritance
        // Group 0 addresses every process that shares this console. A failure is reported as text
        // so that the parent can skip the check instead of failing it.
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
            writeOut("no console\n");
            return 4;
        }
        // The event is delivered on another thread, so main has to stay alive for it. Exit code 3
        // means the watcher did not end the process in time.
        Sleep(20000);
        return 3;
    }
    if (mode == "--lines") {
        // The data covers a carriage return before the newline, two lines far longer than the
        // reader's limit of 64, and a last line without a newline. checkLineStream holds the
        // matching expectations.
        writeOut("first\r\n" + std::string(100, 'x') + "\nsecond\n");
        writeOut(std::string(70000, 'y') + "\nlast");
        return 0;
    }
    return 2;
}

// ---- checks ----------------------------------------------------------------------------------

int failures = 0;

// Records one result and carries on, so a failure does not stop the later checks. Newlines in the
// detail become '|' to keep each result on one line, and the flush gets the line out even if a
// later check crashes.
void check(bool ok, const std::string& what, std::string detail = "") {
    std::replace(detail.begin(), detail.end(), '\n', '|');
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

// Path of this executable, which the checks start again in a child mode. It is empty when the path
// cannot be found.
std::string self() { return platform::executablePath().value_or(""); }

// An ended process can still be opened while someone holds a handle to it, so opening it proves
// nothing. The wait of zero milliseconds decides: a timeout means the process has not ended. A pid
// that cannot be opened counts as not running.
bool processRunning(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return false;
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

void endProcess(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (h) {
        TerminateProcess(h, 0);
        CloseHandle(h);
    }
}

// Reads the number behind a word: for "pid 1234\n" and "pid" the digits start at offset 4 and
// stoul stops at the newline, giving 1234. Returns 0 when the word is missing, which callers test
// before using the pid.
DWORD pidAfter(const std::string& out, const std::string& word) {
    auto at = out.find(word + " ");
    return at == std::string::npos ? 0 : static_cast<DWORD>(std::stoul(out.substr(at + word.size() + 1)));
}

void checkArguments() {
    // These are the shapes that quoting easily gets wrong: empty text, quotes, backslashes before
    // a quote or at the end, blanks, non-ASCII text and characters that are special to cmd.exe.
    const std::vector<std::string> cases = {
        "plain", "with space", "", "quote\"inside", "\"", "trailing\\", "trailing space\\",
        "\\\\server\\share\\", "a\\\\\"b", "back\\slash", "tab\there", "new\nline", "  ",
        "ünïcødé ✓", "%PATH%", "&|<>^()", "C:\\Program Files\\x\\",
    };
    std::vector<std::string> args{"--echo"};
    args.insert(args.end(), cases.begin(), cases.end());
    auto r = platform::spawnHidden(self(), args, std::chrono::seconds(20), false);
    std::string want;
    // Builds what --echo must print, so the comparison covers the number and order of the
    // arguments as well as their bytes.
    for (const auto& c : cases) want += hex(c) + "\n";
    check(r.started && r.exitCode == 0 && r.output == want, "every argument arrives unchanged",
          r.output == want ? "" : "got " + r.output);
}

void checkRunner() {
    auto r = core::run(self(), {"--exit", "2", "partial", "to stderr"});
    check(r.output == "partial" && r.error == "exit status 2", "exit code 2 with output",
          r.output + " / " + r.error);
    auto c = core::runCombined(self(), {"--exit", "0", "out ", "err"});
    check(c.ok() && c.output == "out err", "runCombined merges standard error", c.output + " / " + c.error);

    // The whole limit runs out: the child is ended and reports exit code 1.
    auto t = core::run(self(), {"--sleep", "60000"});
    // A pid here also shows that output written before the limit is kept when the program is
    // ended.
    DWORD pid = pidAfter(t.output, "pid");
    check(t.error == "exit status 1" && pid != 0, "8 s limit ends the program", t.output + " / " + t.error);
    check(pid != 0 && !processRunning(pid), "the program is gone after the limit");

    auto e = platform::spawnHidden(self(), {"--exitnow", "42"}, std::chrono::seconds(20), false);
    check(e.exitCode == 42 && !e.timedOut, "exitNow ends the whole process with its code", std::to_string(e.exitCode));
    // The child answers "no console" when it cannot raise the event. That counts as neither pass
    // nor failure.
    auto i = platform::spawnHidden(self(), {"--interrupt"}, std::chrono::seconds(20), false);
    if (i.output == "no console\n")
        std::printf("skip Ctrl+C: no console for a hidden child here\n");
    else
        check(i.exitCode == 7 && i.output == "interrupted\n", "Ctrl+C reaches the watcher",
              std::to_string(i.exitCode) + " " + i.output);

    auto nf = core::run("no-such-program-tx", {});
    check(nf.error == "exec: \"no-such-program-tx\": executable file not found in %PATH%", "not found error", nf.error);
}

void checkGrandchild() {
    // The child ends at once but its own child keeps the pipe open for a minute.
    auto r = platform::spawnHidden(self(), {"--grandchild"}, std::chrono::seconds(30), false);
    // The 30 s limit is shorter than the grandchild's 60 s sleep, so a runner that waited for the
    // pipe to close would time out and fail the next check.
    DWORD pid = pidAfter(r.output, "grandchild");
    check(r.started && r.exitCode == 0 && !r.timedOut && pid != 0, "child's output with a grandchild holding the pipe",
          r.output);
    // A grandchild still alive proves that the runner returned without waiting for it. It is ended
    // afterwards so that it does not outlive the test.
    check(pid != 0 && processRunning(pid), "returned while the grandchild still runs");
    if (pid) endProcess(pid);
}

// A scratch folder that lives as long as the object: the constructor creates it and the destructor
// deletes it with everything inside.
struct TempDir {
    std::string path;
    TempDir() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // GetTempPathW answers with a trailing backslash, so the name can follow directly. The pid
        // and the tick count keep separate runs apart.
        path = utf8(base) + "tx-check-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
        platform::makeDirs(path);
    }
    ~TempDir() {
        // pFrom is a list of paths closed by an extra NUL. c_str supplies one terminator and the
        // appended character the other; without it the shell would read past the end of the path.
        std::wstring from = wide(path) + L'\0';
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }
    std::string at(const std::string& rel) const { return path + "\\" + rel; }
};

// Creating a file is itself a check, so a broken setup is reported where it happens.
void touch(const std::string& path, const std::string& text = "") {
    check(platform::writeFileReplace(path, text).empty(), "create " + path);
}

// Builds two program folders and a decoy, points PATH and PATHEXT at them, and compares each
// lookup with a fixed answer. The real values are saved first and put back at the end.
void checkLookup(const TempDir& d) {
    platform::makeDirs(d.at("bin a\\x.exe"));  // a folder that looks like a program
    platform::makeDirs(d.at("bin b"));
    platform::makeDirs(d.at("cwd"));
    touch(d.at("bin a\\tool.cmd"));
    touch(d.at("bin b\\tool.exe"));
    touch(d.at("bin b\\x.exe"));
    touch(d.at("bin b\\plain"));
    // With the current folder set to the scratch folder, the PATH entry "cwd" would lead to this
    // file. The lookup of "rel" must still find nothing.
    touch(d.at("cwd\\rel.exe"));

    std::wstring oldPath(32768, L'\0'), oldExt(32768, L'\0');
    oldPath.resize(GetEnvironmentVariableW(L"PATH", oldPath.data(), 32768));
    oldExt.resize(GetEnvironmentVariableW(L"PATHEXT", oldExt.data(), 32768));
    // The first entry is quoted, as PATH entries may be. The entries "." and "cwd" are relative
    // and have to be skipped.
    SetEnvironmentVariableW(L"PATH", wide("\"" + d.at("bin a") + "\";.;cwd;" + d.at("bin b")).c_str());
    // .EXE comes before .CMD, yet "tool" must resolve to tool.cmd, because "bin a" is searched
    // with all extensions before "bin b".
    SetEnvironmentVariableW(L"PATHEXT", L".EXE;.CMD");
    SetCurrentDirectoryW(wide(d.path).c_str());

    struct Case {
        std::string name;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"tool", d.at("bin a\\tool.cmd")},   // folder order before extension order
        {"x", d.at("bin b\\x.exe")},         // a folder named x.exe is not a program
        {"tool.exe", d.at("bin b\\tool.exe")},
        {"TOOL.CMD", d.at("bin a\\TOOL.CMD")},
        {"plain", std::nullopt},             // no extension and none from PATHEXT matches
        {"rel", std::nullopt},               // relative PATH entries are never searched
        {"missing", std::nullopt},
        {"sub\\tool", "sub\\tool"},
        {"C:\\nowhere\\thing", "C:\\nowhere\\thing"},
    };
    for (const auto& c : cases) {
        auto got = platform::findExecutable(c.name);
        // Both sides must agree on whether there is a result before the values are compared. Case
        // is ignored, so the check does not depend on the spelling of an extension taken from
        // PATHEXT.
        bool ok = got.has_value() == c.want.has_value() && (!got || core::toLower(*got) == core::toLower(*c.want));
        check(ok, "findExecutable " + c.name, got.value_or("(none)"));
    }
    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    // An empty saved value stands for a variable that was not set, so null removes it again.
    SetEnvironmentVariableW(L"PATHEXT", oldExt.empty() ? nullptr : oldExt.c_str());
}

// Writes its script into "bin a", the folder checkLookup has made, so it runs after that check.
void checkBatch(const TempDir& d) {
    std::string bat = d.at("bin a\\echo args.cmd");
    // %~1 to %~3 print the arguments without surrounding quotes, while %4 prints the last one raw
    // and so shows that a plain word is passed unquoted. Unquoted, the comma and the equals sign
    // would split an argument in cmd.exe.
    touch(bat, "@echo off\r\necho [%~1]\r\necho [%~2]\r\necho [%~3]\r\necho [%4]\r\nexit /b 3\r\n");
    auto r = platform::spawnHidden(bat, {"a b", "url.dll,FileProtocolHandler", "a=b", "plain"},
                                   std::chrono::seconds(20), false);
    // echo ends its lines with "\r\n", so the carriage returns are dropped before comparing.
    std::string out;
    for (char c : r.output)
        if (c != '\r') out += c;
    check(r.started && r.exitCode == 3 && out == "[a b]\n[url.dll,FileProtocolHandler]\n[a=b]\n[plain]\n",
          "batch file gets its arguments through cmd.exe", out + " / " + r.startError);
    // cmd.exe gives percent signs, quotes and line breaks a meaning of their own. Such arguments
    // must be turned down with a start error before anything runs.
    for (std::string bad : {"100%", "say \"hi\"", "two\nlines"}) {
        auto refused = platform::spawnHidden(bat, {bad}, std::chrono::seconds(20), false);
        check(!refused.started && !refused.startError.empty(), "batch file refuses " + hex(bad), refused.output);
    }
}

void checkFiles(const TempDir& d) {
    std::string dir = d.at("ünï ✓\\deep\\er");
    check(platform::makeDirs(dir), "makeDirs with missing parents");
    check(platform::makeDirs(dir + "\\"), "makeDirs of an existing folder");
    std::string file = platform::joinPath(dir, "store.json");
    check(platform::writeFileReplace(file, "one").empty(), "write new file");
    // The s suffix keeps the full length of the literal. As a plain C string it would end at the
    // NUL, and the check of embedded zero bytes would be lost.
    check(platform::writeFileReplace(file, "two\r\n\0three"s).empty(), "replace file");
    check(platform::readFile(file) == "two\r\n\0three"s, "read back replaced bytes");
    check(platform::fileExists(file) && !platform::fileExists(file + ".x"), "fileExists");
    // A regular file stands where a parent folder would be needed, so creation has to fail.
    check(!platform::makeDirs(platform::joinPath(file, "sub")), "makeDirs under a file fails");
    check(!platform::readFile(dir).has_value(), "readFile of a folder answers nothing");

    WIN32_FIND_DATAW fd;
    // Lists the folder with Win32 calls of its own, so a temporary file left by either write shows
    // up whatever its name is.
    HANDLE h = FindFirstFileW(wide(dir + "\\*").c_str(), &fd);
    std::vector<std::string> names;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = utf8(fd.cFileName);
            if (n != "." && n != "..") names.push_back(n);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    check(names == std::vector<std::string>{"store.json"}, "no temporary file left behind",
          names.empty() ? "" : names.back());
}

void checkProcessFacts() {
    // The wide text is written with escapes and the expected text as UTF-8, so the comparison
    // tests the conversion itself.
    SetEnvironmentVariableW(L"TX_CHECK_VALUE", L"caf\u00e9 \u2713");
    check(platform::getEnv("TX_CHECK_VALUE") == "café ✓", "getEnv converts to UTF-8");
    check(platform::getEnv("TX_CHECK_MISSING").empty(), "getEnv of a missing variable");
    std::string path = core::toLower(self());
    check(path.ends_with("\\platform_check.exe"), "executablePath", path);
    check(platform::currentPid() == GetCurrentProcessId(), "currentPid");
    // Two draws of 32 random bytes are practically never equal, so a match means the source is not
    // random.
    auto a = platform::randomBytes(32), b = platform::randomBytes(32);
    check(a && b && a->size() == 32 && *a != *b, "randomBytes");
}

void checkTelemetry() {
    int n = platform::logicalProcessorCount();
    check(n >= 1, "logicalProcessorCount", std::to_string(n));
    auto cpus = platform::processorTimes(n);
    check(cpus && static_cast<int>(cpus->size()) == n, "processorTimes gives one record per processor",
          cpus ? std::to_string(cpus->size()) : "none");
    // Starts as false when there are no records, so missing data cannot pass. Windows counts idle
    // time as part of kernel time, which is why kernel must be at least as large as idle.
    bool sane = cpus.has_value();
    if (cpus)
        for (const auto& c : *cpus) sane = sane && c.kernel >= c.idle && c.idle >= 0 && c.user >= 0;
    check(sane, "processor times are plausible");
    auto sys = platform::systemTimes();
    check(sys && sys->kernel >= sys->idle && sys->kernel + sys->user > 0, "systemTimes");
    auto mem = platform::memoryStatus();
    // Shifting right by 20 divides bytes by 1048576, so 8589934592 bytes print as 8192 MiB.
    check(mem && mem->totalPhys > 0 && mem->availPhys <= mem->totalPhys, "memoryStatus",
          mem ? std::to_string(mem->totalPhys >> 20) + " MiB" : "none");
}

void checkTweaks() {
    auto procs = platform::processSnapshot();
    std::string selfName = "(absent)", names;
    if (procs)
        for (const auto& p : *procs) {
            names += p.exeFile + "|";
            // Stays "(absent)" unless an entry carries this process's own pid, so the name check
            // also proves that the process is in the list.
            if (p.pid == GetCurrentProcessId()) selfName = p.exeFile;
        }
    check(procs && procs->size() > 1 && core::toLower(selfName) == "platform_check.exe",
          "processSnapshot holds this process by its image name", selfName + " among " + names);
    check(platform::emptyWorkingSet(GetCurrentProcessId()), "emptyWorkingSet on this process");
    check(!platform::emptyWorkingSet(0xFFFFFFF0u), "emptyWorkingSet of no process fails");
    // The second call runs only when the first succeeded, so each granted timer period is released
    // once.
    check(platform::timerBeginPeriod(1) && platform::timerEndPeriod(1), "1 ms timer period requested and released");

    // The start values of -7 are not valid settings. If the call reported success without filling
    // the structure, the next check would fail on them.
    platform::MouseParams saved{-7, -7, -7};
    bool got = platform::getMouseParams(saved);
    check(got && saved.threshold1 >= 0 && saved.acceleration >= 0, "SPI_GETMOUSE",
          std::to_string(saved.threshold1) + "," + std::to_string(saved.threshold2) + "," +
              std::to_string(saved.acceleration));
    // This changes the live mouse settings of the session, so the restore that follows has to stay
    // after it and use the values read before.
    platform::MouseParams changed{0, 0, 0}, read{};
    check(platform::setMouseParams(changed) && platform::getMouseParams(read) && read == changed,
          "SPI_SETMOUSE takes three zeros");
    check(platform::setMouseParams(saved) && platform::getMouseParams(read) && read == saved,
          "SPI_SETMOUSE restores the saved values");

    auto power = platform::powerStatus();
    check(power.has_value(), "GetSystemPowerStatus answers");

    auto cur = platform::currentDisplayMode();
    // Without a display there is no mode to compare, so the remaining checks are skipped rather
    // than failed.
    if (!cur) {
        std::printf("skip display modes: no current mode without a display\n");
        return;
    }
    auto first = platform::enumDisplayMode(0);
    check(first && first->width > 0 && first->height > 0, "EnumDisplaySettingsW mode 0");
    check(cur->width > 0 && cur->height > 0 && cur->bitsPerPel >= 8, "current display mode",
          std::to_string(cur->width) + "x" + std::to_string(cur->height) + "@" + std::to_string(cur->frequency));
}

void checkLineStream() {
    auto s = platform::startLineStream(self(), {"--lines"});
    std::vector<std::string> lines;
    std::string line;
    while (s && lines.size() < 10 && s->readLine(line, 64)) lines.push_back(line);
    // The wait comes after reading, when the loop has drained the stream or stopped at its cap of
    // ten lines.
    if (s) s->wait();
    // Only "\n" ends a line, so the first keeps its "\r". The 100 x are cut to 64 and the other 36
    // are dropped instead of forming a line of their own; the 70000 y are cut the same way.
    std::vector<std::string> want = {"first\r", std::string(64, 'x'), "second", std::string(64, 'y'), "last"};
    check(lines == want, "line stream cuts long lines and keeps the last one", std::to_string(lines.size()));
}

void checkBoost(const TempDir& d) {
    std::uint32_t fg = platform::foregroundPid();
    std::printf("foreground process: %u\n", static_cast<unsigned>(fg));
    // A reopened program starts as a child of the desktop shell, or not at all.
    std::string exe = self();
    // The helper is expected beside this executable: the text up to and including the last
    // backslash is kept and the file name replaced.
    std::string opener = exe.substr(0, exe.find_last_of('\\') + 1) + "fake_opener.exe";
    std::string log = d.at("reopened.log");
    // Passes the log path through the environment. The appearance of that file is the sign that
    // the helper really ran.
    SetEnvironmentVariableW(L"TX_FAKE_LOG", wide(log).c_str());
    check(!platform::startAsDesktopUser(d.at("missing.exe"), d.path), "a missing program is not started");
    // Without a shell window there is no desktop shell to start from, and the expected outcome
    // turns round: the start must fail and no log may appear.
    bool shell = GetShellWindow() != nullptr;
    bool ok = platform::startAsDesktopUser(opener, d.path);
    // Started, it is given a minute to show up (a busy machine); not started, two seconds to show
    // that nothing runs after all.
    for (int i = 0; i < (ok ? 600 : 20) && !platform::fileExists(log); ++i) Sleep(100);
    if (shell)
        check(ok && platform::fileExists(log), "started through the desktop shell");
    else
        check(!ok && !platform::fileExists(log), "no desktop shell: the program stays closed");
    SetEnvironmentVariableW(L"TX_FAKE_LOG", nullptr);
}

}  // namespace

// The engine-file helpers: a checked replace that keeps the old file when refused, SHA-256
// through BCrypt, and a datagram a Winsock socket receives.
void checkEngineFiles(const TempDir& d) {
    std::string dir = d.at("engine ✓");
    check(platform::makeDirs(dir), "makeDirs engine folder");
    std::string file = platform::joinPath(dir, "WinRing0x64.sys");
    // With null in place of a check the content is written unconditionally, which gives the
    // refused write below an old file to preserve.
    check(platform::writeFileChecked(file, "good", nullptr, 0644).empty(), "checked write");
    std::string seen;
    // The callback gets the path of the temporary file before it replaces the target. A non-empty
    // answer refuses the replacement and comes back as the result; the content it read shows that
    // it saw the new bytes, not the old ones.
    auto refused = platform::writeFileChecked(file, "bad", [&](const std::string& tmp) {
        seen = platform::readFile(tmp).value_or("?");
        return std::string("WinRing0x64.sys failed hash check");
    }, 0644);
    check(refused == "WinRing0x64.sys failed hash check" && seen == "bad", "refused write answers the check", refused);
    check(platform::readFile(file) == "good", "refused write keeps the old file");
    auto list = platform::listDir(dir);
    check(list && list->size() == 1 && (*list)[0].name == "WinRing0x64.sys" && platform::fileSize(file) == 4u,
          "no temporary file after a refused write", list ? std::to_string(list->size()) : "(none)");
    check(platform::removeFile(file) && !platform::fileExists(file), "removeFile");
    check(!platform::foreignPath("C:\\Program Files\\DSX\\DSX.exe"), "Windows paths are native here");

    // "abc" is a standard SHA-256 example with a published digest, so the result can be compared
    // with a constant.
    auto digest = platform::sha256("abc");
    std::string h = digest ? hex(std::string(digest->begin(), digest->end())) : "";
    check(h == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "sha256 through BCrypt", h);

    WSADATA wsa;
    // Winsock has to be started before the first socket call, otherwise creating the socket fails.
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET rx = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // The port stays zero, so the system picks a free one when binding. getsockname then writes
    // the chosen port back into this structure for the send below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bool bound = rx != INVALID_SOCKET && bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    check(bound, "test UDP socket");
    if (!bound) return;
    // Limits recv to 2000 ms, so a lost datagram fails the check instead of hanging the run.
    // Windows takes this option as a DWORD in milliseconds.
    DWORD wait = 2000;
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    std::string sent = platform::sendDatagram("127.0.0.1", ntohs(a.sin_port), "{\"instructions\":[]}",
                                              std::chrono::milliseconds(500));
    char buf[256];
    int got = recv(rx, buf, sizeof buf, 0);
    // recv answers a negative number on failure, so got is tested before it is used as a length.
    // An empty text from sendDatagram means success.
    check(sent.empty() && got > 0 && std::string(buf, static_cast<std::size_t>(got)) == "{\"instructions\":[]}",
          "sendDatagram arrives", sent);
    // A host name has to be refused even though it would resolve; only a numeric address is
    // accepted.
    check(!platform::sendDatagram("localhost", 6969, "x", std::chrono::milliseconds(500)).empty(),
          "sendDatagram wants an address");
    closesocket(rx);
}

int main() {
    auto args = ownArgs();
    // This must come before the checks: they start this same executable, and a child that ran them
    // too would start further children without end.
    if (args.size() > 1) return childMode(args);

    checkArguments();
    checkGrandchild();
    {
        // The block ends the folder's life before the checks that do not need it.
        TempDir d;
        checkLookup(d);
        checkBatch(d);
        checkFiles(d);
        checkEngineFiles(d);
        checkBoost(d);
    }
    checkProcessFacts();
    checkTelemetry();
    checkTweaks();
    checkLineStream();
    checkRunner();
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "PASSED", failures);
    // The exit code is reduced to 0 or 1, while the printed line gives the number of failures.
    return failures ? 1 : 0;
}
