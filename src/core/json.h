// The JSON wire form. Records are plain structs described once by a field table; encoding and
// lenient decoding both follow from it. The writer fixes the form every answer and settings file
// shares: fields in declared order, map keys ascending, integers without a point, floats in the
// shortest form that reads back, "<" ">" "&" escaped, null for a list that was never set.
#pragma once

#include <charconv>
#include <limits>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::json;

template <class T, class M>
struct Field {
    const char* key;
    M T::*member;
};
template <class T, class M>
constexpr Field<T, M> field(const char* key, M T::*member) { return {key, member}; }

// Specialise with `static constexpr auto fields = std::make_tuple(json::field("key", &T::Member), ...);`
template <class T>
struct Record;

template <class T, class = void>
struct isRecord : std::false_type {};
template <class T>
struct isRecord<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T> struct isVector : std::false_type {};
template <class T> struct isVector<std::vector<T>> : std::true_type {};
template <class T> struct isOptional : std::false_type {};
template <class T> struct isOptional<std::optional<T>> : std::true_type {};
template <class T> struct isStringMap : std::false_type {};
template <class V> struct isStringMap<std::map<std::string, V>> : std::true_type {};

// ---- writer ---------------------------------------------------------------------------------

struct Writer {
    std::string out;
    int indent = -1;  // -1: compact; otherwise spaces per level
    int depth = 0;
    bool failed = false;  // a value JSON cannot represent (NaN, infinity)

    void newline() {
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<std::size_t>(depth * indent), ' ');
    }
    void colon() { out += indent < 0 ? ":" : ": "; }
};

void writeString(Writer& w, std::string_view s);
void writeDouble(Writer& w, double d);
void writeValue(Writer& w, const Value& v);

template <class T>
void write(Writer& w, const T& v);

template <class F>
void writeObject(Writer& w, std::size_t n, F each) {
    if (n == 0) { w.out += "{}"; return; }
    w.out += '{';
    ++w.depth;
    each();
    --w.depth;
    w.newline();
    w.out += '}';
}

template <class T>
void writeRecord(Writer& w, const T& rec) {
    constexpr auto& fs = Record<T>::fields;
    w.out += '{';
    ++w.depth;
    bool first = true;
    std::apply([&](const auto&... f) {
        ((w.out += first ? "" : ",", first = false, w.newline(), writeString(w, f.key), w.colon(),
          write(w, rec.*(f.member))), ...);
    }, fs);
    --w.depth;
    if (!first) w.newline();
    w.out += '}';
}

template <class T>
void write(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        w.out.append(buf, r.ptr);
    } else if constexpr (std::is_floating_point_v<T>) {
        writeDouble(w, static_cast<double>(v));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        writeString(w, v);
    } else if constexpr (std::is_same_v<T, Value>) {
        writeValue(w, v);
    } else if constexpr (isOptional<T>::value) {
        if (v) write(w, *v); else w.out += "null";
    } else if constexpr (isVector<T>::value) {
        if (v.empty()) { w.out += "[]"; return; }
        w.out += '[';
        ++w.depth;
        bool first = true;
        for (const auto& e : v) {
            if (!first) w.out += ',';
            first = false;
            w.newline();
            write(w, e);
        }
        --w.depth;
        w.newline();
        w.out += ']';
    } else if constexpr (isStringMap<T>::value) {
        // std::map orders its keys by byte value already.
        if (v.empty()) { w.out += "{}"; return; }
        w.out += '{';
        ++w.depth;
        bool first = true;
        for (const auto& [k, e] : v) {
            if (!first) w.out += ',';
            first = false;
            w.newline();
            writeString(w, k);
            w.colon();
            write(w, e);
        }
        --w.depth;
        w.newline();
        w.out += '}';
    } else {
        static_assert(isRecord<T>::value, "no JSON form for this type");
        writeRecord(w, v);
    }
}

// Compact encoding; nullopt when the value holds something JSON cannot represent.
template <class T>
std::optional<std::string> encode(const T& v) {
    Writer w;
    write(w, v);
    if (w.failed) return std::nullopt;
    return std::move(w.out);
}

// The settings-file form: two spaces per level, no trailing newline.
template <class T>
std::optional<std::string> encodeIndented(const T& v) {
    Writer w;
    w.indent = 2;
    write(w, v);
    if (w.failed) return std::nullopt;
    return std::move(w.out);
}

// ---- lenient decoder ------------------------------------------------------------------------
// Keys match without regard to letter case (an exact match wins), unknown keys are ignored, a
// wrongly typed value is skipped while the rest decodes, and `null` leaves a field as it is
// (a list that can be "never set" reads null as not set). The first type error is reported.

struct DecodeError {
    std::string first;
    void note(const std::string& what) { if (first.empty()) first = what; }
};

bool keyEquals(std::string_view a, std::string_view b);  // ASCII case-insensitive

template <class T>
void read(const Value& j, T& out, DecodeError& err);

template <class T>
void readRecord(const Value& j, T& rec, DecodeError& err) {
    if (!j.is_object()) {
        err.note("cannot decode into a record");
        return;
    }
    constexpr auto& fs = Record<T>::fields;
    std::apply([&](const auto&... f) {
        ((void)[&] {
            auto it = j.find(f.key);
            if (it == j.end()) {
                for (auto i = j.begin(); i != j.end(); ++i)
                    if (keyEquals(i.key(), f.key)) { it = i; break; }
            }
            if (it != j.end()) read(*it, rec.*(f.member), err);
        }(), ...);
    }, fs);
}

template <class T>
void read(const Value& j, T& out, DecodeError& err) {
    if (j.is_null()) {
        if constexpr (isOptional<T>::value) out.reset();
        else if constexpr (isVector<T>::value || isStringMap<T>::value) out.clear();
        return;
    }
    if constexpr (std::is_same_v<T, bool>) {
        if (j.is_boolean()) out = j.get<bool>();
        else err.note("cannot decode a non-boolean into a boolean");
    } else if constexpr (std::is_integral_v<T>) {
        if (j.is_number_integer()) {
            if (j.is_number_unsigned()) {
                auto u = j.get<std::uint64_t>();
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) out = static_cast<T>(u);
                else err.note("number out of range");
            } else {
                auto s = j.get<std::int64_t>();
                if (s >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                    (s < 0 || static_cast<std::uint64_t>(s) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                    out = static_cast<T>(s);
                else err.note("number out of range");
            }
        } else if (j.is_number_float()) {
            double d = j.get<double>();
            if (std::trunc(d) == d && std::fabs(d) < 9.2e18 &&
                (d >= 0 || std::is_signed_v<T>)) out = static_cast<T>(d);
            else err.note("cannot decode a fraction into an integer");
        } else {
            err.note("cannot decode a non-number into a number");
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (j.is_number()) out = j.get<T>();
        else err.note("cannot decode a non-number into a number");
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_string()) out = j.get<std::string>();
        else err.note("cannot decode a non-string into a string");
    } else if constexpr (std::is_same_v<T, Value>) {
        out = j;
    } else if constexpr (isOptional<T>::value) {
        typename T::value_type v{};
        if (out) v = *out;
        DecodeError inner;
        read(j, v, inner);
        if (!inner.first.empty()) err.note(inner.first);
        if (inner.first.empty() || (isVector<typename T::value_type>::value && j.is_array())) out = std::move(v);
    } else if constexpr (isVector<T>::value) {
        if (!j.is_array()) {
            err.note("cannot decode a non-array into a list");
            return;
        }
        T fresh;
        fresh.reserve(j.size());
        for (const auto& e : j) {
            typename T::value_type v{};
            read(e, v, err);
            fresh.push_back(std::move(v));
        }
        out = std::move(fresh);
    } else if constexpr (isStringMap<T>::value) {
        if (!j.is_object()) {
            err.note("cannot decode a non-object into a map");
            return;
        }
        for (auto i = j.begin(); i != j.end(); ++i) {
            typename T::mapped_type v{};
            read(i.value(), v, err);
            out[i.key()] = std::move(v);
        }
    } else {
        static_assert(isRecord<T>::value, "no JSON form for this type");
        readRecord(j, out, err);
    }
}

// The deepest nesting of arrays and objects any reader accepts. The pages send three levels;
// values are copied and written recursively, so outside text must not choose the depth.
inline constexpr int maxDepth = 64;
// Whether text nests arrays and objects deeper than maxDepth (strings are skipped; the text
// need not be valid JSON).
bool tooDeep(std::string_view text);

// Parses text into out. Returns the error text (empty on success); text that is not JSON, or
// that nests deeper than maxDepth, leaves out untouched.
std::string parse(std::string_view text, Value& out);

// Parses text and decodes it into out. Returns the error text (empty on success). Text that is
// not JSON leaves out untouched; a type error leaves the wrongly typed fields as they were.
template <class T>
std::string decode(std::string_view text, T& out) {
    Value j;
    std::string e = parse(text, j);
    if (!e.empty()) return e;
    DecodeError err;
    read(j, out, err);
    return err.first;
}

}  // namespace json
