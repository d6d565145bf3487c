// The captures folder: listing, the summary cache, names from requests, and the routes.
//
// A name from a request is never joined to the folder on its own word: it must pass the name
// rule and then be one of the plain files the folder lists, so nothing outside the folder (and
// no link inside it) is ever read or deleted. Summaries are cached by name, size and
// modification time; only one capture is read at a time, which bounds the memory a burst of
// requests can take to one file's frame times.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "frames/frames.h"
#include "platform/platform.h"

namespace frames {

namespace {

constexpr std::size_t maxListed = 200;

struct CacheEntry {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    CaptureEntry entry;
};
std::mutex cacheLock;
std::map<std::string, CacheEntry> cache;
std::mutex readLock;  // one capture read at a time

bool endsWithCsv(std::string_view name) {
    if (name.size() < 4) return false;
    std::string tail = core::toLower(name.substr(name.size() - 4));
    return tail == ".csv";
}

double round2(double v) { return std::round(v * 100) / 100; }

// The entry for one listed file, from the cache when size and time still match.
CaptureEntry entryFor(const std::string& folder, const platform::FileStat& f) {
    {
        std::lock_guard lock(cacheLock);
        auto it = cache.find(f.name);
        if (it != cache.end() && it->second.size == f.size && it->second.modifiedNs == f.modifiedNs)
            return it->second.entry;
    }
    CaptureEntry e;
    bool keep = true;
    if (f.size > maxCaptureBytes) {
        e.File = f.name;
        e.Error = "too large (over 256 MiB)";
    } else {
        std::lock_guard lock(readLock);
        CaptureData data = readCapture(platform::joinPath(folder, f.name));
        // A file that could not be opened may open on the next look; its error is not kept.
        keep = !data.Error.empty() ? data.Error == "no frames" ||
                                         data.Error.rfind("not a frame-time capture", 0) == 0
                                   : true;
        e = entryFrom(f.name, std::move(data), f.modifiedNs);
    }
    if (keep) {
        std::lock_guard lock(cacheLock);
        cache[f.name] = {f.size, f.modifiedNs, e};
    }
    return e;
}

// The .csv files of the folder, newest first (by name on equal times).
std::vector<platform::FileStat> csvFiles(const std::string& folder) {
    std::vector<platform::FileStat> files;
    if (auto all = platform::listFiles(folder))
        for (auto& f : *all)
            if (endsWithCsv(f.name)) files.push_back(std::move(f));
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.modifiedNs != b.modifiedNs ? a.modifiedNs > b.modifiedNs : a.name < b.name;
    });
    return files;
}

}  // namespace

std::string capturesFolder() {
    auto docs = platform::documentsFolder();
    if (!docs) return {};
    std::string dir = platform::joinPath(platform::joinPath(*docs, "TRAXELON"), "Captures");
    (void)platform::makeDirs(dir);
    return dir;
}

bool validCaptureName(std::string_view name) {
    if (!endsWithCsv(name) || name.size() > 255) return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

std::string localIsoTime(std::int64_t unixNs) {
    std::int64_t secs = unixNs / 1000000000;
    if (unixNs < 0 && unixNs % 1000000000 != 0) --secs;
    auto t = platform::localTime(secs);
    if (!t) return {};
    const int off = t->utcOffsetMinutes;
    const int a = off < 0 ? -off : off;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t->year, t->month, t->day, t->hour,
                  t->minute, t->second, off < 0 ? '-' : '+', a / 60, a % 60);
    return buf;
}

CaptureEntry entryFrom(const std::string& file, CaptureData data, std::int64_t modifiedNs) {
    CaptureEntry e;
    e.File = file;
    e.Error = std::move(data.Error);
    if (!e.Error.empty()) return e;
    e.App = std::move(data.App);
    e.Skipped = data.Skipped;
    e.Modified = localIsoTime(modifiedNs);
    e.Chart = reduceSeries(data.Times);
    for (double& p : e.Chart.Points) p = round2(p);
    e.Fig = rounded(summarize(data.Times));
    giveBackTimes(std::move(data.Times));
    return e;
}

std::vector<CaptureEntry> listCaptures(const std::string& folder) {
    auto files = csvFiles(folder);
    {
        // Forget files that left the folder.
        std::set<std::string_view> present;
        for (const auto& f : files) present.insert(f.name);
        std::lock_guard lock(cacheLock);
        for (auto it = cache.begin(); it != cache.end();) it = present.count(it->first) ? std::next(it) : cache.erase(it);
    }
    if (files.size() > maxListed) files.resize(maxListed);
    std::vector<CaptureEntry> out;
    out.reserve(files.size());
    for (const auto& f : files) out.push_back(entryFor(folder, f));
    return out;
}

std::optional<CaptureEntry> captureByName(const std::string& folder, const std::string& name) {
    if (folder.empty() || !validCaptureName(name)) return std::nullopt;
    auto files = platform::listFiles(folder);
    if (!files) return std::nullopt;
    for (const auto& f : *files)
        if (f.name == name) return entryFor(folder, f);
    return std::nullopt;
}

void clearCaptureCache() {
    std::lock_guard lock(cacheLock);
    cache.clear();
}

}  // namespace frames
