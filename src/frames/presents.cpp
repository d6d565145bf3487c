// Present events from their raw payloads, and the per-process ring they land in.
//
// The layouts follow the providers' manifests. Payload fields are packed without padding and
// little-endian; a pointer is 8 bytes from a 64-bit process and 4 from a 32-bit one, which the
// event header tells. Only versions whose layout is known here are read: a new version may move
// fields, and a wrong swap chain or time would spoil every figure quietly.
//
// The ring is written by the session's event thread for every present on the machine, so it
// never allocates there: its storage is reserved when the session starts, one fixed slot of
// ringCapacity presents per process, the process silent longest giving its slot up.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "frames/frames.h"

namespace frames {

namespace {

constexpr std::uint16_t kDxgiPresentStart = 42, kDxgiPresentStop = 43;
constexpr std::uint16_t kD3d9PresentStart = 1, kD3d9PresentStop = 2;
constexpr std::uint16_t kKernelPresent = 184;
constexpr std::uint32_t kDxgiPresentTest = 0x1;  // DXGI_PRESENT_TEST: the swap chain is only asked

const std::array<std::uint8_t, 16>& dxgiGuid() {
    static const auto g = guidBytes("{CA11C036-0102-4A2D-A6AD-F03CFED5D3C9}");
    return g;
}
const std::array<std::uint8_t, 16>& d3d9Guid() {
    static const auto g = guidBytes("{783ACA0A-790E-4D7F-8451-AA850511C6B9}");
    return g;
}
const std::array<std::uint8_t, 16>& kernelGuid() {
    static const auto g = guidBytes("{802EC45A-1E99-4B83-9920-87C98277BA9D}");
    return g;
}

// Reads payload fields in order, remembering when one ran past the end.
struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    bool pointer64;
    bool ok = true;

    std::uint64_t take(std::size_t n) {
        if (left < n) {
            ok = false;
            left = 0;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        p += n;
        left -= n;
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t pointer() { return take(pointer64 ? 8 : 4); }
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::array<std::uint8_t, 16> guidBytes(const char* text) {
    // Data1 (4 bytes), Data2 and Data3 (2 each) are stored little-endian, Data4's 8 bytes as written.
    std::array<std::uint8_t, 16> out{};
    std::uint8_t digits[16]{};
    int n = 0, half = -1;
    for (const char* c = text; *c && n < 16; ++c) {
        int d = hexDigit(*c);
        if (d < 0) continue;
        if (half < 0) {
            half = d;
        } else {
            digits[n++] = static_cast<std::uint8_t>(half * 16 + d);
            half = -1;
        }
    }
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) out[i] = digits[order[i]];
    return out;
}

const char* runtimeName(Runtime r) {
    switch (r) {
        case Runtime::DXGI: return "DXGI";
        case Runtime::D3D9: return "D3D9";
        default: return "Other";
    }
}

const std::vector<ProviderInfo>& presentProviders() {
    // DXGI and D3D9 put their present events under the keyword Events (0x2); the kernel's present
    // event is under Base (0x1), and newer systems add the keyword Present (0x8000000).
    static const std::vector<ProviderInfo> list = {
        {dxgiGuid(), 0x2, "Microsoft-Windows-DXGI"},
        {d3d9Guid(), 0x2, "Microsoft-Windows-D3D9"},
        {kernelGuid(), 0x8000001, "Microsoft-Windows-DxgKrnl"},
    };
    return list;
}

std::optional<Present> decodePresent(const RawEvent& e) {
    Reader r{e.Data, e.Data ? e.Size : 0, e.Pointer64};
    Present p;
    p.Time = e.Time;
    if (e.Provider == dxgiGuid()) {
        // Present start, version 0: pIDXGISwapChain, Flags, SyncInterval, DirtyRects, ScrollRects.
        if (e.Id != kDxgiPresentStart || e.Version != 0) return std::nullopt;
        p.Kind = Runtime::DXGI;
        p.SwapChain = r.pointer();
        p.Flags = r.u32();
        p.SyncInterval = static_cast<std::uint8_t>(std::min<std::uint32_t>(r.u32(), 255));
        (void)r.u32();
        (void)r.u32();
        if (!r.ok || (p.Flags & kDxgiPresentTest)) return std::nullopt;
        return p;
    }
    if (e.Provider == d3d9Guid()) {
        // Present start, version 0: pSwapchain, Flags.
        if (e.Id != kD3d9PresentStart || e.Version != 0) return std::nullopt;
        p.Kind = Runtime::D3D9;
        p.SwapChain = r.pointer();
        p.Flags = r.u32();
        if (!r.ok) return std::nullopt;
        return p;
    }
    if (e.Provider == kernelGuid()) {
        // Present, version 1: hContext, hWindow, VidPnSourceId, FlipInterval, Flags, ReturnStatus,
        // hSrcAllocHandle, hDstAllocHandle. The window stands for the swap chain.
        if (e.Id != kKernelPresent || e.Version != 1) return std::nullopt;
        p.Kind = Runtime::Other;
        (void)r.u32();
        p.SwapChain = r.pointer();
        (void)r.u32();
        p.SyncInterval = static_cast<std::uint8_t>(std::min<std::uint32_t>(r.u32(), 255));
        p.Flags = r.u32();
        std::uint32_t status = r.u32();
        (void)r.pointer();
        (void)r.pointer();
        // An error or warning status (top bit set) means nothing reached the screen.
        if (!r.ok || (status & 0x80000000u)) return std::nullopt;
        return p;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> decodePresentStop(const RawEvent& e) {
    bool stop = (e.Provider == dxgiGuid() && e.Id == kDxgiPresentStop) ||
                (e.Provider == d3d9Guid() && e.Id == kD3d9PresentStop);
    if (!stop || e.Version != 0) return std::nullopt;
    Reader r{e.Data, e.Data ? e.Size : 0, e.Pointer64};
    std::uint32_t result = r.u32();
    if (!r.ok) return std::nullopt;
    return result;
}

namespace {

struct Slot {
    std::uint32_t pid = 0;
    std::uint64_t appended = 0;  // presents ever appended; the newest is at (appended - 1) % capacity
    std::int64_t last = 0;
};

std::mutex ringMu;
std::vector<Present> storage;  // ringProcesses slots of ringCapacity each
std::array<Slot, ringProcesses> slots;

// The slot of pid, or null (ringMu held).
Slot* findSlot(std::uint32_t pid) {
    for (auto& s : slots)
        if (s.appended && s.pid == pid) return &s;
    return nullptr;
}

// pid's presents from position `from` (clamped to what the ring still holds), oldest first.
std::vector<Present> copySlot(const Slot& s, std::uint64_t from) {
    std::vector<Present> out;
    std::uint64_t first = s.appended > ringCapacity ? s.appended - ringCapacity : 0;
    first = std::max(first, from);
    if (first >= s.appended) return out;
    out.reserve(static_cast<std::size_t>(s.appended - first));
    const Present* base = storage.data() + static_cast<std::size_t>(&s - slots.data()) * ringCapacity;
    for (std::uint64_t i = first; i < s.appended; ++i) out.push_back(base[i % ringCapacity]);
    return out;
}

void byTime(std::vector<Present>& v) {
    // Events of one process can reach the session a little out of order (per-processor buffers).
    std::stable_sort(v.begin(), v.end(), [](const Present& a, const Present& b) { return a.Time < b.Time; });
}

}  // namespace

void ringReserve() {
    std::lock_guard lock(ringMu);
    storage.assign(ringProcesses * ringCapacity, Present{});
    slots = {};
}

void ringRelease() {
    std::lock_guard lock(ringMu);
    std::vector<Present>().swap(storage);
    slots = {};
}

void ringAppend(std::uint32_t pid, const Present& p) {
    std::lock_guard lock(ringMu);
    if (storage.empty()) return;
    Slot* slot = nullptr;
    Slot* quietest = &slots[0];
    for (auto& s : slots) {
        if (s.appended == 0) {
            if (!slot) slot = &s;  // a free slot, unless pid already has one further on
            continue;
        }
        if (s.pid == pid) {
            slot = &s;
            break;
        }
        if (quietest->appended != 0 && s.last < quietest->last) quietest = &s;
    }
    if (slot && slot->appended && slot->pid != pid) slot = nullptr;
    if (!slot) {
        slot = quietest;
        *slot = Slot{};
    }
    if (slot->appended == 0) slot->pid = pid;
    std::size_t index = static_cast<std::size_t>(slot - slots.data());
    storage[index * ringCapacity + static_cast<std::size_t>(slot->appended % ringCapacity)] = p;
    ++slot->appended;
    slot->last = std::max(slot->last, p.Time);
}

void onRawEvent(const RawEvent& e) {
    if (auto p = decodePresent(e)) ringAppend(e.Pid, *p);
}

std::vector<Present> ringPresents(std::uint32_t pid, std::int64_t since, std::uint64_t* sequence) {
    std::vector<Present> out;
    {
        std::lock_guard lock(ringMu);
        const Slot* s = findSlot(pid);
        if (sequence) *sequence = s ? s->appended : 0;
        if (!s) return out;
        out = copySlot(*s, 0);
    }
    byTime(out);
    out.erase(out.begin(), std::lower_bound(out.begin(), out.end(), since,
                                            [](const Present& p, std::int64_t t) { return p.Time < t; }));
    return out;
}

std::vector<Present> ringPresentsAfter(std::uint32_t pid, std::uint64_t from, std::uint64_t* sequence) {
    std::vector<Present> out;
    {
        std::lock_guard lock(ringMu);
        const Slot* s = findSlot(pid);
        if (sequence) *sequence = s ? s->appended : from;
        if (!s) return out;
        out = copySlot(*s, from);
    }
    byTime(out);
    return out;
}

std::optional<std::int64_t> ringLastPresent(std::uint32_t pid) {
    std::lock_guard lock(ringMu);
    const Slot* s = findSlot(pid);
    if (!s) return std::nullopt;
    return s->last;
}

}  // namespace frames
