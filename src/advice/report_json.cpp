// The system report's JSON form for reports gathered from the platform's own sources, matching
// what the Windows report script prints: nested objects go through the JSON writer (their key
// order is free), the top level is written by hand so its keys keep their fixed order.
#include "advice/advice.h"

namespace advice {

namespace {

using json::Value;

// Keeps the key in the object when a value is unknown: an empty optional is written as null, while
// a present 0, false or empty text passes through as itself, so readers can tell "unknown" from
// "zero".
template <class T>
Value orNull(const std::optional<T>& v) {
    return v ? Value(*v) : Value(nullptr);
}

Value cpuObject(const platform::SystemReport::Cpu& c) {
    Value o = Value::object();
    o["name"] = orNull(c.name);
    o["cores"] = orNull(c.cores);
    o["threads"] = orNull(c.threads);
    o["maxClockMHz"] = orNull(c.maxClockMHz);
    o["currentClockMHz"] = orNull(c.currentClockMHz);
    o["addrWidth"] = orNull(c.addrWidth);
    o["socket"] = orNull(c.socket);
    // The cache sizes skip orNull because the script passes them through NumberOr0: an unknown
    // size is 0 there, not null.
    o["l2KB"] = c.l2KB;
    o["l3KB"] = c.l3KB;
    return o;
}

Value systemObject(const platform::SystemReport::System& s) {
    Value o = Value::object();
    o["manufacturer"] = orNull(s.manufacturer);
    o["model"] = orNull(s.model);
    o["systemType"] = orNull(s.systemType);
    o["ramTotalGB"] = orNull(s.ramTotalGB);
    return o;
}

Value boardObject(const platform::SystemReport::Board& b) {
    Value o = Value::object();
    o["manufacturer"] = orNull(b.manufacturer);
    o["product"] = orNull(b.product);
    o["bios"] = orNull(b.bios);
    // Dates are plain text in this report; the script prints '' for an unknown one, so null would
    // be a new case for readers.
    o["biosDate"] = b.biosDate;
    o["secureBoot"] = orNull(b.secureBoot);
    return o;
}

Value osObject(const platform::SystemReport::Os& s) {
    Value o = Value::object();
    o["caption"] = orNull(s.caption);
    o["version"] = orNull(s.version);
    o["build"] = orNull(s.build);
    o["arch"] = orNull(s.arch);
    o["booted"] = s.booted;
    o["uptimeHours"] = orNull(s.uptimeHours);
    o["installed"] = s.installed;
    return o;
}

// Starts from an explicit array so that a machine reporting no modules still yields [], as the
// script's @(foreach ...) does, and not null. The other list builders rely on the same start.
Value memoryArray(const std::vector<platform::SystemReport::Memory>& list) {
    Value a = Value::array();
    for (const auto& m : list) {
        Value o = Value::object();
        o["capacityGB"] = orNull(m.capacityGB);
        o["speedMHz"] = orNull(m.speedMHz);
        o["configMHz"] = orNull(m.configMHz);
        // These four fields are never null in the script either: NumberOr0 turns a missing smbType
        // or form into 0, and TextOrEmpty turns a missing manufacturer or part into ''.
        o["smbType"] = m.smbType;
        o["form"] = m.form;
        o["manufacturer"] = m.manufacturer;
        o["part"] = m.part;
        o["slot"] = orNull(m.slot);
        a.push_back(std::move(o));
    }
    return a;
}

Value gpuArray(const std::vector<platform::SystemReport::Gpu>& list) {
    Value a = Value::array();
    for (const auto& g : list) {
        Value o = Value::object();
        o["name"] = g.name;
        o["driver"] = orNull(g.driver);
        o["driverDate"] = g.driverDate;
        o["vramMB"] = orNull(g.vramMB);
        o["mode"] = orNull(g.mode);
        o["curW"] = orNull(g.curW);
        o["curH"] = orNull(g.curH);
        o["refreshHz"] = orNull(g.refreshHz);
        a.push_back(std::move(o));
    }
    return a;
}

Value diskArray(const std::vector<platform::SystemReport::Disk>& list) {
    Value a = Value::array();
    for (const auto& d : list) {
        Value o = Value::object();
        o["model"] = orNull(d.model);
        o["sizeGB"] = d.sizeGB;
        o["type"] = d.type;
        a.push_back(std::move(o));
    }
    return a;
}

Value volumeArray(const std::vector<platform::SystemReport::Volume>& list) {
    Value a = Value::array();
    for (const auto& v : list) {
        Value o = Value::object();
        o["drive"] = v.drive;
        o["totalGB"] = v.totalGB;
        o["freeGB"] = v.freeGB;
        a.push_back(std::move(o));
    }
    return a;
}

Value netArray(const std::vector<platform::SystemReport::Net>& list) {
    Value a = Value::array();
    for (const auto& n : list) {
        Value o = Value::object();
        o["desc"] = n.desc;
        // The script joins several addresses into one text with ', ' and gives null when there are
        // none, so these three are single values and not nested arrays.
        o["ip"] = orNull(n.ip);
        o["gateway"] = orNull(n.gateway);
        o["dns"] = orNull(n.dns);
        a.push_back(std::move(o));
    }
    return a;
}

// hasBattery is the field to test for a battery: the script prints null for chargePct and status
// when there is none, and orNull allows the same here.
Value powerObject(const platform::SystemReport::Power& p) {
    Value o = Value::object();
    o["hasBattery"] = p.hasBattery;
    o["chargePct"] = orNull(p.chargePct);
    o["status"] = orNull(p.status);
    return o;
}

}  // namespace

// Joins the separately encoded parts into one object. All ten keys are written even when their
// lists are empty, so the text is longer than the two characters reportUsable demands and
// gatherSysInfo stores it.
std::string systemReportJSON(const platform::SystemReport& r) {
    // The order of this array is the order of the output, and it has to stay equal to the order of
    // $report in the script.
    const std::pair<const char*, Value> parts[] = {
        {"cpu", cpuObject(r.cpu)},          {"system", systemObject(r.system)}, {"board", boardObject(r.board)},
        {"os", osObject(r.os)},             {"memory", memoryArray(r.memory)},  {"gpus", gpuArray(r.gpus)},
        {"disks", diskArray(r.disks)},      {"volumes", volumeArray(r.volumes)}, {"net", netArray(r.net)},
        {"power", powerObject(r.power)},
    };
    std::string out = "{";
    for (const auto& [key, value] : parts) {
        // The text starts as "{", size 1, so the first key gets no comma; after {"cpu":{...} the
        // size is larger and ,"system": follows.
        if (out.size() > 1) out += ',';
        out += '"';
        // Keys go out without escaping, which holds only while they are plain literals with no
        // quotes or backslashes.
        out += key;
        out += "\":";
        // A part that fails to encode becomes null, which keeps the whole text valid JSON and the
        // other parts readable.
        out += json::encode(value).value_or("null");
    }
    out += '}';
    return out;
}

}  // namespace advice
