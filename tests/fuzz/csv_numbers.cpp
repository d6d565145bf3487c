// Comma-separated numbers from the counter scripts: the last-line reader, the lenient number
// parsers, and the extra figures built from them, which always encode.
#include "fuzz.h"
#include "telemetry/telemetry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    if (auto fields = core::lastCsvFields(text, 1)) {
        for (const auto& f : *fields) {
            (void)core::atoi(f);
            (void)core::atof(f);
        }
    }
    std::int64_t clock = telemetry::parseMaxClock(text);
    if (auto e = telemetry::parseExtraCounters(text, clock)) FUZZ_CHECK(json::encode(*e).has_value());
    if (auto e = telemetry::parseExtraCounters(text, 3600)) FUZZ_CHECK(json::encode(*e).has_value());
    return 0;
}
