// The Linux backend's readers of /proc text (a process's name is set by whoever started it).
#include "fuzz.h"
#include "platform/posix/procfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    (void)platform::procfs::parseStatTotal(text);
    (void)platform::procfs::parseStatPerCpu(text);
    (void)platform::procfs::parseMeminfo(text);
    (void)platform::procfs::parseProcStat(text);
    return 0;
}
