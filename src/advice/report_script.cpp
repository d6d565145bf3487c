// The system report script. It prints one compact JSON object whose top level keeps the order
// cpu, system, board, os, memory, gpus, disks, volumes, net, power. Things it relies on:
// - Arrays are built with @(foreach ...) so they are plain object[] values inside the dictionary,
//   which ConvertTo-Json writes as arrays for one element and for none alike (only pipeline input
//   is unrolled).
// - GB is 1GB (2^30) and MB is 1MB (2^20); [math]::Round rounds ties to even.
// - Get-CimInstance hands dates over as DateTime; UtcDateText and LocalDateText turn them back
//   into the CIM datetime text (yyyymmddHHMMSS.ffffff and the UTC offset in minutes), '' when
//   unknown.
// - Properties of a missing object read as $null, which ConvertTo-Json writes as null.
// The script holds no double quotes, so it passes through the command line untouched.
#include "advice/advice.h"

namespace advice {

const std::string reportScript = R"ps($ErrorActionPreference='SilentlyContinue'

function NumberOr0($value) {
    if ($null -eq $value) { return 0 }
    return $value
}

function TextOrEmpty($value) {
    if ($null -eq $value) { return '' }
    return ([string]$value).Trim()
}

function Trimmed($value) {
    if ($null -eq $value) { return $null }
    return ([string]$value).Trim()
}

function GBOneDecimal($bytes) {
    if ($null -eq $bytes) { return $null }
    return [math]::Round([double]$bytes / 1GB, 1)
}

function GBWhole($bytes) {
    if ($null -eq $bytes) { return $null }
    return [math]::Round([double]$bytes / 1GB)
}

function MBWhole($bytes) {
    if ($null -eq $bytes) { return $null }
    return [math]::Round([double]$bytes / 1MB)
}

function Joined($values) {
    if ($null -eq $values) { return $null }
    return (@($values) -join ', ')
}

# Firmware and driver dates: WMI keeps them as midnight UTC, so they go back to UTC (a local
# clock west of Greenwich would otherwise show the day before).
function UtcDateText($when) {
    if ($null -eq $when) { return '' }
    if ($when -is [string]) { return $when }
    if ($when.Kind -eq [DateTimeKind]::Local) { $when = $when.ToUniversalTime() }
    $stamp = $when.ToString('yyyyMMddHHmmss.ffffff', [Globalization.CultureInfo]::InvariantCulture)
    return $stamp + '+000'
}

# Boot and installation times: WMI gives them in local time with the local offset.
function LocalDateText($when) {
    if ($null -eq $when) { return '' }
    if ($when -is [string]) { return $when }
    if ($when.Kind -eq [DateTimeKind]::Utc) { $when = $when.ToLocalTime() }
    $invariant = [Globalization.CultureInfo]::InvariantCulture
    $stamp = $when.ToString('yyyyMMddHHmmss.ffffff', $invariant)
    $offset = [int][TimeZoneInfo]::Local.GetUtcOffset($when).TotalMinutes
    return $stamp + $offset.ToString('+000;-000', $invariant)
}

$cpu = Get-CimInstance Win32_Processor | Select-Object -First 1
$computer = Get-CimInstance Win32_ComputerSystem | Select-Object -First 1
$os = Get-CimInstance Win32_OperatingSystem | Select-Object -First 1
$baseBoard = Get-CimInstance Win32_BaseBoard | Select-Object -First 1
$bios = Get-CimInstance Win32_BIOS | Select-Object -First 1
$modules = Get-CimInstance Win32_PhysicalMemory
$adapters = Get-CimInstance Win32_VideoController
$drives = Get-CimInstance Win32_DiskDrive
$logicalDisks = Get-CimInstance Win32_LogicalDisk -Filter 'DriveType=3'
$netConfigs = Get-CimInstance Win32_NetworkAdapterConfiguration -Filter 'IPEnabled=true'
$battery = Get-CimInstance Win32_Battery | Select-Object -First 1

$secureBoot = $null
try {
    $state = Confirm-SecureBootUEFI
    if ($state -is [bool]) { $secureBoot = $state }
} catch {
    $secureBoot = $null
}

$uptimeHours = $null
if ($null -ne $os.LastBootUpTime) {
    $uptimeHours = [math]::Round(((Get-Date) - $os.LastBootUpTime).TotalHours, 1)
}

$cpuInfo = [ordered]@{
    name = $cpu.Name
    cores = $cpu.NumberOfCores
    threads = $cpu.NumberOfLogicalProcessors
    maxClockMHz = $cpu.MaxClockSpeed
    currentClockMHz = $cpu.CurrentClockSpeed
    addrWidth = $cpu.AddressWidth
    socket = $cpu.SocketDesignation
    l2KB = (NumberOr0 $cpu.L2CacheSize)
    l3KB = (NumberOr0 $cpu.L3CacheSize)
}

$systemInfo = [ordered]@{
    manufacturer = $computer.Manufacturer
    model = $computer.Model
    systemType = $computer.SystemType
    ramTotalGB = (GBOneDecimal $computer.TotalPhysicalMemory)
}

$boardInfo = [ordered]@{
    manufacturer = $baseBoard.Manufacturer
    product = $baseBoard.Product
    bios = $bios.SMBIOSBIOSVersion
    biosDate = (UtcDateText $bios.ReleaseDate)
    secureBoot = $secureBoot
}

$osInfo = [ordered]@{
    caption = $os.Caption
    version = $os.Version
    build = $os.BuildNumber
    arch = $os.OSArchitecture
    booted = (LocalDateText $os.LastBootUpTime)
    uptimeHours = $uptimeHours
    installed = (LocalDateText $os.InstallDate)
}

$memoryList = @(foreach ($module in $modules) {
    [ordered]@{
        capacityGB = (GBWhole $module.Capacity)
        speedMHz = $module.Speed
        configMHz = $module.ConfiguredClockSpeed
        smbType = (NumberOr0 $module.SMBIOSMemoryType)
        form = (NumberOr0 $module.FormFactor)
        manufacturer = (TextOrEmpty $module.Manufacturer)
        part = (TextOrEmpty $module.PartNumber)
        slot = $module.DeviceLocator
    }
})

$gpuList = @(foreach ($adapter in $adapters) {
    [ordered]@{
        name = $adapter.Name
        driver = $adapter.DriverVersion
        driverDate = (UtcDateText $adapter.DriverDate)
        vramMB = (MBWhole $adapter.AdapterRAM)
        mode = $adapter.VideoModeDescription
        curW = $adapter.CurrentHorizontalResolution
        curH = $adapter.CurrentVerticalResolution
        refreshHz = $adapter.CurrentRefreshRate
    }
})

$diskList = @(foreach ($drive in $drives) {
    [ordered]@{
        model = (Trimmed $drive.Model)
        sizeGB = (GBWhole $drive.Size)
        type = $drive.MediaType
    }
})

$volumeList = @(foreach ($volume in $logicalDisks) {
    [ordered]@{
        drive = $volume.DeviceID
        totalGB = (GBOneDecimal $volume.Size)
        freeGB = (GBOneDecimal $volume.FreeSpace)
    }
})

$netList = @(foreach ($config in $netConfigs) {
    [ordered]@{
        desc = $config.Description
        ip = (Joined $config.IPAddress)
        gateway = (Joined $config.DefaultIPGateway)
        dns = (Joined $config.DNSServerSearchOrder)
    }
})

$powerInfo = [ordered]@{
    hasBattery = ($null -ne $battery)
    chargePct = $battery.EstimatedChargeRemaining
    status = $battery.BatteryStatus
}

$report = [ordered]@{
    cpu = $cpuInfo
    system = $systemInfo
    board = $boardInfo
    os = $osInfo
    memory = $memoryList
    gpus = $gpuList
    disks = $diskList
    volumes = $volumeList
    net = $netList
    power = $powerInfo
}

$report | ConvertTo-Json -Depth 5 -Compress
)ps";

}  // namespace advice
