// Display modes of the primary display through EnumDisplaySettingsW and ChangeDisplaySettingsExW,
// with our own declaration of DEVMODEW's display form (size field always 220).
#include <cstddef>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// DEVMODEW, display form.
struct devModeW {
    wchar_t dmDeviceName[32];
    std::uint16_t dmSpecVersion;
    std::uint16_t dmDriverVersion;
    std::uint16_t dmSize;
    std::uint16_t dmDriverExtra;
    std::uint32_t dmFields;
    std::int32_t dmPositionX;
    std::int32_t dmPositionY;
    std::uint32_t dmDisplayOrientation;
    std::uint32_t dmDisplayFixedOutput;
    std::int16_t dmColor;
    std::int16_t dmDuplex;
    std::int16_t dmYResolution;
    std::int16_t dmTTOption;
    std::int16_t dmCollate;
    wchar_t dmFormName[32];
    std::uint16_t dmLogPixels;
    std::uint32_t dmBitsPerPel;
    std::uint32_t dmPelsWidth;
    std::uint32_t dmPelsHeight;
    std::uint32_t dmDisplayFlags;
    std::uint32_t dmDisplayFrequency;
    std::uint32_t dmICMMethod;
    std::uint32_t dmICMIntent;
    std::uint32_t dmMediaType;
    std::uint32_t dmDitherType;
    std::uint32_t dmReserved1;
    std::uint32_t dmReserved2;
    std::uint32_t dmPanningWidth;
    std::uint32_t dmPanningHeight;
};
// Windows reads and writes the record by offset, so the layout must match exactly. The 64-byte
// name and four 16-bit fields put dmFields at 72; a field added, resized or moved across these
// points stops the build.
static_assert(sizeof(devModeW) == 220);
static_assert(offsetof(devModeW, dmFields) == 72);
static_assert(offsetof(devModeW, dmBitsPerPel) == 168);
static_assert(offsetof(devModeW, dmDisplayFrequency) == 184);

// Not a mode number: as an index it asks for the settings in use instead of a listed mode.
constexpr std::uint32_t kEnumCurrentSettings = 0xFFFFFFFF;
constexpr std::uint32_t kCdsUpdateRegistry = 1;
constexpr long kDispChangeFailed = -1;

using EnumDisplaySettingsWFn = BOOL(WINAPI*)(const wchar_t*, std::uint32_t, devModeW*);
using ChangeDisplaySettingsExWFn = LONG(WINAPI*)(const wchar_t*, devModeW*, HWND, std::uint32_t, void*);

// Reads one mode of the primary display, chosen by the null device name. nullopt means that the
// index has no mode or that the function could not be bound.
std::optional<DisplayMode> enumMode(std::uint32_t index) {
    static auto fn = win32::bindSystem<EnumDisplaySettingsWFn>(L"user32.dll", "EnumDisplaySettingsW");
    if (!fn) return std::nullopt;
    devModeW dm{};
    // Windows uses dmSize to tell which form of the record it was given, so it is set before the
    // call.
    dm.dmSize = 220;
    if (!fn(nullptr, index, &dm)) return std::nullopt;
    return DisplayMode{dm.dmPelsWidth, dm.dmPelsHeight, dm.dmBitsPerPel, dm.dmDisplayFrequency, dm.dmFields};
}

}  // namespace

std::optional<DisplayMode> currentDisplayMode() { return enumMode(kEnumCurrentSettings); }

// Listed modes are numbered from 0. The reserved index is refused so that the current mode cannot
// come back as if it were a listed one.
std::optional<DisplayMode> enumDisplayMode(std::uint32_t index) {
    if (index == kEnumCurrentSettings) return std::nullopt;
    return enumMode(index);
}

// Returns the Windows result code, 0 for success. -1 also covers a failure before the change was
// attempted.
long changeDisplayMode(const DisplayMode& m) {
    static auto enumFn = win32::bindSystem<EnumDisplaySettingsWFn>(L"user32.dll", "EnumDisplaySettingsW");
    static auto change = win32::bindSystem<ChangeDisplaySettingsExWFn>(L"user32.dll", "ChangeDisplaySettingsExW");
    if (!enumFn || !change) return kDispChangeFailed;
    // The change starts from the full current record, as read, with the requested fields set.
    devModeW dm{};
    dm.dmSize = 220;
    if (!enumFn(nullptr, kEnumCurrentSettings, &dm)) return kDispChangeFailed;
    dm.dmSize = 220;
    // These three are copied whatever m.fields says, and flags already set in the current record
    // stay set, so m must carry usable values in all three. Colour depth is not taken from m and
    // keeps its current value.
    dm.dmPelsWidth = m.width;
    dm.dmPelsHeight = m.height;
    dm.dmDisplayFrequency = m.frequency;
    dm.dmFields |= m.fields;
    // The flag stores the mode in the registry as well as switching to it, so the change outlasts
    // the process.
    return change(nullptr, &dm, nullptr, kCdsUpdateRegistry, nullptr);
}

}  // namespace platform
