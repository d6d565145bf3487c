// The real-time trace session of the frame counter. advapi32's trace functions are bound by name
// on first use, like PDH's. One session at most: started on demand, its events handed one by one
// to the sink on a thread of its own, stopped with the session handle, the consumer closed and the
// thread joined. Sessions outlive the process that started them, so a failure after StartTraceW
// stops the session before giving up, and a start first stops any session of the same name that a
// killed run left behind.
#include <windows.h>
#include <evntcons.h>
#include <evntrace.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/trace.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

using StartTraceWFn = ULONG(WINAPI*)(TRACEHANDLE*, LPCWSTR, EVENT_TRACE_PROPERTIES*);
using ControlTraceWFn = ULONG(WINAPI*)(TRACEHANDLE, LPCWSTR, EVENT_TRACE_PROPERTIES*, ULONG);
using EnableTraceEx2Fn = ULONG(WINAPI*)(TRACEHANDLE, LPCGUID, ULONG, UCHAR, ULONGLONG, ULONGLONG, ULONG,
                                        ENABLE_TRACE_PARAMETERS*);
using OpenTraceWFn = TRACEHANDLE(WINAPI*)(EVENT_TRACE_LOGFILEW*);
using ProcessTraceFn = ULONG(WINAPI*)(TRACEHANDLE*, ULONG, LPFILETIME, LPFILETIME);
using CloseTraceFn = ULONG(WINAPI*)(TRACEHANDLE);

struct Etw {
    StartTraceWFn start = nullptr;
    ControlTraceWFn control = nullptr;
    EnableTraceEx2Fn enable = nullptr;
    OpenTraceWFn open = nullptr;
    ProcessTraceFn process = nullptr;
    CloseTraceFn close = nullptr;
    bool complete() const { return start && control && enable && open && process && close; }
};

const Etw& etw() {
    static const Etw e = [] {
        Etw f;
        f.start = win32::bindSystem<StartTraceWFn>(L"advapi32.dll", "StartTraceW");
        f.control = win32::bindSystem<ControlTraceWFn>(L"advapi32.dll", "ControlTraceW");
        f.enable = win32::bindSystem<EnableTraceEx2Fn>(L"advapi32.dll", "EnableTraceEx2");
        f.open = win32::bindSystem<OpenTraceWFn>(L"advapi32.dll", "OpenTraceW");
        f.process = win32::bindSystem<ProcessTraceFn>(L"advapi32.dll", "ProcessTrace");
        f.close = win32::bindSystem<CloseTraceFn>(L"advapi32.dll", "CloseTrace");
        return f;
    }();
    return e;
}

// EVENT_TRACE_PROPERTIES followed by room for the session and log file names, which a stop
// writes back.
struct Properties {
    std::vector<unsigned char> bytes;
    EVENT_TRACE_PROPERTIES* get() { return reinterpret_cast<EVENT_TRACE_PROPERTIES*>(bytes.data()); }
};

Properties makeProperties() {
    constexpr ULONG kNameRoom = 1024 * sizeof(wchar_t);
    Properties p;
    p.bytes.assign(sizeof(EVENT_TRACE_PROPERTIES) + 2 * kNameRoom, 0);
    auto* props = p.get();
    props->Wnode.BufferSize = static_cast<ULONG>(p.bytes.size());
    props->Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    props->Wnode.ClientContext = 1;  // time stamps from the performance counter (QPC)
    props->LogFileMode = EVENT_TRACE_REAL_TIME_MODE;
    props->BufferSize = 64;     // KB
    props->MinimumBuffers = 4;
    props->MaximumBuffers = 32;
    props->FlushTimer = 1;      // s: presents reach us within a second even in a quiet buffer
    props->LoggerNameOffset = sizeof(EVENT_TRACE_PROPERTIES);
    props->LogFileNameOffset = sizeof(EVENT_TRACE_PROPERTIES) + kNameRoom;
    return p;
}

std::mutex sessionMu;
TRACEHANDLE session = 0;
TRACEHANDLE consumer = INVALID_PROCESSTRACE_HANDLE;
std::thread reader;
std::wstring sessionName;
TraceSink sink = nullptr;  // written before the consumer opens, read by its thread only

void WINAPI onEvent(EVENT_RECORD* r) {
    if (!r || !sink) return;
    TraceEvent e;
    static_assert(sizeof(GUID) == 16);
    std::memcpy(e.Provider.data(), &r->EventHeader.ProviderId, 16);
    e.Id = r->EventHeader.EventDescriptor.Id;
    e.Version = r->EventHeader.EventDescriptor.Version;
    e.Pid = r->EventHeader.ProcessId;
    e.Time = r->EventHeader.TimeStamp.QuadPart;
    e.Pointer64 = (r->EventHeader.Flags & EVENT_HEADER_FLAG_32_BIT_HEADER) == 0;
    e.Data = static_cast<const std::uint8_t*>(r->UserData);
    e.Size = r->UserDataLength;
    sink(e);
}

// Stops the session by name, or by handle when one is given (sessionMu held or not needed).
ULONG stopSession(TRACEHANDLE handle, const std::wstring& name) {
    Properties p = makeProperties();
    return etw().control(handle, handle ? nullptr : name.c_str(), p.get(), EVENT_TRACE_CONTROL_STOP);
}

TraceError failure(const char* call, ULONG code) {
    TraceError e;
    e.Call = call;
    e.Code = code;
    return e;
}

}  // namespace

std::optional<TraceError> startEventTrace(const std::string& name, const std::vector<TraceProvider>& providers,
                                          TraceSink onEach) {
    std::lock_guard lock(sessionMu);
    if (session) return std::nullopt;
    const Etw& f = etw();
    if (!f.complete()) return failure("advapi32", ERROR_PROC_NOT_FOUND);
    auto wide = win32::widenName(name);
    if (!wide) return failure("StartTraceW", ERROR_INVALID_PARAMETER);
    sessionName = *wide;

    // A session of this name from a killed run; "not found" is the usual answer.
    (void)stopSession(0, sessionName);

    Properties props = makeProperties();
    TRACEHANDLE handle = 0;
    ULONG rc = f.start(&handle, sessionName.c_str(), props.get());
    if (rc != ERROR_SUCCESS) return failure("StartTraceW", rc);
    session = handle;

    auto giveUp = [&](const char* call, ULONG code) {
        (void)stopSession(session, sessionName);
        session = 0;
        return failure(call, code);
    };
    for (const auto& p : providers) {
        GUID guid;
        std::memcpy(&guid, p.Guid.data(), 16);
        rc = f.enable(session, &guid, EVENT_CONTROL_CODE_ENABLE_PROVIDER, p.Level, p.Keywords, 0, 0, nullptr);
        if (rc != ERROR_SUCCESS) return giveUp("EnableTraceEx2", rc);
    }

    sink = onEach;
    EVENT_TRACE_LOGFILEW log{};
    log.LoggerName = sessionName.data();
    log.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME | PROCESS_TRACE_MODE_EVENT_RECORD;
    log.EventRecordCallback = onEvent;
    TRACEHANDLE opened = f.open(&log);
    if (opened == INVALID_PROCESSTRACE_HANDLE) return giveUp("OpenTraceW", GetLastError());
    consumer = opened;
    try {
        reader = std::thread([h = opened]() mutable {
            try {
                TRACEHANDLE handles[1] = {h};
                (void)etw().process(handles, 1, nullptr, nullptr);
            } catch (...) {
            }
        });
    } catch (...) {
        (void)f.close(consumer);
        consumer = INVALID_PROCESSTRACE_HANDLE;
        return giveUp("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
    }
    return std::nullopt;
}

void stopEventTrace() {
    std::lock_guard lock(sessionMu);
    if (!session) return;
    // Stopping the session ends ProcessTrace once it has delivered what was buffered.
    (void)stopSession(session, sessionName);
    session = 0;
    if (consumer != INVALID_PROCESSTRACE_HANDLE) {
        (void)etw().close(consumer);
        consumer = INVALID_PROCESSTRACE_HANDLE;
    }
    if (reader.joinable()) reader.join();
}

std::int64_t traceClockNow() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}

std::int64_t traceClockFrequency() {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v.QuadPart > 0 ? v.QuadPart : 1;
}

std::FILE* createFile(const std::string& path) {
    auto p = win32::widenName(path);
    return p ? _wfopen(p->c_str(), L"wb") : nullptr;
}

}  // namespace platform
