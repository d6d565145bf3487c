// Stand-in for the captures folder until the captures reader lands.
#include "frames/frames.h"

namespace frames {

std::string capturesFolder() {
    std::string docs = platform::getEnv("XDG_DOCUMENTS_DIR");
    if (docs.empty()) {
        std::string home = platform::getEnv("HOME");
        if (home.empty()) home = platform::getEnv("USERPROFILE");
        if (home.empty()) return {};
        docs = platform::joinPath(home, "Documents");
    }
    std::string folder = platform::joinPath(platform::joinPath(docs, "TRAXELON"), "Captures");
    return platform::makeDirs(folder) ? folder : std::string();
}

}  // namespace frames
