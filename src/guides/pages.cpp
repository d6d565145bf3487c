// Every web address this program opens or shows, in one table, and the query escaping for the
// one address that carries user text (the game wiki search).
#include <array>
#include <utility>

#include "guides/guides.h"

namespace guides {

namespace {

// Most entries are full addresses to open; "specialk-domain" and the "-short" ones have no scheme
// and are meant to be read inside a text. "pcgwsearch" ends in "search=" so that an escaped name
// can be appended directly. The count must match the rows: too small does not compile, and too
// large leaves a blank entry that an empty name would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> pages = {{
    // Makers' download pages of the catalogue's tools.
    {"xtu", "https://www.intel.com/content/www/us/en/download/17881/intel-extreme-tuning-utility-intel-xtu.html"},
    {"uxtu", "https://github.com/JamesCJ60/Universal-x86-Tuning-Utility/releases/latest"},
    {"synapse", "https://www.razer.com/synapse-3"},
    {"specialk", "https://www.special-k.info/"},
    {"specialk-domain", "special-k.info"},
    {"fancontrol", "https://getfancontrol.com/"},
    {"ryzenmaster", "https://www.amd.com/en/products/software/ryzen-master.html"},
    {"afterburner", "https://www.msi.com/Landing/afterburner/graphics-cards"},
    {"armourycrate", "https://www.asus.com/supportonly/armoury%20crate/helpdesk_download/"},
    {"throttlestop", "https://www.techpowerup.com/download/techpowerup-throttlestop/"},
    // Drivers.
    {"ddu", "https://www.guru3d.com/download/display-driver-uninstaller-download/"},
    {"inteldsa", "https://www.intel.com/content/www/us/en/support/detect.html"},
    {"nvdrivers", "https://www.nvidia.com/en-us/drivers/"},
    {"nvdrivers-short", "nvidia.com/drivers"},
    {"amddrivers", "https://www.amd.com/en/support/download/drivers.html"},
    {"amddrivers-short", "amd.com/support"},
    {"dlssswapper", "https://github.com/beeradmoore/dlss-swapper"},
    // Ultrawide and mods.
    {"pcgw", "https://www.pcgamingwiki.com/wiki/Glossary:Ultra-widescreen"},
    {"pcgwsearch", "https://www.pcgamingwiki.com/w/index.php?search="},
    {"wsgf", "https://www.wsgf.org/"},
    {"flawless", "https://www.flawlesswidescreen.org/"},
    {"loot", "https://loot.github.io/"},
    {"nexus", "https://www.nexusmods.com/"},
    {"vortexsite", "https://www.nexusmods.com/about/vortex/"},
}};

}  // namespace

// Names are matched exactly, case included. An unknown name gives an empty string, not an error,
// so a misspelt name shows up only when it is used.
std::string pageAddress(std::string_view name) {
    for (const auto& [n, url] : pages)
        if (n == name) return std::string(url);
    return {};
}

// Escapes for the query part of an address, where a plus sign stands for a space: "Baldur's Gate
// 3" becomes "Baldur%27s+Gate+3". It works byte by byte, so a UTF-8 "é" becomes "%C3%A9".
std::string queryEscape(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: with a signed char, bytes above 127 would be negative and index
    // the hex table out of range.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace guides
