// The inventory script's three sections and what is decided from the names in them: the tier and
// RTX generation of each adapter, the driver checklist around nvidia-smi's version answer.
#include "advice/advice.h"
#include "fuzz.h"
#include "guides/guides.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    auto inv = advice::parseInventory(text);
    (void)advice::tierFor(inv.CPUName, 8);
    for (const auto& g : inv.GPUNames) {
        auto tier = advice::tierFor(g, 4);
        FUZZ_CHECK(tier == "entry" || tier == "mid" || tier == "high");
        (void)advice::nvGenOf(g);
    }
    (void)advice::reportUsable(text);
    (void)guides::driverUpdateFor({true, false, false}, std::string(text));
    return 0;
}
