// Finding and installing the RyzenAdj engine. A file unpacked from a downloaded zip is written
// beside its final name first and renamed over it only once its SHA-256 is one of an official
// release's, so a bad or outdated zip never replaces a good engine file and never runs unchecked.
#include <algorithm>
#include <set>

#include "advice/advice.h"
#include "cputune/cputune.h"
#include "platform/platform.h"

namespace cputune {

// isEngineFile compares these byte for byte, so a caller has to lower-case a name before asking.
const std::vector<std::string> engineFiles = {"ryzenadj.exe", "libryzenadj.dll", "winring0x64.dll",
                                              "winring0x64.sys"};
// These spellings are returned to the user as missing files, so they keep their mixed case.
const std::vector<std::string> companionFiles = {"libryzenadj.dll", "WinRing0x64.dll", "WinRing0x64.sys"};

// RyzenAdj v0.17.0 (win64 release). Add a later official release's digests beside these.
const DigestTable expectedDigests = {
    {"ryzenadj.exe", {"2ea7c625d14234b99608cbd54c5d4b767c0f325fdda32eea5e0629c283837ed6"}},
    {"libryzenadj.dll", {"ae4793015b38cfe9b7544edf05b7374b961887203eab8bb87779a8defdf62349"}},
    {"winring0x64.dll", {"a746fd5728e7485f741cc330a279674bc8590b1b8007d8614046c49f58698485"}},
    {"winring0x64.sys", {"11bd2c9f9e2397c9a16e0990e4ed2cf0679498fe0fd418a3dfdac60b5c160ee5"}},
};

namespace {

const char* const kExe = "ryzenadj.exe";
const char* const kReleasesPage = "https://github.com/FlyGoat/RyzenAdj/releases/latest";

// Cuts at the last slash of either kind, so "C:\tools\ryzenadj.exe" gives "C:\tools". A path
// without a slash gives an empty string.
std::string parentDir(const std::string& path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? "" : path.substr(0, cut);
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

bool isEngineFile(std::string_view name) {
    return std::find(engineFiles.begin(), engineFiles.end(), name) != engineFiles.end();
}

std::string defaultEngineDir() {
    return platform::joinPath(platform::joinPath(platform::getEnv("LOCALAPPDATA"), "TRAXELON"), "ryzenadj");
}

// The first hit wins: the per-user engine folder, the program's own folder, its ryzenadj
// sub-folder, Program Files, and last the general executable search. A candidate that foreignPath
// reports is dropped before its existence is tested.
std::string findRyzenAdj() {
    std::vector<std::string> candidates = {platform::joinPath(defaultEngineDir(), kExe)};
    if (auto self = platform::executablePath()) {
        std::string own = parentDir(*self);
        candidates.push_back(platform::joinPath(own, kExe));
        candidates.push_back(platform::joinPath(platform::joinPath(own, "ryzenadj"), kExe));
    }
    candidates.push_back("C:\\Program Files\\RyzenAdj\\ryzenadj.exe");
    for (const auto& c : candidates)
        if (!platform::foreignPath(c) && platform::fileExists(c)) return c;
    return platform::findExecutable("ryzenadj").value_or("");
}

// Following the executable that was found keeps the companion check and new files in the folder it
// runs from. The answer can change once an install puts an executable in an earlier search
// location.
std::string ryzenAdjDir() {
    std::string exe = findRyzenAdj();
    return exe.empty() ? defaultEngineDir() : parentDir(exe);
}

std::vector<std::string> missingIn(const std::string& dir) {
    std::vector<std::string> missing;
    for (const auto& name : companionFiles)
        if (!platform::fileExists(platform::joinPath(dir, name))) missing.push_back(name);
    return missing;
}

std::vector<std::string> ryzenAdjMissing() { return missingIn(ryzenAdjDir()); }

// The high half of each byte comes first, so 0x2E becomes "2e".
std::string hexText(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A failed read and a failed hash both give an empty string, which digestAccepted refuses, so a
// file that could not be hashed does not pass as good.
std::string sumFile(const std::string& path) {
    auto bytes = platform::readFile(path);
    if (!bytes) return "";
    auto digest = platform::sha256(*bytes);
    return digest ? hexText(*digest) : "";
}

// A name absent from the table is refused. Both digests are lower-cased, so the table may hold
// either case.
bool digestAccepted(const DigestTable& table, const std::string& lowerName, const std::string& digest) {
    auto it = table.find(lowerName);
    if (it == table.end() || digest.empty()) return false;
    std::string d = core::toLower(digest);
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const std::string& accepted) { return core::toLower(accepted) == d; });
}

// Failures are silent here: a file that could not be written is just left out of the returned
// names. Existing files are left as they are, so this fills gaps and does not upgrade anything.
std::vector<std::string> deployFiles(const std::string& dir,
                                     const std::vector<std::pair<std::string, std::string_view>>& files) {
    std::vector<std::string> deployed;
    for (const auto& [name, content] : files) {
        // Lower case serves only the membership test; the file is written under the spelling it
        // came with.
        if (!isEngineFile(core::toLower(name))) continue;
        std::string target = platform::joinPath(dir, name);
        if (platform::fileExists(target) || content.empty()) continue;
        // The folder is created only once there is a file to put in it.
        if (!platform::makeDirs(dir)) continue;
        // An empty result means success. The null argument is the place where installFromZips
        // passes its digest check; these contents come from the caller, not from a download.
        if (platform::writeFileChecked(target, std::string(content), nullptr, 0755).empty())
            deployed.push_back(name);
    }
    return deployed;
}

std::vector<std::string> ensureRyzenAdj() {
    if (!advice::cpuIsAMD()) return {};
    const std::string prefix = "ryzenadj/";
    std::vector<std::pair<std::string, std::string_view>> files;
    for (const auto& path : core::embeddedFiles(prefix)) {
        std::string name = path.substr(prefix.size());
        if (name.empty() || name.find('/') != std::string::npos) continue;  // inside a sub-folder
        if (auto content = core::embeddedFile(path)) files.emplace_back(name, *content);
    }
    // The target is the folder of the engine in use, so with an executable in Program Files the
    // absent companions are placed beside that one.
    return deployFiles(ryzenAdjDir(), files);
}

// Case does not matter, so "RyzenAdj-Win64.ZIP" qualifies; a folder with such a name does not.
bool qualifiesAsZip(const std::string& name, bool isDir) {
    std::string lower = core::toLower(name);
    return !isDir && lower.ends_with(".zip") && lower.find("ryzenadj") != std::string::npos;
}

// One bad entry or archive does not stop the rest. The last error is kept even when other files
// were placed, so both parts of the result can be filled at once.
ZipInstall installFromZips(const std::string& dir, const std::vector<std::string>& searchDirs,
                           const DigestTable& digests) {
    std::set<std::string> placed;
    std::string lastErr;
    for (const auto& folder : searchDirs) {
        auto entries = platform::listDir(folder);
        if (!entries) continue;
        // Sorting fixes the order in which zips are handled. When two of them hold an accepted
        // copy of the same file, the later one is written last and stays.
        std::sort(entries->begin(), entries->end(),
                  [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
        for (const auto& f : *entries) {
            bool isDir = f.kind == platform::EntryKind::Dir || f.kind == platform::EntryKind::LinkedDir;
            if (!qualifiesAsZip(f.name, isDir)) continue;
            std::string path = platform::joinPath(folder, f.name);
            // Asking for the size first avoids loading a huge file into memory. An unknown size
            // counts as 0 here and is caught by the check after the read, which also covers a file
            // that grew in between.
            if (platform::fileSize(path).value_or(0) > maxZipBytes) continue;
            auto bytes = platform::readFile(path);
            if (!bytes || bytes->size() > maxZipBytes) continue;
            std::string openErr;
            auto zip = openZip(std::move(*bytes), openErr);
            if (!zip) continue;  // not a zip after all: skipped without an error
            for (const auto& entry : zip->Entries) {
                // Only the base name is used, so "../x" or an absolute entry cannot leave dir.
                std::string base = baseName(entry.Name);
                std::string lower = core::toLower(base);
                if (!isEngineFile(lower)) continue;
                std::string err;
                auto content = readZipEntry(*zip, entry, err);
                if (!content) {
                    lastErr = err;
                    continue;
                }
                // The callback receives the path of the file just written, so the digest is taken
                // from what reached the disk and not from the buffer. It returns an empty string
                // to accept, or the reason for refusing.
                err = platform::writeFileChecked(
                    platform::joinPath(dir, base), *content,
                    [&](const std::string& written) {
                        return digestAccepted(digests, lower, sumFile(written)) ? "" : base + " failed hash check";
                    },
                    0644);
                if (!err.empty()) {
                    lastErr = err;
                    continue;
                }
                // The set drops repeats from several zips, but compares exact spelling, so two
                // names that differ in case are both listed.
                placed.insert(base);
            }
        }
    }
    return {std::vector<std::string>(placed.begin(), placed.end()), lastErr};
}

// The order matters: the folder is settled before unpacking, while the missing files and the
// executable are looked up afterwards so that they describe the finished install.
InstallResult installRyzenAdjFromZip() {
    InstallResult r;
    r.Dir = ryzenAdjDir();
    (void)platform::makeDirs(r.Dir);
    std::string profile = platform::getEnv("USERPROFILE");
    ZipInstall z = installFromZips(
        r.Dir, {platform::joinPath(profile, "Downloads"), platform::joinPath(profile, "Desktop"), profile},
        expectedDigests);
    r.Placed = std::move(z.Placed);
    r.Missing = ryzenAdjMissing();
    r.Exe = !findRyzenAdj().empty();
    // Left unset when nothing went wrong, so installAnswer leaves out the "err" key.
    if (!z.Err.empty()) r.Err = z.Err;
    return r;
}

// Success is judged by what is on disk, not by what this run placed: with a complete engine and no
// zip at all, ok is true and the message counts 0 files. A success can also carry "err", for
// instance when one of several zips failed the hash check.
json::Value installAnswer(const InstallResult& r, const std::string& dir) {
    json::Value a = json::Value::object();
    a["placed"] = r.Placed;
    a["missing"] = r.Missing;
    a["exe"] = r.Exe;
    // This is the folder chosen before unpacking; the messages use the dir argument, looked up
    // after it, and the two can differ.
    a["dir"] = r.Dir;
    if (r.Err) a["err"] = *r.Err;
    if (r.Missing.empty() && r.Exe) {
        a["ok"] = true;
        a["message"] = "Installed RyzenAdj (" + std::to_string(r.Placed.size()) + " files) into " + dir +
                       ". Presets are live - run TRAXELON as admin to apply.";
    } else if (!r.Placed.empty()) {
        a["ok"] = false;
        a["message"] = "Placed " + joinNames(r.Placed) + " but still missing " + joinNames(r.Missing) +
                       ". If your antivirus is eating WinRing0x64.sys, exclude " + dir + " and retry.";
    } else {
        // Reached when the engine is incomplete and this run placed nothing.
        a["ok"] = false;
        a["message"] =
            "No RyzenAdj zip found in Downloads/Desktop. Click 'Get RyzenAdj', download ryzenadj-winXX.zip, then retry.";
    }
    return a;
}

void handleInstallRA(const core::Request& req, core::Response& res) {
    if (req.param("action") == "open") {
        (void)platform::openInDefaultHandler(kReleasesPage);
        core::writeJSON(res, core::OkMessage{"Opened the RyzenAdj releases page. Download ryzenadj-winXX.zip, then "
                                             "hit 'Auto-install from Downloads'.",
                                             true});
        return;
    }
    (void)ensureRyzenAdj();
    // The built-in copies go in first because the missing list is taken during this call. Deployed
    // afterwards, they would be on disk while the answer still reported them absent.
    InstallResult r = installRyzenAdjFromZip();
    // The folder is looked up again because the install may have changed which executable is found
    // first.
    core::writeJSON(res, installAnswer(r, ryzenAdjDir()));
}

}  // namespace cputune
