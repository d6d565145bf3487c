// Display control: the primary display's current mode, the modes and refresh rates it offers, and
// changing them (stored for the user). No state is kept; every call reads the modes afresh. The
// filtering, de-duplication and ordering are pure functions over plain mode lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"

namespace display {

struct resMode {
    std::int64_t W = 0;
    std::int64_t H = 0;
    std::int64_t Hz = 0;
    bool operator==(const resMode&) const = default;
};

// An outcome for the user: one sentence and whether the change was made.
struct Outcome {
    std::string Message;
    bool Ok = false;
};

// The primary display's current mode; no value when it cannot be read.
std::optional<platform::DisplayMode> currentMode();
// Every mode the primary display offers, in the system's order (at most limit of them).
std::vector<platform::DisplayMode> enumModes(std::uint32_t limit);

// Refresh rates at the current resolution.
struct RefreshInfo {
    std::int64_t Current = 0;
    std::int64_t Max = 0;
    std::vector<std::int64_t> List;  // ascending; empty when none
};
// The rates of the modes at the current size and 24 bits or more, without 0/1 Hz or repeats.
RefreshInfo refreshFrom(const platform::DisplayMode& current, const std::vector<platform::DisplayMode>& modes);
RefreshInfo refreshInfo();
// Sets the refresh rate at the current resolution.
Outcome setRefresh(std::int64_t hz);

// The aspect label of a size ("16:9", "21:9", ... or the reduced ratio; empty for height 0).
std::string aspectStr(std::int64_t width, std::int64_t height);

// The current mode and the list of sizes.
struct ModeList {
    resMode Current;
    std::vector<resMode> Modes;
};
// One entry per size of 24 bits or more and at least 800 wide, at its highest rate; widest first,
// then tallest.
std::vector<resMode> modeListFrom(const std::vector<platform::DisplayMode>& modes);
ModeList displayModes();
// Sets the resolution (and the rate when hz is above 0).
Outcome setResolution(std::int64_t width, std::int64_t height, std::int64_t hz);

// /api/display /api/setres /api/refresh.
void registerDisplayRoutes(core::Router& r);

}  // namespace display

namespace json {
template <> struct Record<display::resMode> {
    static constexpr auto fields = std::make_tuple(field("w", &display::resMode::W), field("h", &display::resMode::H),
                                                   field("hz", &display::resMode::Hz));
};
}  // namespace json
