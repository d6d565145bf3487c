// The game library: every game folder of the Steam libraries and of the other launchers' default
// folders, each with the executable most likely to start it. The folders to search come in as a
// table (the platform's defaults, or a test's temporary tree); the scan runs afresh every time.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "profiles/profiles.h"
#include "tweaks/tweaks.h"

namespace profiles {

namespace {

constexpr std::array<std::string_view, 22> noiseWords = {
    "unins",   "crashpad", "crashhandler", "crashreport", "vcredist", "vc_redist",
    "dxsetup", "dotnet",   "redist",       "setup",       "uninstall", "easyanticheat_setup",
    "ueprereqsetup", "prereq", "report", "diag", "helper", "service", "cleanup", "config", "settings",
    "benchmark"};

// Written with Windows separators; paths are compared in that form on every system.
constexpr std::array<std::string_view, 4> excludedFragments = {"_commonredist", "\\redist\\", "\\directx\\",
                                                               "\\dotnet"};

constexpr std::size_t maxGames = 80;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string undoubleBackslashes(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        out += v[i];
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ++i;
    }
    return out;
}

// Sub-folders of a folder in name order, links to folders left out.
std::vector<std::string> subFolders(const std::string& folder) {
    std::vector<std::string> out;
    if (auto list = platform::listDir(folder))
        for (auto& e : *list)
            if (e.kind == platform::EntryKind::Dir) out.push_back(std::move(e.name));
    std::sort(out.begin(), out.end());
    return out;
}

std::string steamCommon(const std::string& library) {
    return platform::joinPath(platform::joinPath(library, "steamapps"), "common");
}

}  // namespace

std::vector<std::string> vdfLibraryPaths(std::string_view vdf) {
    // The same matches, left to right, as the pattern "path"\s+"([^"]+)"; scanned by hand so a
    // huge or hostile file costs one linear pass and no deep recursion.
    static constexpr std::string_view key = "\"path\"";
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = vdf.find(key, pos)) != std::string_view::npos) {
        std::size_t i = pos + key.size();
        std::size_t spaces = i;
        while (i < vdf.size() && isSpace(vdf[i])) ++i;
        if (i == spaces || i >= vdf.size() || vdf[i] != '"') {
            ++pos;
            continue;
        }
        std::size_t start = i + 1;
        std::size_t end = vdf.find('"', start);
        if (end == std::string_view::npos) break;  // no closing quote anywhere after: no more matches
        if (end == start) {
            ++pos;
            continue;
        }
        out.push_back(undoubleBackslashes(vdf.substr(start, end - start)));
        pos = end + 1;
    }
    return out;
}

std::vector<std::string> steamLibraries(const platform::GameFolders& roots) {
    std::vector<std::string> out;
    std::set<std::string> seenRoots;
    for (const auto& root : roots.steamRoots) {
        if (!seenRoots.insert(platform::resolvedPath(root)).second) continue;
        auto vdf = platform::readFile(
            platform::joinPath(platform::joinPath(root, "steamapps"), "libraryfolders.vdf"));
        if (!vdf) continue;
        out.push_back(root);
        for (auto& p : vdfLibraryPaths(*vdf)) out.push_back(std::move(p));
    }
    return out;
}

bool looksLikeNoise(std::string_view fileName) {
    std::string lower = core::toLower(fileName);
    for (auto w : noiseWords)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

bool inExcludedFolder(std::string_view fullPath) {
    std::string p = core::toLower(fullPath);
    std::replace(p.begin(), p.end(), '/', '\\');
    for (auto f : excludedFragments)
        if (p.find(f) != std::string::npos) return true;
    return false;
}

std::string mainExe(const std::string& folder) {
    // Depth first in name order, as a recursive walk would go, on a stack of our own so a very
    // deep tree cannot exhaust the thread's stack.
    struct Level {
        std::string path;
        std::vector<platform::DirEntry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    auto enter = [&stack](std::string path) {
        auto list = platform::listDir(path);
        if (!list) return;  // unreadable: skipped, the walk goes on
        std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        stack.push_back({std::move(path), std::move(*list), 0});
    };
    enter(folder);
    std::string best;
    std::uint64_t bestSize = 0;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const platform::DirEntry& e = level.entries[level.next++];
        if (e.kind == platform::EntryKind::Dir) {
            enter(platform::joinPath(level.path, e.name));
            continue;
        }
        if (e.kind != platform::EntryKind::File) continue;
        std::string lowerName = core::toLower(e.name);
        if (!lowerName.ends_with(".exe") || looksLikeNoise(lowerName)) continue;
        std::string full = platform::joinPath(level.path, e.name);
        if (inExcludedFolder(full)) continue;
        auto size = platform::fileSize(full);
        if (size && *size > bestSize) {  // strictly larger: the first of equal sizes stays; 0 never wins
            bestSize = *size;
            best = std::move(full);
        }
    }
    return best;
}

std::vector<gameEntry> scanGames(const platform::GameFolders& roots) {
    std::vector<gameEntry> out;
    std::set<std::string> seen;  // lower-cased executable paths
    auto addFolder = [&](const std::string& parent) {
        for (const auto& name : subFolders(parent)) {
            std::string exe = mainExe(platform::joinPath(parent, name));
            if (exe.empty() || !seen.insert(core::toLower(exe)).second) continue;
            out.push_back({name, std::move(exe)});
        }
    };
    // The root is usually listed again in its own libraryfolders.vdf. A library already walked
    // would only yield the same executables again, which the duplicate test drops, so it is
    // walked once.
    std::set<std::string> walked;
    for (const auto& lib : steamLibraries(roots))
        if (walked.insert(platform::resolvedPath(lib)).second) addFolder(steamCommon(lib));
    for (const auto& f : roots.launcherFolders) addFolder(f);
    std::stable_sort(out.begin(), out.end(), [](const gameEntry& a, const gameEntry& b) {
        return core::toLower(a.Name) < core::toLower(b.Name);
    });
    if (out.size() > maxGames) out.resize(maxGames);
    return out;
}

}  // namespace profiles

namespace {
struct GamesAnswer {
    std::vector<profiles::gameEntry> Games;
};
// Keys in ascending order, as every map-built answer has them.
struct ForceAllAnswer {
    std::int64_t Count = 0;
    std::string Message;
    bool Ok = true;
    std::int64_t Total = 0;
};
}  // namespace

namespace json {
template <> struct Record<GamesAnswer> {
    static constexpr auto fields = std::make_tuple(field("games", &GamesAnswer::Games));
};
template <> struct Record<ForceAllAnswer> {
    static constexpr auto fields =
        std::make_tuple(field("count", &ForceAllAnswer::Count), field("message", &ForceAllAnswer::Message),
                        field("ok", &ForceAllAnswer::Ok), field("total", &ForceAllAnswer::Total));
};
}  // namespace json

namespace profiles {

void registerLibraryRoutes(core::Router& r) {
    r.handle("/api/scangames", [](const core::Request&, core::Response& res) {
        core::writeJSON(res, GamesAnswer{scanGames(platform::gameFolders())});
    });
    r.handle("/api/forceallgpu", [](const core::Request&, core::Response& res) {
        auto games = scanGames(platform::gameFolders());
        ForceAllAnswer a;
        a.Total = static_cast<std::int64_t>(games.size());
        for (const auto& g : games)
            if (!tweaks::forceGPUPref(g.Exe, 2)) ++a.Count;
        a.Message = "Forced " + std::to_string(a.Count) + " of " + std::to_string(a.Total) +
                    " detected games onto the discrete GPU. Relaunch them to apply.";
        core::writeJSON(res, a);
    });
}

}  // namespace profiles
