// The embedded dashboard window, and how the installed web view runtime it hosts is found: which
// folder holds it, whether it is recent enough and where its client library lies. The finding is
// pure decisions over what the system reports, compiled into both backends so it is tested on any
// machine; the Windows backend supplies the registry, the environment and the file checks.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A top-level window of the program's own that hosts the installed web view runtime on a page.
struct WebviewWindow {
    std::string url;
    std::string title;
    int width = 0, height = 0;  // outer size at 96 DPI; scaled to the system's DPI
    std::string dataFolder;     // the runtime's user-data folder (profile, cache)
    std::chrono::milliseconds startLimit{};  // for the runtime to bring up the web view
};
// Shows the window and runs its message loop on the calling thread; true once it was closed.
// False, with nothing shown and no quit message left behind, when no runtime is found or it
// cannot bring up the web view within startLimit (always on Linux).
bool runWebviewWindow(const WebviewWindow& window);

}  // namespace platform

namespace platform::webview {

// A four-part runtime version ("120.0.2210.91"), compared part by part as numbers.
struct Version {
    std::array<std::uint32_t, 4> parts{};
    auto operator<=>(const Version&) const = default;
};
// Four dot-separated decimal numbers, each fitting 32 bits; no value for anything else.
std::optional<Version> parseVersion(std::string_view text);
// The oldest runtime the window is built for: the first stable release.
inline constexpr Version minimumVersion{{86, 0, 616, 0}};

// A Windows path that names its drive ("C:\...") or server ("\\host\share\..."); anything else
// would be looked up relative to the working folder.
bool isAbsoluteWindowsPath(std::string_view path);
// The version named by a runtime folder's last path element; no value when it is not a version.
std::optional<Version> folderVersion(std::string_view folder);
// The runtime's client library inside its folder: <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
std::string clientLibraryPath(std::string_view folder);

// The runtime's release channels in the order they are tried: stable, beta, dev, canary.
const std::array<std::string_view, 4>& channelOrder();
// The per-channel key (32-bit registry view) whose "EBWebView" value names the runtime folder.
std::string clientStateKey(std::string_view channel);

enum class Hive { LocalMachine, CurrentUser };
// How the client library is told where the runtime came from.
enum class RuntimeType { Installed = 0, Redistributable = 1 };

// What the lookup needs from the system.
struct RuntimeSources {
    std::string folderOverride;  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, empty when unset
    // The "EBWebView" string value of a key; no value when the key or value is missing or the
    // value is not a string.
    std::function<std::optional<std::string>(Hive, const std::string& key)> readFolder;
    std::function<bool(const std::string& path)> fileExists;
};
struct Runtime {
    std::string library;  // full path of the client library
    RuntimeType type = RuntimeType::Installed;
    bool operator==(const Runtime&) const = default;
};
// The override folder when one is set (its library must exist); otherwise the first channel, for
// the machine before the user, whose folder is absolute, names a version at least minimumVersion
// and holds the library. No value when none does.
std::optional<Runtime> findRuntime(const RuntimeSources& sources);

}  // namespace platform::webview
