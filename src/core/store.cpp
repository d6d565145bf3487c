#include "core/core.h"
#include "platform/platform.h"

namespace core {

std::string storeDir() {
    std::string base = platform::getEnv("APPDATA");
    if (base.empty()) base = ".";
    std::string dir = platform::joinPath(base, "GlintMeter");
    platform::makeDirs(dir);  // a failure shows up as a failed read or write later
    return dir;
}

std::string storePath(const std::string& file) { return platform::joinPath(storeDir(), file); }

std::string writeStoreText(const std::string& path, const std::string& text) {
    // Through a temporary file and a rename, so a crash mid-write never leaves half a store.
    return platform::writeFileReplace(path, text);
}

std::optional<std::string> readStoreText(const std::string& file) { return platform::readFile(storePath(file)); }

}  // namespace core
