// Performance counters through PDH and raw registry values. pdh.dll is bound by name on first use:
// an import would keep the program from starting where it is missing, and a missing entry point
// only makes the counters it serves unreadable. Only the raw values are fetched here; what they
// mean is decided by the telemetry code.
#include <pdh.h>
#include <pdhmsg.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

using PdhOpenQueryWFn = PDH_STATUS(WINAPI*)(LPCWSTR, DWORD_PTR, PDH_HQUERY*);
using PdhAddEnglishCounterWFn = PDH_STATUS(WINAPI*)(PDH_HQUERY, LPCWSTR, DWORD_PTR, PDH_HCOUNTER*);
using PdhCollectQueryDataFn = PDH_STATUS(WINAPI*)(PDH_HQUERY);
using PdhCloseQueryFn = PDH_STATUS(WINAPI*)(PDH_HQUERY);
using PdhGetFormattedCounterValueFn = PDH_STATUS(WINAPI*)(PDH_HCOUNTER, DWORD, LPDWORD, PDH_FMT_COUNTERVALUE*);
using PdhGetFormattedCounterArrayWFn = PDH_STATUS(WINAPI*)(PDH_HCOUNTER, DWORD, LPDWORD, LPDWORD,
                                                           PDH_FMT_COUNTERVALUE_ITEM_W*);

// Doubles, unscaled and uncapped: what PowerShell's CookedValue holds (a processor performance
// percentage may pass 100; bytes per second are whole bytes).
constexpr DWORD kFormat = PDH_FMT_DOUBLE | PDH_FMT_NOSCALE | PDH_FMT_NOCAP100;

// A PDH call can succeed while the value it returns is unusable, so the status inside each value
// is tested as well as the return code.
bool validStatus(DWORD s) { return s == PDH_CSTATUS_VALID_DATA || s == PDH_CSTATUS_NEW_DATA; }

// A null member means that entry point could not be bound; callers test the one they need before
// calling it.
struct Pdh {
    PdhOpenQueryWFn open = nullptr;
    PdhAddEnglishCounterWFn addEnglish = nullptr;
    PdhCollectQueryDataFn collect = nullptr;
    PdhCloseQueryFn close = nullptr;
    PdhGetFormattedCounterValueFn value = nullptr;
    PdhGetFormattedCounterArrayWFn array = nullptr;
};

// Binding runs once, on the first call, and the result is kept for the life of the process, so a
// failed binding is not tried again. Without open no query can exist, so the other names are then
// not looked up.
const Pdh& pdh() {
    static const Pdh p = [] {
        Pdh f;
        f.open = win32::bindSystem<PdhOpenQueryWFn>(L"pdh.dll", "PdhOpenQueryW");
        if (!f.open) return f;
        f.addEnglish = win32::bindSystem<PdhAddEnglishCounterWFn>(L"pdh.dll", "PdhAddEnglishCounterW");
        f.collect = win32::bindSystem<PdhCollectQueryDataFn>(L"pdh.dll", "PdhCollectQueryData");
        f.close = win32::bindSystem<PdhCloseQueryFn>(L"pdh.dll", "PdhCloseQuery");
        f.value = win32::bindSystem<PdhGetFormattedCounterValueFn>(L"pdh.dll", "PdhGetFormattedCounterValue");
        f.array = win32::bindSystem<PdhGetFormattedCounterArrayWFn>(L"pdh.dll", "PdhGetFormattedCounterArrayW");
        return f;
    }();
    return p;
}

struct Counter {
    PDH_HCOUNTER handle = nullptr;  // null: the counter was not added, and no call ever names it
    bool allInstances = false;
};

// Owns one PDH query and its counters. collect takes a sample and values formats what was sampled,
// so collect has to come first; rate counters need two samples before PDH can give a value.
struct PdhQuery final : CounterQuery {
    PDH_HQUERY query = nullptr;
    // Index i belongs to paths[i] of openCounterQuery, including paths that could not be added.
    std::vector<Counter> counters;
    bool anyAdded = false;

    ~PdhQuery() override {
        // Closing the query also releases the counters added to it, so their handles need no call
        // of their own.
        if (query && pdh().close) pdh().close(query);
    }

    bool collect() override {
        // With nothing added there is nothing to ask for.
        if (!anyAdded || !pdh().collect) return false;
        return pdh().collect(query) == ERROR_SUCCESS;
    }

    std::optional<std::vector<double>> values(std::size_t i) override {
        // nullopt means the counter could not be read, while an empty list from a "(*)" path means
        // no instance had a valid value.
        if (i >= counters.size() || !counters[i].handle) return std::nullopt;
        const Counter& c = counters[i];
        if (!c.allInstances) {
            if (!pdh().value) return std::nullopt;
            PDH_FMT_COUNTERVALUE v{};
            DWORD type = 0;
            if (pdh().value(c.handle, kFormat, &type, &v) != ERROR_SUCCESS || !validStatus(v.CStatus))
                return std::nullopt;
            return std::vector<double>{v.doubleValue};
        }
        if (!pdh().array) return std::nullopt;
        // The instance list can grow between the size question and the read (an adapter
        // appears); ask again a few times.
        std::vector<unsigned char> buf;
        // The first round passes no buffer and only learns the size, which leaves three rounds for
        // reading. If the list outgrows the buffer every time, the result is nullopt.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD size = static_cast<DWORD>(buf.size()), count = 0;
            auto* items = buf.empty() ? nullptr : reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buf.data());
            PDH_STATUS s = pdh().array(c.handle, kFormat, &size, &count, items);
            if (s == static_cast<PDH_STATUS>(PDH_MORE_DATA)) {
                // The size is in bytes and covers the instance names, which PDH stores in the same
                // block. One spare item is added to absorb a little growth before the next round.
                buf.assign(static_cast<std::size_t>(size) + sizeof(PDH_FMT_COUNTERVALUE_ITEM_W), 0);
                continue;
            }
            if (s != ERROR_SUCCESS) return std::nullopt;
            std::vector<double> out;
            // Instances with an invalid status are dropped, so a position in the result does not
            // identify an instance: valid, invalid, valid gives two values.
            for (DWORD k = 0; k < count && items; ++k)
                if (validStatus(items[k].FmtValue.CStatus)) out.push_back(items[k].FmtValue.doubleValue);
            return out;
        }
        return std::nullopt;
    }
};

using RegOpenKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, HKEY*);
using RegEnumKeyExWFn = LONG(WINAPI*)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, FILETIME*);
using RegQueryValueExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using RegCloseKeyFn = LONG(WINAPI*)(HKEY);

}  // namespace

// Returns null when PDH cannot be bound or the query cannot be opened. A path that cannot be added
// does not fail the call: with three paths and the second rejected, values(1) gives nullopt and
// values(2) still reads the third.
std::unique_ptr<CounterQuery> openCounterQuery(const std::vector<std::string>& paths) {
    const Pdh& f = pdh();
    if (!f.open) return nullptr;
    auto q = std::make_unique<PdhQuery>();
    if (f.open(nullptr, 0, &q->query) != ERROR_SUCCESS || !q->query) {
        q->query = nullptr;
        return nullptr;
    }
    for (const auto& path : paths) {
        Counter c;
        // "\Processor(*)\% Processor Time" is read as a list, "\Processor(_Total)\% Processor
        // Time" as a single number.
        c.allInstances = path.find("(*)") != std::string::npos;
        auto wide = win32::widenName(path);
        // A missing entry point or a path that cannot be widened skips the call and leaves the
        // handle null from its initializer.
        if (f.addEnglish && wide && f.addEnglish(q->query, wide->c_str(), 0, &c.handle) != ERROR_SUCCESS)
            c.handle = nullptr;
        q->anyAdded = q->anyAdded || c.handle;
        q->counters.push_back(c);
    }
    return q;
}

// Reads the value called name from the direct subkeys of key under HKEY_LOCAL_MACHINE. Subkeys
// that cannot be opened or lack the value are left out, so an empty result does not tell a failure
// from an absence.
std::vector<RegistryValue> machineSubkeyValues(const std::string& key, const std::string& name) {
    static auto openKey = win32::bindSystem<RegOpenKeyExWFn>(L"advapi32.dll", "RegOpenKeyExW");
    static auto enumKey = win32::bindSystem<RegEnumKeyExWFn>(L"advapi32.dll", "RegEnumKeyExW");
    static auto queryValue = win32::bindSystem<RegQueryValueExWFn>(L"advapi32.dll", "RegQueryValueExW");
    static auto closeKey = win32::bindSystem<RegCloseKeyFn>(L"advapi32.dll", "RegCloseKey");
    std::vector<RegistryValue> out;
    auto wideKey = win32::widenName(key);
    auto wideName = win32::widenName(name);
    if (!openKey || !enumKey || !queryValue || !closeKey || !wideKey || !wideName) return out;
    HKEY parent = nullptr;
    if (openKey(HKEY_LOCAL_MACHINE, wideKey->c_str(), 0, KEY_READ, &parent) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        wchar_t sub[256];  // the longest key name the registry allows, with its terminator
        // The call replaces this capacity with the length of the name, so it is set again for each
        // index.
        DWORD len = 256;
        LONG r = enumKey(parent, i, sub, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_MORE_DATA) continue;
        if (r != ERROR_SUCCESS) break;
        HKEY child = nullptr;
        if (openKey(parent, sub, 0, KEY_QUERY_VALUE, &child) != ERROR_SUCCESS) continue;  // "Properties" is locked
        DWORD type = 0, size = 0;
        // The first call gives the size, the second the bytes. If a non-empty value grows in
        // between, the second call fails and the subkey is left out.
        if (queryValue(child, wideName->c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            RegistryValue v;
            v.type = type;
            v.data.resize(size);
            if (queryValue(child, wideName->c_str(), nullptr, &type, v.data.empty() ? nullptr : v.data.data(),
                           &size) == ERROR_SUCCESS) {
                v.type = type;
                // A value that shrank from 8 to 4 bytes is cut to 4. The min matters for a value
                // first seen empty: with a null buffer the second call can report a size without
                // copying anything.
                v.data.resize(std::min<std::size_t>(size, v.data.size()));
                out.push_back(std::move(v));
            }
        }
        closeKey(child);
    }
    closeKey(parent);
    return out;
}

}  // namespace platform
