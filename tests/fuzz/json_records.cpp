// Request bodies and store files: the lenient decoder into each record a route or a store reads
// (the first byte picks the record), and the property every store relies on: what was decoded
// encodes, and that encoding decodes back to the same value.
#include <string>
#include <vector>

#include "advice/advice.h"
#include "boost/boost.h"
#include "core/core.h"
#include "display/display.h"
#include "fuzz.h"
#include "profiles/profiles.h"

namespace {

template <class T>
void roundTrip(std::string_view text) {
    T rec{};
    (void)json::decode(text, rec);
    auto once = json::encode(rec);
    FUZZ_CHECK(once.has_value());
    T again{};
    FUZZ_CHECK(json::decode(*once, again).empty());
    FUZZ_CHECK(json::encode(again) == once);
    auto indented = json::encodeIndented(rec);  // the settings-file form
    FUZZ_CHECK(indented.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text = asText(data + 1, size - 1);
    switch (data[0] % 9) {
        case 0: roundTrip<std::optional<std::vector<profiles::Profile>>>(text); break;  // profiles.json
        case 1: roundTrip<profiles::Profile>(text); break;                             // POST /api/profiles
        case 2: roundTrip<boostengine::BoostPrefs>(text); break;                       // boostprefs.json, POST
        case 3: roundTrip<std::vector<boostengine::SetupProfile>>(text); break;        // setups.json
        case 4: roundTrip<boostengine::SetupProfile>(text); break;                     // POST /api/setups
        case 5: roundTrip<advice::gfxReq>(text); break;                                // gfxconfig.json, POST
        case 6: roundTrip<display::resMode>(text); break;    // the w/h/hz bodies of /api/setres and /api/refresh
        case 7: roundTrip<core::OkMessage>(text); break;     // the one-flag and one-name bodies (on, id, name, target)
        case 8: {
            // PowerShell's JSON answers pass through the writer as values.
            json::Value v;
            if (json::parse(text, v).empty()) {
                auto once = json::encode(v);
                FUZZ_CHECK(once.has_value());
                json::Value back;
                FUZZ_CHECK(json::parse(*once, back).empty());
            }
            break;
        }
    }
    return 0;
}
