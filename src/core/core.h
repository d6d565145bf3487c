// Core: the loopback HTTP server and its guard, the per-run token and pages, the outside-command
// runner with its lenient number parsers and the process-name sanitiser, the JSON settings files,
// and the exit paths every other subsystem shares.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace core {

// ---- HTTP ------------------------------------------------------------------------------------

struct Request {
    std::string method;
    std::string path;   // percent-decoded, without the query
    std::string query;  // raw, without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First value of a header (name compared without letter case); empty when absent.
    std::string header(std::string_view name) const;
    // First value of a query parameter, percent-decoded; empty when absent.
    std::string param(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    void setHeader(const std::string& name, const std::string& value);
    std::string header(std::string_view name) const;
};

using Handler = std::function<void(const Request&, Response&)>;

// Exact-path routes; "/" also answers every path no other route matches.
struct Router {
    std::map<std::string, Handler> routes;
    void handle(const std::string& path, Handler h) { routes[path] = std::move(h); }
    void serve(const Request& req, Response& res) const;
};

// Writes v as the answer: "Content-Type: application/json", the JSON text and a line feed.
// A value JSON cannot represent leaves the body empty.
template <class T>
void writeJSON(Response& res, const T& v) {
    res.setHeader("Content-Type", "application/json");
    if (auto s = json::encode(v)) {
        res.body = std::move(*s);
        res.body += '\n';
    }
}

// A plain-text error answer: the status, the text and a line feed (the guard's 403 form).
void writeError(Response& res, int status, std::string_view text);

// Limits on one request, far above anything the pages send (the largest body, a profile with
// its settings list, is about 1 KiB; a few KiB with long notes). Over a limit the server answers
// without calling any handler: 413 for the body, 431 for the header, 400 for JSON nested deeper
// than json::maxDepth.
inline constexpr std::size_t maxBodyBytes = 1u << 20;
// The request line and every header field together; other local sites' cookies share 127.0.0.1.
inline constexpr std::size_t maxHeaderBytes = 1u << 20;
inline constexpr std::size_t maxHeaderCount = 100;
// Writes the refusal for status (413, 431 or 400) and prints one line the first time each
// kind is refused in this run.
void refuseRequest(Response& res, int status);
// Refuses a request read in full that is over the header count or the JSON depth; true when
// res now holds the refusal.
bool refuseOverLimits(const Request& req, Response& res);

// Decodes a request body leniently into rec; a missing or broken body leaves zero values.
template <class T>
void readBody(const Request& req, T& rec) { (void)json::decode(req.body, rec); }

std::string percentDecode(std::string_view s, bool plusIsSpace);
bool constantTimeEquals(std::string_view a, std::string_view b);

// The per-run token: 36 lower-case hex characters from 18 random bytes ("tx<ns>" without them).
std::string genToken();
// The page with the first "__TX_TOKEN__" replaced by token.
std::string preparePage(std::string_view page, std::string_view token);

// The request guard in front of the router.
struct Guard {
    std::string host1, host2;      // "127.0.0.1:port", "localhost:port"
    std::string origin1, origin2;  // the same behind the plain-HTTP scheme
    std::string token;
    const Router* router = nullptr;
    void serve(const Request& req, Response& res) const;
};
Guard makeGuard(const std::string& dashboardURL, const std::string& token, const Router& router);

// The listening socket, opened before anything else so its port is known early.
struct Listener;
// Opens 127.0.0.1:0; no value when that fails.
Listener* openListener();
int listenerPort(const Listener* l);
// Serves every connection of the listener on its own thread, forever (runs on a thread of its own).
void startServer(Listener* l, std::function<void(const Request&, Response&)> handler);
// GET path from the server on 127.0.0.1:port, the whole answer within limit; no value when there
// is none in that time (nothing listens, or it does not answer).
std::optional<Response> fetchLoopback(int port, const std::string& path, std::chrono::milliseconds limit);
// One request read from raw bytes with the server's own parser and limits; no value when the
// bytes do not hold a whole, well-formed request.
std::optional<Request> parseRequest(std::string_view bytes);

// ---- outside programs ------------------------------------------------------------------------

struct RunResult {
    std::string output;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// Runs a program with an 8 s limit, hidden window and empty stdin; standard output only.
RunResult run(const std::string& program, const std::vector<std::string>& args);
// The same with standard output and standard error together.
RunResult runCombined(const std::string& program, const std::vector<std::string>& args);
// Runner with another limit (the system report's 30 s).
RunResult runWithLimit(const std::string& program, const std::vector<std::string>& args,
                       int limitMs, bool combined);
// "powershell" "-NoProfile" "-ExecutionPolicy" "Bypass" "-Command" script.
RunResult runPowerShell(const std::string& script);
std::vector<std::string> powerShellArgs(const std::string& script);

// Lenient parsers for tools' text: bad text gives 0.
std::int64_t atoi(std::string_view s);
double atof(std::string_view s);
std::string trim(std::string_view s);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
// Splits text at every occurrence of sep (an empty piece where two separators meet).
std::vector<std::string_view> split(std::string_view text, std::string_view sep);
// The lines of a tool's output without carriage returns, trimmed, empty ones dropped.
std::vector<std::string> nonEmptyLines(std::string_view text);
// The last non-empty line of a comma-separated answer, split at commas, when it has at least
// `need` fields; no value otherwise.
std::optional<std::vector<std::string>> lastCsvFields(std::string_view output, std::size_t need);
// Unicode simple case folding of UTF-8 text; bytes that are not UTF-8 stay as they are.
std::string foldCase(std::string_view s);
// Whether two texts are equal without regard to letter case, by simple case folding.
bool equalFold(std::string_view a, std::string_view b);
// Lower-case base name without ".exe" when it is safe to put into a command; empty otherwise.
std::string safeProcName(std::string_view name);
// Text to zero-terminated UTF-16; empty when the text holds a zero character.
std::optional<std::u16string> u16(std::string_view s);

// ---- settings files --------------------------------------------------------------------------

// APPDATA/GlintMeter (./GlintMeter without APPDATA), created on every call.
std::string storeDir();
std::string storePath(const std::string& file);
// Writes text to a store file through a temporary file in the same folder; error text or empty.
std::string writeStoreText(const std::string& path, const std::string& text);
// Writes the indented encoding of v through a temporary file; error text or empty.
template <class T>
std::string saveStore(const std::string& file, const T& v) {
    auto text = json::encodeIndented(v);
    if (!text) return "cannot encode";
    return writeStoreText(storePath(file), *text);
}
// Whether a file name is that of a save's temporary file ("profiles.json.tmp4242-7").
bool isStaleTempName(std::string_view name);
// Removes the temporary files a killed run left beside the stores (at start, before any save);
// the number removed.
int removeStaleTemps();
// Reads a store file; no value when it cannot be read.
std::optional<std::string> readStoreText(const std::string& file);
// Decodes a store file into a fresh value; no value when the file is missing or any part of it
// does not decode (for stores that replace their copy only on a clean read).
template <class T>
std::optional<T> loadStoreFresh(const std::string& file) {
    auto text = readStoreText(file);
    if (!text) return std::nullopt;
    T fresh{};
    if (!json::decode(*text, fresh).empty()) return std::nullopt;
    return fresh;
}
// Decodes a store file straight into target: whatever decodes is kept, text that is not JSON
// leaves target as it was. False when the file could not be read.
template <class T>
bool loadStoreInto(const std::string& file, T& target) {
    auto text = readStoreText(file);
    if (!text) return false;
    (void)json::decode(*text, target);
    return true;
}

// ---- restore journal ---------------------------------------------------------------------------
// What the program changed on the system and has not undone yet, mirrored in "journal.json" so
// that a start after a crash, a kill or a power loss can undo it. Each entry is written before the
// change it guards and removed once the change is undone. The journal is a safety net, never a
// gate: a failed write leaves one line on standard error and the change goes ahead.

// The mouse values Latency Mode read before it changed them, and its flag that it read them.
struct JournalMouse {
    std::int32_t Threshold1 = 0;
    std::int32_t Threshold2 = 0;
    std::int32_t Acceleration = 0;
    bool Saved = false;
};
struct Journal {
    std::string PowerScheme;  // the plan active before Performance Mode switched it; empty: none
    std::optional<JournalMouse> Mouse;
    std::vector<std::string> ClosedApps;       // in step with the closer's in-memory record
    std::vector<std::string> StoppedServices;  // likewise
};
enum class JournalList { ClosedApps, StoppedServices };

// Reads "journal.json" into the process-wide journal and returns a copy. A file that does not
// decode is moved aside to "journal.json.bad" (one line on standard error) and the journal
// starts empty; a missing file is an empty journal. While another running copy holds the
// journal ("journal.json.lock"), this one starts empty and never writes the file.
Journal loadJournal();
// A copy of the process-wide journal.
Journal journalSnapshot();
// Sets the plan to go back to (empty text clears it) and rewrites the file.
void journalSetPowerScheme(const std::string& guid);
// Sets or clears the saved mouse values and rewrites the file.
void journalSetMouse(const std::optional<JournalMouse>& mouse);
// Appends items to a list and rewrites the file.
void journalAdd(JournalList list, const std::vector<std::string>& items);
// Removes one occurrence of each item from a list (items not there are ignored) and rewrites the file.
void journalRemove(JournalList list, const std::vector<std::string>& items);
// Writes one line to standard error (where a GUI program has none, nothing happens).
void warn(const std::string& text);

// ---- shared records --------------------------------------------------------------------------

// One checklist line or advice row; Done is ticked by the user in a profile, false in advice.
struct SettingRec {
    std::string Name;
    std::string Value;
    bool Done = false;
};

// The common {"message": ..., "ok": ...} answer (keys in ascending order, as map-built answers are).
struct OkMessage {
    std::string Message;
    bool Ok = false;
};

// ---- process-wide values and exit paths -------------------------------------------------------

extern std::string dashboardURL;  // written during start, read without a lock afterwards
extern std::string apiToken;

// Undoes what the program switched on itself (latency and performance modes).
void cleanup();
// Registers what cleanup runs: the tweaks' undo of Latency Mode and Performance Mode. Kept as a
// hook so the core stays below the subsystems it serves.
void setCleanupAction(std::function<void()> f);
// Registers the removal of the notification-area icon for the exit sequence.
void setTrayRemover(std::function<void()> f);
// Removes the tray icon, runs cleanup, waits pauseMs and ends the process with status 0.
[[noreturn]] void exitSequence(int pauseMs);

// ---- elevation ---------------------------------------------------------------------------------

// Asks the shell to start program elevated ("runas"); empty, or "elevation declined (<code>)".
std::string runElevated(const std::string& program, const std::string& params);
// Starts an elevated copy of this program and, once the shell took the request, ends this one
// through the exit sequence 300 ms later. Empty on success; a second call within 5 s of the last
// attempt is refused with "elevation already in progress".
std::string elevateSelf();
// The command-line argument that tells the elevated copy which process it replaces.
std::string replacesArgument(std::uint32_t pid);
// The process id a start was given to replace: the one argument "--replaces=<decimal id>", an id
// from 1 to 4294967295 in plain digits. No value for anything else (no such argument, a bad
// number, the argument given twice); other arguments are ignored.
std::optional<std::uint32_t> replacedProcess(const std::vector<std::string>& args);
// Whether a process image path names the same program file as ownPath (Windows or Linux
// separators, letter case ignored).
bool sameProgram(std::string_view imagePath, std::string_view ownPath);
// Waits up to limit for the copy of this program with that process id to end, so the copy that
// replaces it can take the instance. An id that is this process, is not running or runs another
// program is ignored at once.
void awaitReplacedCopy(std::uint32_t pid, std::chrono::milliseconds limit);
// /api/elevate; isAdmin tells whether this copy already has administrator rights.
void registerElevateRoutes(Router& r, std::function<bool()> isAdmin);

// Routes owned by the core: /api/quit.
void registerCoreRoutes(Router& r);

// Runs f on a detached thread that swallows every exception.
void go(std::function<void()> f);

}  // namespace core

namespace core {

// Files carried inside the program ("web/index.html", "ryzenadj/..."); no value when absent.
std::optional<std::string_view> embeddedFile(std::string_view path);
// Paths of the carried files that begin with prefix, in name order.
std::vector<std::string> embeddedFiles(std::string_view prefix);

}  // namespace core

namespace json {
template <> struct Record<core::SettingRec> {
    static constexpr auto fields = std::make_tuple(field("name", &core::SettingRec::Name),
                                                   field("value", &core::SettingRec::Value),
                                                   field("done", &core::SettingRec::Done));
};
template <> struct Record<core::JournalMouse> {
    static constexpr auto fields = std::make_tuple(field("threshold1", &core::JournalMouse::Threshold1),
                                                   field("threshold2", &core::JournalMouse::Threshold2),
                                                   field("acceleration", &core::JournalMouse::Acceleration),
                                                   field("saved", &core::JournalMouse::Saved));
};
template <> struct Record<core::Journal> {
    static constexpr auto fields = std::make_tuple(field("powerScheme", &core::Journal::PowerScheme),
                                                   field("mouse", &core::Journal::Mouse),
                                                   field("closedApps", &core::Journal::ClosedApps),
                                                   field("stoppedServices", &core::Journal::StoppedServices));
};
template <> struct Record<core::OkMessage> {
    static constexpr auto fields = std::make_tuple(field("message", &core::OkMessage::Message),
                                                   field("ok", &core::OkMessage::Ok));
};
}  // namespace json
