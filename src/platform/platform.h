// The one place that knows which operating system runs. Everything here is a plain function over
// plain structs; failures are values, never exceptions. The win32/ and posix/ backends implement it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Process start-up hook: call first thing in main (signal masks, socket library, ...).
void init();

// ---- processes -----------------------------------------------------------------------------

struct SpawnResult {
    bool started = false;      // false: the program could not be started (startError says why)
    std::string startError;
    std::string output;        // collected stdout (and stderr when merged), raw bytes
    std::int64_t exitCode = 0; // exit code (Windows codes are unsigned 32-bit); 1 at the deadline
    bool timedOut = false;
};

// Full path of an executable: a bare name is looked up on PATH (with PATHEXT on Windows); a name
// with a directory part is returned unchanged. No value when nothing is found.
std::optional<std::string> findExecutable(const std::string& name);

// Runs program (a path) with args, window hidden, stdin empty, and waits at most `limit`;
// past it the program is terminated (its own children are not). Output printed before that is kept.
SpawnResult spawnHidden(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit, bool mergeStderr);

// Starts a program and does not wait for it; true when it started.
bool startDetached(const std::string& program, const std::vector<std::string>& args);

// A long-running child whose stdout is read line by line (no deadline, window hidden).
struct LineStream {
    virtual ~LineStream() = default;
    // Next line without its line feed; false at end of output. Lines longer than maxLen are
    // cut to maxLen bytes (the rest of that line is dropped) so a runaway line never stops reading.
    bool readLine(std::string& line, std::size_t maxLen);
    // Waits for the child to end.
    virtual void wait() = 0;

protected:
    // Appends the next piece of output to buf; false at end of output.
    virtual bool readChunk(std::string& buf) = 0;

private:
    std::string pending;
    bool eof = false;
};
std::unique_ptr<LineStream> startLineStream(const std::string& program,
                                            const std::vector<std::string>& args);

// Windows command-line quoting of one argument so CommandLineToArgvW gives it back unchanged.
std::string quoteWindowsArg(const std::string& arg);

// ---- process-wide facts and actions ---------------------------------------------------------

std::optional<std::vector<std::uint8_t>> randomBytes(std::size_t n);
std::uint32_t currentPid();
std::optional<std::string> executablePath();
std::string getEnv(const std::string& name);

// Delivers console interrupt (Ctrl+C) and terminate (close, log-off, shutdown; SIGTERM) to
// handler, on a watcher thread of its own. handler is expected to end the process.
void watchInterrupts(std::function<void()> handler);

// Ends the process at once: no destructors, no waiting for threads or children.
[[noreturn]] void exitNow(int code);

// Opens an address in the user's default handler; false when nothing could be started.
bool openInDefaultHandler(const std::string& url);

// Information message box (Linux: the text on standard output). Returns when dismissed.
void messageBox(const std::string& caption, const std::string& text);

// ---- files ----------------------------------------------------------------------------------

// Creates a folder and its missing parents; false on failure.
bool makeDirs(const std::string& path);
std::optional<std::string> readFile(const std::string& path);
// Writes a temporary file beside path and renames it over path; error text or empty.
std::string writeFileReplace(const std::string& path, const std::string& bytes);
// Joins two path pieces with the platform's separator.
std::string joinPath(const std::string& a, const std::string& b);
bool fileExists(const std::string& path);
// Renames a file, replacing whatever the new name held; false on failure.
bool renameFile(const std::string& from, const std::string& to);
// Opens (creating) path and holds it exclusively until the process ends, however it ends.
enum class FileHold { Held, HeldElsewhere, Failed };
FileHold holdFileForLife(const std::string& path);

// ---- one running copy ------------------------------------------------------------------------

// Whether this process now owns the program's instance, which it keeps until it ends, however it
// ends. Windows: a mutex in the session's Local\ namespace (lockFolder unused); Linux: an
// exclusive lock on instance.lock in lockFolder, which is created when missing. Failed: the
// instance could not be looked at (an unwritable folder), and the caller runs without it.
enum class InstanceClaim { Owned, HeldElsewhere, Failed };
InstanceClaim claimInstance(const std::string& lockFolder);

// Asks the copy that owns the instance to bring its dashboard to the front, waiting at most
// `limit` for its window to appear and handle the request. Unsupported where the system has no
// such message (Linux): the caller reaches that copy through its address instead.
enum class ShowRequest { Handled, NoAnswer, Unsupported };
ShowRequest askRunningCopyToShow(std::chrono::milliseconds limit);

// A running process held open so that its id cannot pass to another process meanwhile.
struct WatchedProcess {
    virtual ~WatchedProcess() = default;
    // The full path of its program; empty when the system does not tell.
    std::string imagePath;
    // Waits at most limit for the process to end; true once it has ended.
    virtual bool waitEnd(std::chrono::milliseconds limit) = 0;
};
// The process with this id; nullptr when none runs (or it cannot be opened).
std::unique_ptr<WatchedProcess> watchProcess(std::uint32_t pid);

// ---- windows, tray and elevation ------------------------------------------------------------

// A top-level window; 0 stands for none.
using WindowHandle = std::uintptr_t;
// The top-level window with exactly this title (any class); 0 when there is none (always on Linux).
WindowHandle findWindowByTitle(const std::string& title);
// ShowWindow commands the shell uses.
enum class ShowCmd { Hide = 0, Show = 5, Restore = 9 };
void showWindow(WindowHandle w, ShowCmd cmd);
// Makes the window the foreground window.
void bringToFront(WindowHandle w);
// Places the window in the topmost band without moving, sizing or activating it (flags 19).
void makeTopmost(WindowHandle w);

// The program's icon resource 1 at 16x16 and 32x32; 0 for a size that could not be loaded.
struct ProgramIcons {
    std::uintptr_t small = 0, big = 0;
};
ProgramIcons loadProgramIcons();
// Gives the window the small and the big icon (WM_SETICON).
void setWindowIcons(WindowHandle w, const ProgramIcons& icons);

// The notification-area icon and its menu.
struct TrayMenuItem {
    unsigned id = 0;
    std::string text;
};
struct TraySetup {
    std::string tooltip;
    std::string balloonTitle, balloonText;  // shown once the icon is added
    std::vector<TrayMenuItem> menu;         // right-click menu, in order
    std::function<void()> onOpen;           // left click, double click or a later start's request,
                                            // on the tray thread
    std::function<void(unsigned)> onCommand;  // the chosen menu item, on the tray thread
};
// Adds the icon on a hidden window of its own and runs that window's message loop on the calling
// thread; returns when the loop ends. Linux has no tray: the call holds the thread for good, and
// the process ends through one of its exit paths.
void runTray(const TraySetup& setup);
// Removes the icon (the exit sequence); a harmless failed call when none was added.
void removeTrayIcon();

// Asks the shell to start program elevated ("runas", window hidden); the shell's result, above
// 32 when the request was accepted. Linux has no consent prompt and answers like a refusal (5).
std::intptr_t shellRunAs(const std::string& program, const std::string& params);

// True for a program path written for Windows ("C:\\...", or holding a backslash) on a system
// that is not Windows: read as a relative name there it would start a file planted in the
// working folder, so callers skip it. Always false on Windows.
bool foreignPath(const std::string& path);

// Writes one line to standard output (where a GUI program has none, nothing happens).
void printLine(const std::string& text);
// The same on standard error.
void printErrorLine(const std::string& text);

// ---- folder walks and game library roots ---------------------------------------------------

enum class EntryKind { File, Dir, LinkedDir, Other };
struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;  // a link to a file is a File; a link to a folder is a LinkedDir
};
// The entries of a folder without "." and "..", in the order the system lists them; no value when
// it cannot be listed.
std::optional<std::vector<DirEntry>> listDir(const std::string& path);
// Size in bytes of a file (through a link to a file); no value when it cannot be read.
std::optional<std::uint64_t> fileSize(const std::string& path);
// The folder a path names once links are resolved, for telling two spellings of one folder
// apart; the path unchanged where it cannot be resolved.
std::string resolvedPath(const std::string& path);

// Where games are installed by default: Steam roots (each with steamapps/libraryfolders.vdf) and
// other launchers' folders whose sub-folders are games, each in search order.
struct GameFolders {
    std::vector<std::string> steamRoots;
    std::vector<std::string> launcherFolders;
};
GameFolders gameFolders();

// ---- documents: the captures folder --------------------------------------------------------

// The user's Documents folder (Windows: the known folder, so a redirected one is honoured; Linux:
// $XDG_DOCUMENTS_DIR, else $HOME/Documents); no value when there is none.
std::optional<std::string> documentsFolder();

// A plain file directly inside a folder, with its size and last modification (ns since 1970 UTC).
struct FileStat {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
};
// The plain files of a folder (no folders, links or devices); no value when it cannot be listed.
std::optional<std::vector<FileStat>> listFiles(const std::string& path);

// A file read from its start in pieces.
struct FileStream {
    virtual ~FileStream() = default;
    // Reads up to n bytes into buf: the count, 0 at the end, -1 on a read error.
    virtual std::int64_t read(char* buf, std::size_t n) = 0;
};
// Opens a plain file for reading without following a link in its last part; nullptr with the
// system's sentence in error when it cannot be opened.
std::unique_ptr<FileStream> openFileStream(const std::string& path, std::string& error);

// A moment in the local time zone as the C library gives it (TZ applies on Linux).
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int utcOffsetMinutes = 0;
};
std::optional<LocalTime> localTime(std::int64_t unixSeconds);

// Moves a file to the Recycle Bin, where the user can take it back (Linux: deletes it); error
// text, or empty when it is gone from its folder.
std::string recycleFile(const std::string& path);
// Opens a folder in the file manager (explorer; Linux: xdg-open); false when nothing started.
bool openFolder(const std::string& path);

// ---- engine files, digests and datagrams --------------------------------------------------

// Writes bytes to a temporary file beside path, asks check(temporary path) and only when it
// answers empty text renames the file over path; otherwise the temporary file is removed, path
// is left as it was and check's text is returned. Other failures answer their error text.
// mode is the Linux permission of the new file (ignored on Windows).
std::string writeFileChecked(const std::string& path, const std::string& bytes,
                             const std::function<std::string(const std::string&)>& check, unsigned mode);
bool removeFile(const std::string& path);
// SHA-256 of bytes (32 raw bytes); no value when the system's hash provider fails.
std::optional<std::vector<std::uint8_t>> sha256(std::string_view bytes);
// Sends bytes as one UDP datagram to host:port (an IPv4 address), giving the write at most
// `deadline`; error text, or empty when the datagram was handed to the system.
std::string sendDatagram(const std::string& host, int port, std::string_view bytes,
                         std::chrono::milliseconds deadline);

// ---- the foreground window, reopening closed programs -----------------------------------------

// Id of the process that owns the foreground window; 0 when there is none.
std::uint32_t foregroundPid();

// Starts program without arguments in folder and does not wait. On Windows it starts as a child
// of the desktop shell and so runs with the desktop user's (unelevated) rights; with no desktop
// shell running it is not started at all. True when it started.
bool startAsDesktopUser(const std::string& program, const std::string& folder);

// ---- telemetry sources ----------------------------------------------------------------------

// Times in 100 ns units, as Windows reports them (kernel time includes idle time).
struct SystemTimes {
    std::uint64_t idle = 0, kernel = 0, user = 0;
};
std::optional<SystemTimes> systemTimes();

struct ProcessorTimes {
    std::int64_t idle = 0, kernel = 0, user = 0;  // kernel includes idle
};
// Per-processor times for up to n processors; no value when the query failed.
std::optional<std::vector<ProcessorTimes>> processorTimes(int n);

struct MemoryStatus {
    std::uint64_t totalPhys = 0, availPhys = 0;  // bytes
};
std::optional<MemoryStatus> memoryStatus();

// Logical processors this process may run on.
int logicalProcessorCount();

// ---- performance counters -------------------------------------------------------------------

// One query of performance counters kept open between samples (Windows: PDH, counters added by
// their English paths, which hold on every Windows language).
struct CounterQuery {
    virtual ~CounterQuery() = default;
    // Samples every counter that could be added; false when nothing was sampled. Rate counters
    // need two samples: after the first one they read nothing.
    virtual bool collect() = 0;
    // Counter i's values at the last sample, in the order of the paths given: one per instance
    // for a "(*)" path, a single one otherwise. No value when the counter could not be added or
    // cannot be read now; an instance that holds no valid figure is left out.
    virtual std::optional<std::vector<double>> values(std::size_t i) = 0;
};
// Opens one query with these counter paths. A path that cannot be added only reads nothing.
// nullptr where no query can be opened (the counter library missing; always on Linux).
std::unique_ptr<CounterQuery> openCounterQuery(const std::vector<std::string>& paths);

// One registry value as stored: its type (REG_DWORD 4, REG_QWORD 11, ...) and raw bytes.
struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};
// The value `name` of every direct subkey of HKEY_LOCAL_MACHINE\key that has one (subkeys that
// cannot be opened are passed over); empty on Linux.
std::vector<RegistryValue> machineSubkeyValues(const std::string& key, const std::string& name);

// ---- native readings (Linux preview) --------------------------------------------------------
// Where the Windows product reads a figure through PowerShell or a system tool, the Linux
// backend can read the same figure natively. On Windows every one of these answers nothing, so
// the product behaves exactly as its scripts make it.

struct IoTotals {                      // cumulative since boot
    std::uint64_t diskReadBytes = 0, diskWriteBytes = 0;
    std::uint64_t netRxBytes = 0, netTxBytes = 0;
    std::int64_t processes = 0;
    std::chrono::steady_clock::time_point at{};
};
std::optional<IoTotals> nativeIoTotals();
std::optional<std::int64_t> nativeMaxClockMHz();
std::optional<std::int64_t> nativeCurrentClockMHz();
std::optional<std::string> nativeCpuName();
std::optional<std::string> nativeOsCaption();
std::optional<std::vector<std::string>> nativeGpuNames();
std::optional<bool> nativeIsAdmin();
// One process with its working set and session, for the lists PowerShell gives on Windows.
struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;  // the program's file name
    std::uint64_t workingSetBytes = 0;
    std::int64_t session = -1;  // the owning user, which separates users as a Windows session does
};
std::optional<std::vector<ProcessInfo>> nativeProcesses();
// The system report as plain values, one field per key of the JSON the Windows report script
// prints; an empty optional is that JSON's null. The JSON form is made above the platform.
struct SystemReport {
    struct Cpu {
        std::optional<std::string> name;
        std::optional<std::int64_t> cores, threads, maxClockMHz, currentClockMHz, addrWidth;
        std::optional<std::string> socket;
        std::int64_t l2KB = 0, l3KB = 0;
    } cpu;
    struct System {
        std::optional<std::string> manufacturer, model, systemType;
        std::optional<double> ramTotalGB;
    } system;
    struct Board {
        std::optional<std::string> manufacturer, product, bios;
        std::string biosDate;  // CIM datetime text; "" when unknown
        std::optional<bool> secureBoot;
    } board;
    struct Os {
        std::optional<std::string> caption, version, build, arch;
        std::string booted;  // CIM datetime text; "" when unknown
        std::optional<double> uptimeHours;
        std::string installed;  // likewise
    } os;
    struct Memory {
        std::optional<double> capacityGB;
        std::optional<std::int64_t> speedMHz, configMHz;
        std::int64_t smbType = 0, form = 0;
        std::string manufacturer, part;
        std::optional<std::string> slot;
    };
    std::vector<Memory> memory;
    struct Gpu {
        std::string name;
        std::optional<std::string> driver;
        std::string driverDate;
        std::optional<double> vramMB;
        std::optional<std::string> mode;
        std::optional<std::int64_t> curW, curH, refreshHz;
    };
    std::vector<Gpu> gpus;
    struct Disk {
        std::optional<std::string> model;
        double sizeGB = 0;
        std::string type;
    };
    std::vector<Disk> disks;
    struct Volume {
        std::string drive;
        double totalGB = 0, freeGB = 0;
    };
    std::vector<Volume> volumes;
    struct Net {
        std::string desc;
        std::optional<std::string> ip, gateway, dns;
    };
    std::vector<Net> net;
    struct Power {
        bool hasBattery = false;
        std::optional<std::int64_t> chargePct, status;
    } power;
};
// The system report from the platform's own sources; no value where the report script is the
// only source (Windows).
std::optional<SystemReport> nativeSystemReport();

// ---- system tweaks ----------------------------------------------------------------------------

// Requests (begin) or releases (end) a system timer resolution of ms milliseconds; false when the
// system refused or has no such request (Linux).
bool timerBeginPeriod(unsigned ms);
bool timerEndPeriod(unsigned ms);

// The three mouse values of SPI_GETMOUSE / SPI_SETMOUSE: two thresholds and the acceleration.
struct MouseParams {
    std::int32_t threshold1 = 0, threshold2 = 0, acceleration = 0;
    bool operator==(const MouseParams&) const = default;
};
// Reads the mouse values into out; false (out untouched) when the call failed, as on Linux.
bool getMouseParams(MouseParams& out);
// Sets the mouse values for the session, with the change notice and without storing them in the
// user's profile; false when the call failed, as on Linux.
bool setMouseParams(const MouseParams& m);

// One process of a Toolhelp-style snapshot (Linux: /proc).
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parentPid = 0;
    std::string exeFile;  // image name as the system reports it ("game.exe"; Linux: the program's name)
    // Linux only: the kernel's name for the process, which Wine and Proton set to the Windows
    // image name ("game.exe"), completed from the command line where the kernel cut it at 15 bytes.
    std::string kernelName;
};
// Every process on the machine; no value when the snapshot could not be taken.
std::optional<std::vector<ProcessEntry>> processSnapshot();
// Opens the process for query and quota (0x500) and empties its working set; false on any failure
// (always on Linux, which has no such trim).
bool emptyWorkingSet(std::uint32_t pid);

// GetSystemPowerStatus's three bytes, as Windows reports them (255: unknown; flag 128: no battery).
struct PowerStatus {
    std::uint8_t acLineStatus = 255;
    std::uint8_t batteryFlag = 255;
    std::uint8_t batteryLifePercent = 255;
};
// No value when the call failed (Linux: no /sys/class/power_supply entries at all).
std::optional<PowerStatus> powerStatus();

// ---- display modes ----------------------------------------------------------------------------

// The display fields of DEVMODEW the program reads and writes.
struct DisplayMode {
    std::uint32_t width = 0, height = 0, bitsPerPel = 0, frequency = 0;
    std::uint32_t fields = 0;  // DM_* mask of the fields a change sets
};
constexpr std::uint32_t dmPelsWidth = 0x80000, dmPelsHeight = 0x100000, dmDisplayFrequency = 0x400000;
// The primary display's current mode (ENUM_CURRENT_SETTINGS); no value when it cannot be read
// (Linux without a display server).
std::optional<DisplayMode> currentDisplayMode();
// Mode number index of the primary display; no value past the last one.
std::optional<DisplayMode> enumDisplayMode(std::uint32_t index);
// Changes the primary display's mode and stores it for the user (CDS_UPDATEREGISTRY); the
// DISP_CHANGE result, 0 on success (Linux: DISP_CHANGE_FAILED, -1).
long changeDisplayMode(const DisplayMode& m);

}  // namespace platform
