// AMD CPU tuning: deploying the RyzenAdj engine (four files side by side in one folder) from the
// copies carried inside the program or from a release zip the user downloaded, and applying the
// four power-limit presets with it. Nothing is held in memory: every call looks at the disk afresh.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core.h"

namespace cputune {

// ---- zip archives ------------------------------------------------------------------------------

struct ZipEntry {
    std::string Name;  // as stored, with its folders
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;  // 0 stored, 8 deflated
    std::uint32_t Crc = 0;
    std::uint64_t CompressedSize = 0;
    std::uint64_t Size = 0;
    std::uint64_t LocalOffset = 0;
};

// A zip archive held in memory with its central directory read.
struct ZipArchive {
    std::string Bytes;
    std::vector<ZipEntry> Entries;
};

// An entry never inflates past this, whatever its header claims (a zip bomb stops here).
constexpr std::size_t maxEntryBytes = 64u << 20;
// Archives larger than this are not read at all; a RyzenAdj release is about a megabyte.
constexpr std::uint64_t maxZipBytes = 256ull << 20;

// Reads the central directory; no value (and err set) when the bytes are not a zip we can read.
std::optional<ZipArchive> openZip(std::string bytes, std::string& err);
// The contents of one entry, checked against its size and CRC; no value (and err set) on failure.
std::optional<std::string> readZipEntry(const ZipArchive& zip, const ZipEntry& entry, std::string& err,
                                        std::size_t maxSize = maxEntryBytes);
// The part of an entry name after its last slash or backslash.
std::string baseName(std::string_view name);

// ---- engine deployment -------------------------------------------------------------------------

// The four engine files, lower case; membership is tested on lower-cased base names.
extern const std::vector<std::string> engineFiles;
// The files that must sit beside the executable, in report order.
extern const std::vector<std::string> companionFiles;

// Lower-case file name → the SHA-256 digests (hex) of the known-good releases of that file.
using DigestTable = std::map<std::string, std::vector<std::string>>;
// The official RyzenAdj release files this program accepts from a downloaded zip.
extern const DigestTable expectedDigests;

// Whether a lower-cased name is one of the four engine files.
bool isEngineFile(std::string_view name);
// LOCALAPPDATA/TRAXELON/ryzenadj (relative to the working folder without LOCALAPPDATA).
std::string defaultEngineDir();
// Full path of ryzenadj.exe, or empty when none is found.
std::string findRyzenAdj();
// The folder of the executable findRyzenAdj finds, else the default engine folder.
std::string ryzenAdjDir();
// The companion files absent from a folder, in list order.
std::vector<std::string> missingIn(const std::string& dir);
// The companion files absent from the engine folder.
std::vector<std::string> ryzenAdjMissing();
// Lower-case hex SHA-256 of a file's contents; empty when it cannot be read.
std::string sumFile(const std::string& path);
// Lower-case hex of bytes.
std::string hexText(const std::vector<std::uint8_t>& bytes);
// Whether digest (hex, any case) is one the table accepts for the lower-cased name.
bool digestAccepted(const DigestTable& table, const std::string& lowerName, const std::string& digest);

// Writes the engine files among `files` (name, contents) into dir unless a file of that name is
// already there; the names written.
std::vector<std::string> deployFiles(const std::string& dir,
                                     const std::vector<std::pair<std::string, std::string_view>>& files);
// On AMD processors, deploys the engine files carried inside the program; the names written.
std::vector<std::string> ensureRyzenAdj();

// Whether a folder entry is a zip to install from ("ryzenadj" in a name ending ".zip").
bool qualifiesAsZip(const std::string& name, bool isDir);
// What unpacking zips placed, and the last error met (empty when none).
struct ZipInstall {
    std::vector<std::string> Placed;  // byte order, each once
    std::string Err;
};
// Unpacks the engine files of every qualifying zip at the top of searchDirs into dir; a file
// replaces the installed one only once its digest is accepted by the table.
ZipInstall installFromZips(const std::string& dir, const std::vector<std::string>& searchDirs,
                           const DigestTable& digests);

struct InstallResult {
    std::vector<std::string> Placed;
    std::vector<std::string> Missing;
    bool Exe = false;
    std::string Dir;
    std::optional<std::string> Err;  // only when an error occurred
};
// Installs from the zips in the user's Downloads, Desktop and profile folder.
InstallResult installRyzenAdjFromZip();
// The install answer: the result's keys plus ok and the verdict message; dir names the engine
// folder as it is after the install.
json::Value installAnswer(const InstallResult& r, const std::string& dir);

// ---- tuning presets ----------------------------------------------------------------------------

struct CpuPreset {
    std::string Name;
    std::int64_t StapmMW = 0, FastMW = 0, SlowMW = 0, TctlC = 0;
};
extern const std::vector<CpuPreset> cpuPresets;

// The preset of that exact (lower-case) name; nullptr when there is none.
const CpuPreset* findPreset(std::string_view name);
// "Eco — 12W sustained / 15W boost, 85°C cap".
std::string presetSummary(const CpuPreset& p);
// The four RyzenAdj arguments of a preset.
std::vector<std::string> presetArgs(const CpuPreset& p);
// The failure detail of a RyzenAdj run: output words joined by single spaces (the runner's error
// when there are none), cut to 240 bytes.
std::string failureDetail(const core::RunResult& r);

// Applies a preset: (summary, error); errors "ryzenadj-missing", "unknown preset",
// "ryzenadj-failed: " + detail.
std::pair<std::string, std::string> applyCPUTune(const std::string& name);
// Whether Windows Memory Integrity (Core Isolation) is on, from the registry.
bool memoryIntegrityOn();

// Whether a RyzenAdj failure detail is the access-violation crash of a driver that did not load.
bool isCrash(std::string_view detail);
// The crash advice, depending on Memory Integrity.
std::string crashAdvice(bool memInt, const std::string& dir);
// The hint after "RyzenAdj said: " + detail.
std::string failureHint(bool admin, const std::vector<std::string>& missing);

// /api/installra: "open" shows the releases page, anything else installs.
void handleInstallRA(const core::Request& req, core::Response& res);
// /api/cputune: the engine's status, or a preset applied with advice on failure.
void handleCpuTune(const core::Request& req, core::Response& res);
// /api/installra and /api/cputune, in that order.
void registerCpuTuneRoutes(core::Router& r);

}  // namespace cputune
