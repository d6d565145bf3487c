/*
 * Finds the WebView2 client DLL to load and reports whether it comes from a supplied folder or an
 * installed runtime. findRuntime takes the folder override if there is one; otherwise it walks the
 * registry keys by channel and hive and reads the version from the last part of each folder name.
 * A candidate is returned only when its folder is absolute and the DLL exists there, and the
 * registry route also requires minimumVersion. Disk and registry are reached through
 * RuntimeSources, and nothing is remembered between calls.
 */
#include "platform/webview.h"

#include <charconv>

namespace platform::webview {

// Accepts exactly v.parts.size() decimal numbers separated by dots. An empty piece, as in "1..2"
// or after a trailing dot, a surplus piece, or a number too large for its part rejects the whole
// text.
std::optional<Version> parseVersion(std::string_view text) {
    Version v;
    std::size_t part = 0;
    for (;;) {
        std::size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (part == v.parts.size() || piece.empty()) return std::nullopt;
        for (char c : piece)
            if (c < '0' || c > '9') return std::nullopt;  // from_chars alone would take "+1" or " 1" apart
        auto [end, err] = std::from_chars(piece.data(), piece.data() + piece.size(), v.parts[part]);
        if (err != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        ++part;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (part != v.parts.size()) return std::nullopt;
    return v;
}

// "C:\x" and "\\server\x" pass; "C:x" and "\x" do not, since both depend on the current folder or
// drive.
bool isAbsoluteWindowsPath(std::string_view path) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && sep(path[2]))
        return true;
    return path.size() >= 3 && sep(path[0]) && sep(path[1]) && !sep(path[2]);
}

namespace {

std::string_view trimSeparators(std::string_view folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
    return folder;
}

}  // namespace

std::optional<Version> folderVersion(std::string_view folder) {
    folder = trimSeparators(folder);
    std::size_t cut = folder.find_last_of("\\/");
    return parseVersion(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
}

std::string clientLibraryPath(std::string_view folder) {
    return std::string(trimSeparators(folder)) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// The order is a preference: findRuntime stops at the first usable entry, so an older stable beats
// a newer beta.
const std::array<std::string_view, 4>& channelOrder() {
    static constexpr std::array<std::string_view, 4> channels = {
        "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
        "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
        "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
        "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
    };
    return channels;
}

std::string clientStateKey(std::string_view channel) {
    return "Software\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(channel);
}

std::optional<Runtime> findRuntime(const RuntimeSources& sources) {
    // Only a full path is loaded: a relative one would be searched for beside the program.
    auto library = [&](const std::string& folder) -> std::optional<std::string> {
        if (!isAbsoluteWindowsPath(folder)) return std::nullopt;
        std::string path = clientLibraryPath(folder);
        if (!sources.fileExists(path)) return std::nullopt;
        return path;
    };
    // An override is final: if its DLL is not found, no installed runtime is tried. Its version is
    // not checked.
    if (!sources.folderOverride.empty()) {
        auto path = library(sources.folderOverride);
        if (!path) return std::nullopt;
        return Runtime{*path, RuntimeType::Redistributable};
    }
    for (auto channel : channelOrder()) {
        for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
            auto folder = sources.readFolder(hive, clientStateKey(channel));
            if (!folder) continue;
            auto version = folderVersion(*folder);
            if (!version || *version < minimumVersion) continue;
            if (auto path = library(*folder)) return Runtime{*path, RuntimeType::Installed};
        }
    }
    return std::nullopt;
}

}  // namespace platform::webview
