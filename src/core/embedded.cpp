/*
 * Answers path lookups from an external table of path and content pairs by scanning it in order; a
 * listing keeps that table order.
 */
#include "core/core.h"

namespace core::embedded {
extern const std::pair<std::string_view, std::string_view> files[];
extern const int fileCount;
}  // namespace core::embedded

namespace core {

std::optional<std::string_view> embeddedFile(std::string_view path) {
    // The first match wins, and the view returned points at the table's text, not a copy.
    for (int i = 0; i < embedded::fileCount; ++i)
        if (embedded::files[i].first == path) return embedded::files[i].second;
    return std::nullopt;
}

std::vector<std::string> embeddedFiles(std::string_view prefix) {
    std::vector<std::string> out;
    for (int i = 0; i < embedded::fileCount; ++i)
        if (embedded::files[i].first.starts_with(prefix)) out.emplace_back(embedded::files[i].first);
    return out;
}

}  // namespace core
