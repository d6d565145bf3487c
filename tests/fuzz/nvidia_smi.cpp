// nvidia-smi's query lines and the GPU counter script's answer; a reading always encodes.
#include "fuzz.h"
#include "telemetry/telemetry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    FUZZ_CHECK(json::encode(telemetry::parseGPULine(text)).has_value());
    FUZZ_CHECK(json::encode(telemetry::parseGPUCounters(text, "AMD Radeon RX 6600")).has_value());
    return 0;
}
