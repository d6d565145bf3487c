// What the boost scripts print: the closer's report, the service statuses, the running-apps list.
#include "boost/boost.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    auto report = boostengine::parseClosedReport(text);
    FUZZ_CHECK(report.Paths.size() <= report.Names.size());
    (void)boostengine::parseServiceStatuses(text);
    (void)boostengine::runningAppsBody(text);
    return 0;
}
