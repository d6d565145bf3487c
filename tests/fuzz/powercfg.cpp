// powercfg's /list, /getactivescheme and -duplicatescheme answers.
#include "fuzz.h"
#include "tweaks/tweaks.h"

// Feeds the same bytes to all three parsers; a picked GUID must be empty or 36 characters, the
// others need only return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    auto picked = tweaks::pickHighPerfScheme(text);
    FUZZ_CHECK(picked.empty() || picked.size() == 36);
    (void)tweaks::parseActiveScheme(text);
    (void)tweaks::parseDuplicateScheme(text);
    return 0;
}
