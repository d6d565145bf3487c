// Controller effects through DSX, an outside application that drives a DualSense controller and
// takes JSON commands over local UDP: adaptive-trigger presets, a lightbar colour, a reset, and a
// background loop that colours the lightbar by GPU temperature. Datagrams are fire-and-forget:
// DSX never answers, so "sent" is all the program can know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core.h"

namespace controller {

struct TriggerPreset {
    std::string Name;
    std::int64_t Mode = 0;  // DSX's legacy trigger-mode number
    std::string Extra;      // the mode's further numbers, comma-separated
    std::string Message;
};
extern const std::vector<TriggerPreset> triggerPresets;

// The preset of that exact (lower-case) name; nullptr when there is none.
const TriggerPreset* findTriggerPreset(std::string_view name);

// Instructions as DSX reads them: {"parameters": [...], "type": kind}.
json::Value triggerUpdate(std::int64_t selector, std::int64_t mode, const std::string& extra);
json::Value rgbUpdate(std::int64_t r, std::int64_t g, std::int64_t b);
json::Value resetToUserSettings();
// The datagram text: {"instructions": list}, compact, keys in alphabetical order.
std::optional<std::string> encodeDatagram(const std::vector<json::Value>& instructions);

// Sends one datagram of instructions to host:port with a 500 ms write deadline; error text or empty.
std::string sendDSXTo(const std::string& host, int port, const std::vector<json::Value>& instructions);
// The same to DSX at 127.0.0.1:6969.
std::string sendDSX(const std::vector<json::Value>& instructions);
// Sends a trigger preset (both triggers in one datagram): (message, error); "unknown preset"
// without sending.
std::pair<std::string, std::string> dsxApplyPreset(const std::string& name);

struct Rgb {
    std::int64_t R = 0, G = 0, B = 0;
    bool operator==(const Rgb&) const = default;
};
// The lightbar colour for a GPU temperature: green when cool to red when hot; light blue without
// a reading (t <= 0).
Rgb lightbarColour(std::int64_t tempC);
// Starts (on) or stops the lightbar loop; the message for the user. At most one loop runs.
std::string dsxSyncSet(bool on);

// Starts DSX from its install folders, else through Steam; the message for the user.
std::string openDSX();

// /api/dsx.
void registerControllerRoutes(core::Router& r);

}  // namespace controller
