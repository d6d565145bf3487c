// The display endpoints. Their answers are assembled as maps, so the records below list their keys
// in ascending order.
#include "advice/advice.h"
#include "display/display.h"

namespace display {
namespace {

// Connects three endpoints to the display functions and shapes their JSON. Each handler fills one
// of these plain structs, and the Record specialisations name the keys and their order. The
// specialisations must stand between the structs and the handlers, because a template has to be
// specialised before its first use; that is why the display namespace is closed and reopened.
// Handlers that change the mode read it again afterwards, so an answer shows the state the display
// is really in, whether or not the change was accepted.
struct DisplayAnswer {
    bool AMD = false;
    std::string Aspect;
    resMode Current;
    std::optional<std::vector<resMode>> Modes;
    resMode Native;
    bool NativeUltrawide = false;
    bool Nvidia = false;
    bool Ultrawide = false;
};

// The zero defaults have a meaning for fields not supplied: setResolution refuses a width or
// height of 0, but takes a rate of 0 as "keep the current one".
struct SetResBody {
    std::int64_t W = 0, H = 0, Hz = 0;
};

struct SetResAnswer {
    resMode Current;
    std::string Message;
    bool Ok = false;
};

// A rate left at 0 is refused by setRefresh and changes nothing.
struct RefreshBody {
    std::int64_t Hz = 0;
};

struct RefreshAnswer {
    std::int64_t Current = 0;
    // No value, rather than an empty list, stands for "no rates found"; rates() makes that choice.
    std::optional<std::vector<std::int64_t>> List;
    std::int64_t Max = 0;
};

// The same after a POST, with the outcome's sentence.
struct RefreshSetAnswer {
    std::int64_t Current = 0;
    std::optional<std::vector<std::int64_t>> List;
    std::int64_t Max = 0;
    std::string Message;
};

}  // namespace
}  // namespace display

namespace json {
using namespace display;
// Keys follow the alphabet, not importance, so a new field belongs at its sorted place.
template <> struct Record<DisplayAnswer> {
    static constexpr auto fields = std::make_tuple(
        field("amd", &DisplayAnswer::AMD), field("aspect", &DisplayAnswer::Aspect),
        field("current", &DisplayAnswer::Current), field("modes", &DisplayAnswer::Modes),
        field("native", &DisplayAnswer::Native), field("nativeUltrawide", &DisplayAnswer::NativeUltrawide),
        field("nvidia", &DisplayAnswer::Nvidia), field("ultrawide", &DisplayAnswer::Ultrawide));
};
template <> struct Record<SetResBody> {
    static constexpr auto fields =
        std::make_tuple(field("w", &SetResBody::W), field("h", &SetResBody::H), field("hz", &SetResBody::Hz));
};
template <> struct Record<SetResAnswer> {
    static constexpr auto fields = std::make_tuple(field("current", &SetResAnswer::Current),
                                                   field("message", &SetResAnswer::Message),
                                                   field("ok", &SetResAnswer::Ok));
};
template <> struct Record<RefreshBody> {
    static constexpr auto fields = std::make_tuple(field("hz", &RefreshBody::Hz));
};
template <> struct Record<RefreshAnswer> {
    static constexpr auto fields = std::make_tuple(field("current", &RefreshAnswer::Current),
                                                   field("list", &RefreshAnswer::List),
                                                   field("max", &RefreshAnswer::Max));
};
// Here "message" sorts after "max", which is why it comes last.
template <> struct Record<RefreshSetAnswer> {
    static constexpr auto fields = std::make_tuple(
        field("current", &RefreshSetAnswer::Current), field("list", &RefreshSetAnswer::List),
        field("max", &RefreshSetAnswer::Max), field("message", &RefreshSetAnswer::Message));
};
}  // namespace json

namespace display {
namespace {

// Counts from exactly 2:1 upwards: 2560x1080 is 2.37 and qualifies, 1920x1080 is 1.78 and does
// not. The height test avoids dividing by zero for a mode that was never filled in.
bool ultrawide(const resMode& m) { return m.H > 0 && static_cast<double>(m.W) / static_cast<double>(m.H) >= 2; }

std::optional<std::vector<std::int64_t>> rates(const RefreshInfo& info) {
    if (info.List.empty()) return std::nullopt;
    return info.List;
}

}  // namespace

void registerDisplayRoutes(core::Router& r) {
    r.handle("/api/display", [](const core::Request&, core::Response& res) {
        ModeList list = displayModes();
        DisplayAnswer a;
        a.AMD = advice::isAMD();
        a.Aspect = aspectStr(list.Current.W, list.Current.H);
        a.Current = list.Current;
        if (!list.Modes.empty()) {
            // Takes the first entry as native, which relies on modeListFrom putting the widest and
            // then tallest size first. With no modes, Native stays 0x0 and is not reported as
            // ultrawide.
            a.Native = list.Modes.front();
            a.Modes = list.Modes;
        }
        a.NativeUltrawide = ultrawide(a.Native);
        a.Nvidia = advice::isNvidia();
        a.Ultrawide = ultrawide(a.Current);
        core::writeJSON(res, a);
    });
    r.handle("/api/setres", [](const core::Request& req, core::Response& res) {
        SetResBody body;
        core::readBody(req, body);
        Outcome o = setResolution(body.W, body.H, body.Hz);
        // The mode is read after the change, so a declined request returns the old mode beside the
        // reason. The values are matched by position and must follow the member order of
        // SetResAnswer.
        core::writeJSON(res, SetResAnswer{displayModes().Current, o.Message, o.Ok});
    });
    r.handle("/api/refresh", [](const core::Request& req, core::Response& res) {
        // Any method other than POST only reads, and its answer carries no message.
        if (req.method != "POST") {
            RefreshInfo info = refreshInfo();
            core::writeJSON(res, RefreshAnswer{info.Current, rates(info), info.Max});
            return;
        }
        RefreshBody body;
        core::readBody(req, body);
        Outcome o = setRefresh(body.Hz);
        // Must come after setRefresh; read earlier, it would report the previous rate as current.
        RefreshInfo info = refreshInfo();
        core::writeJSON(res, RefreshSetAnswer{info.Current, rates(info), info.Max, o.Message});
    });
}

}  // namespace display
