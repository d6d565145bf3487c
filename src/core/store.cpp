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

bool isStaleTempName(std::string_view name) {
    // "<file>.tmp<process id>-<number>", the form of the temporary files saves write.
    auto at = name.rfind(".tmp");
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view rest = name.substr(at + 4);
    auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
    return true;
}

int removeStaleTemps() {
    int removed = 0;
    std::string dir = storeDir();
    for (const auto& e : platform::listDir(dir).value_or(std::vector<platform::DirEntry>{}))
        if (e.kind == platform::EntryKind::File && isStaleTempName(e.name) &&
            platform::removeFile(platform::joinPath(dir, e.name)))
            ++removed;
    return removed;
}

std::optional<std::string> readStoreText(const std::string& file) { return platform::readFile(storePath(file)); }

}  // namespace core
