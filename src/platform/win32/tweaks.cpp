// System tweaks on Windows: the timer resolution, the mouse values, the Toolhelp process snapshot,
// the working-set trim and the power status. Every entry point is bound by name from its system
// library on first use; the records are our own declarations of the published layouts.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// PROCESSENTRY32W.
struct processEntry32 {
    std::uint32_t dwSize;
    std::uint32_t cntUsage;
    std::uint32_t th32ProcessID;
    // Pointer-sized, so in a 64-bit build 4 bytes of padding precede it at offset 12. The name
    // then starts at offset 44 and ends at 564, and tail padding brings the record to the asserted
    // 568.
    std::uintptr_t th32DefaultHeapID;
    std::uint32_t th32ModuleID;
    std::uint32_t cntThreads;
    std::uint32_t th32ParentProcessID;
    std::int32_t pcPriClassBase;
    std::uint32_t dwFlags;
    wchar_t szExeFile[260];
};
static_assert(sizeof(processEntry32) == 568);

// SYSTEM_POWER_STATUS.
struct systemPowerStatus {
    std::uint8_t ACLineStatus;
    std::uint8_t BatteryFlag;
    std::uint8_t BatteryLifePercent;
    std::uint8_t SystemStatusFlag;
    std::uint32_t BatteryLifeTime;
    std::uint32_t BatteryFullLifeTime;
};
static_assert(sizeof(systemPowerStatus) == 12);

constexpr unsigned kSpiGetMouse = 3;
constexpr unsigned kSpiSetMouse = 4;
constexpr unsigned kSpifSendChange = 2;
constexpr std::uint32_t kSnapProcess = 2;
// PROCESS_QUERY_INFORMATION (0x400) and PROCESS_SET_QUOTA (0x100) combined, the rights
// EmptyWorkingSet needs on its handle.
constexpr std::uint32_t kQueryInformationAndSetQuota = 0x500;

using TimePeriodFn = unsigned(WINAPI*)(unsigned);
using SystemParametersInfoWFn = BOOL(WINAPI*)(unsigned, unsigned, void*, unsigned);
using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(std::uint32_t, std::uint32_t);
using Process32Fn = BOOL(WINAPI*)(HANDLE, processEntry32*);
using OpenProcessFn = HANDLE(WINAPI*)(std::uint32_t, BOOL, std::uint32_t);
using EmptyWorkingSetFn = BOOL(WINAPI*)(HANDLE);
using GetSystemPowerStatusFn = BOOL(WINAPI*)(systemPowerStatus*);

// Shared by the begin and end calls. The pointer is not static here because the name differs
// between callers; a static would keep the first one bound and serve it for both.
bool timePeriod(const char* name, unsigned ms) {
    auto fn = win32::bindSystem<TimePeriodFn>(L"winmm.dll", name);
    return fn && fn(ms) == 0;  // TIMERR_NOERROR
}

// A missing entry point returns FALSE, so callers see it as an ordinary failed call.
BOOL systemParametersInfo(unsigned action, unsigned param, void* data, unsigned flags) {
    static auto fn = win32::bindSystem<SystemParametersInfoWFn>(L"user32.dll", "SystemParametersInfoW");
    return fn ? fn(action, param, data, flags) : FALSE;
}

}  // namespace

// Each successful begin needs a timerEndPeriod with the same value, or the requested resolution
// stays in force until the process ends.
bool timerBeginPeriod(unsigned ms) { return timePeriod("timeBeginPeriod", ms); }
bool timerEndPeriod(unsigned ms) { return timePeriod("timeEndPeriod", ms); }

bool getMouseParams(MouseParams& out) {
    // The system reads and writes these three integers in this order: both thresholds, then
    // acceleration. out is assigned only after success, so a failed call leaves the caller's
    // values as they were.
    std::int32_t v[3] = {out.threshold1, out.threshold2, out.acceleration};
    if (!systemParametersInfo(kSpiGetMouse, 0, v, 0)) return false;
    out = {v[0], v[1], v[2]};
    return true;
}

bool setMouseParams(const MouseParams& m) {
    std::int32_t v[3] = {m.threshold1, m.threshold2, m.acceleration};
    // The flag broadcasts the change to running windows. Without the flag that updates the user
    // profile, the values last for the session only.
    return systemParametersInfo(kSpiSetMouse, 0, v, kSpifSendChange) != FALSE;
}

std::optional<std::vector<ProcessEntry>> processSnapshot() {
    static auto create =
        win32::bindSystem<CreateToolhelp32SnapshotFn>(L"kernel32.dll", "CreateToolhelp32Snapshot");
    static auto first = win32::bindSystem<Process32Fn>(L"kernel32.dll", "Process32FirstW");
    static auto next = win32::bindSystem<Process32Fn>(L"kernel32.dll", "Process32NextW");
    if (!create || !first || !next) return std::nullopt;
    win32::Handle snap(create(kSnapProcess, 0));
    if (!snap) return std::nullopt;
    std::vector<ProcessEntry> out;
    processEntry32 e{};
    // Process32FirstW fails unless the size is filled in beforehand.
    e.dwSize = sizeof e;
    // One record is reused for every process, so its fields are copied out before the next call
    // overwrites them. The loop ends at the first FALSE, whether the list is exhausted or a call
    // failed; if the very first call fails, the result is an empty list, not nullopt.
    for (BOOL ok = first(snap.h, &e); ok; ok = next(snap.h, &e)) {
        // narrow receives the array as a zero-terminated string; this bounds the search for its
        // end to the 260 characters.
        e.szExeFile[259] = L'\0';
        out.push_back({e.th32ProcessID, e.th32ParentProcessID, win32::narrow(e.szExeFile)});
        e.dwSize = sizeof e;
    }
    return out;
}

bool emptyWorkingSet(std::uint32_t pid) {
    static auto open = win32::bindSystem<OpenProcessFn>(L"kernel32.dll", "OpenProcess");
    static auto empty = win32::bindSystem<EmptyWorkingSetFn>(L"psapi.dll", "EmptyWorkingSet");
    if (!open || !empty) return false;
    // Fails for a process that has exited or that the caller may not open with these rights; both
    // end as false.
    win32::Handle process(open(kQueryInformationAndSetQuota, FALSE, pid));
    if (!process) return false;
    return empty(process.h) != FALSE;
}

std::optional<PowerStatus> powerStatus() {
    static auto get = win32::bindSystem<GetSystemPowerStatusFn>(L"kernel32.dll", "GetSystemPowerStatus");
    systemPowerStatus s{};
    if (!get || !get(&s)) return std::nullopt;
    // The bytes are passed on unconverted, so the 255 that Windows uses for an unknown status or
    // percentage reaches the caller and must not be taken for a charge level.
    return PowerStatus{s.ACLineStatus, s.BatteryFlag, s.BatteryLifePercent};
}

}  // namespace platform
