// Raw counters for the CPU and memory sampler. The three system calls are bound by name from
// kernel32 and ntdll on first use; the records are our own declarations of the published layouts.
#include <algorithm>
#include <bit>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION: times in 100 ns units, kernel time includes idle.
struct sppi {
    std::int64_t IdleTime;
    std::int64_t KernelTime;
    std::int64_t UserTime;
    std::int64_t DpcTime;
    std::int64_t InterruptTime;
    std::uint32_t InterruptCount;
    std::uint32_t Reserved;
};
// Five 8-byte times and two 4-byte fields make 5 * 8 + 2 * 4 = 48 bytes. processorTimes divides
// the returned byte count by this size, so a drift in the layout would miscount the records and
// misread every one after the first.
static_assert(sizeof(sppi) == 48);

// MEMORYSTATUSEX.
struct memoryStatusEx {
    // Has to hold the size of the record before the call; Windows rejects the request otherwise.
    std::uint32_t Length;
    std::uint32_t MemoryLoad;
    std::uint64_t TotalPhys;
    std::uint64_t AvailPhys;
    std::uint64_t TotalPageFile;
    std::uint64_t AvailPageFile;
    std::uint64_t TotalVirtual;
    std::uint64_t AvailVirtual;
    std::uint64_t AvailExtendedVirtual;
};
static_assert(sizeof(memoryStatusEx) == 64);

constexpr unsigned long kSystemProcessorPerformanceInformation = 8;

using GetSystemTimesFn = BOOL(WINAPI*)(FILETIME*, FILETIME*, FILETIME*);
using GlobalMemoryStatusExFn = BOOL(WINAPI*)(memoryStatusEx*);
using NtQuerySystemInformationFn = LONG(WINAPI*)(unsigned long, void*, unsigned long, unsigned long*);

// Joins the two 32-bit halves of a FILETIME. The high half is widened before the shift, since
// shifting a 32-bit value by 32 is undefined; high 1 and low 5 give 4294967301.
std::uint64_t ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

}  // namespace

std::optional<SystemTimes> systemTimes() {
    // Looked up once, on the first call; a null result is kept as well, so a failed lookup is not
    // retried.
    static auto getSystemTimes = win32::bindSystem<GetSystemTimesFn>(L"kernel32.dll", "GetSystemTimes");
    if (!getSystemTimes) return std::nullopt;
    FILETIME idle{}, kernel{}, user{};
    if (!getSystemTimes(&idle, &kernel, &user)) return std::nullopt;
    return SystemTimes{ticks(idle), ticks(kernel), ticks(user)};
}

std::optional<std::vector<ProcessorTimes>> processorTimes(int n) {
    static auto query = win32::bindSystem<NtQuerySystemInformationFn>(L"ntdll.dll", "NtQuerySystemInformation");
    if (!query || n <= 0) return std::nullopt;
    // One slot per expected processor; n was checked above, so the cast cannot turn a negative
    // count into a huge allocation.
    std::vector<sppi> recs(static_cast<std::size_t>(n));
    unsigned long returned = 0;
    LONG status = query(kSystemProcessorPerformanceInformation, recs.data(),
                        static_cast<unsigned long>(recs.size() * sizeof(sppi)), &returned);
    if (status != 0) return std::nullopt;
    // Only the records Windows says it filled; the telemetry code decides what a short or
    // empty answer means.
    std::size_t count = std::min<std::size_t>(returned / sizeof(sppi), recs.size());
    // With n = 8 the buffer is 384 bytes; if 192 come back, 192 / 48 = 4 records are copied. A
    // successful call that reports 0 bytes gives an empty vector, not nullopt.
    std::vector<ProcessorTimes> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back({recs[i].IdleTime, recs[i].KernelTime, recs[i].UserTime});
    return out;
}

std::optional<MemoryStatus> memoryStatus() {
    static auto globalMemoryStatusEx =
        win32::bindSystem<GlobalMemoryStatusExFn>(L"kernel32.dll", "GlobalMemoryStatusEx");
    if (!globalMemoryStatusEx) return std::nullopt;
    memoryStatusEx m{};
    m.Length = sizeof m;
    if (!globalMemoryStatusEx(&m)) return std::nullopt;
    return MemoryStatus{m.TotalPhys, m.AvailPhys};
}

// Counts the processors this process may run on, so an affinity mask of 0xF gives 4 even on a
// larger machine. Windows can report a zero mask for a process with threads in several processor
// groups; the count over all groups then serves, and after it the system info. The result is never
// below 1.
int logicalProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<std::uint64_t>(process));
    DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (active > 0) return static_cast<int>(active);
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors > 0 ? static_cast<int>(si.dwNumberOfProcessors) : 1;
}

}  // namespace platform
