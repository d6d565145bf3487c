/*
 * Turns values into JSON text and text into values, for the parts that need no templates.
 * writeValue walks a Value recursively and hands each leaf to the matching writer, all appending
 * to the same Writer. Its failed flag stays set once raised, so the text is usable only if the
 * flag is still false at the end. In the other direction, parse lets tooDeep measure the nesting
 * before the library parser builds anything.
 */
#include "core/json.h"

namespace json {

namespace {

const char* hex = "0123456789abcdef";

void escapeUnit(std::string& out, unsigned u) {
    out += "\\u";
    out += hex[(u >> 12) & 15];
    out += hex[(u >> 8) & 15];
    out += hex[(u >> 4) & 15];
    out += hex[u & 15];
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8Len(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = b(i);
    std::size_t n;
    unsigned min;
    if (c < 0x80) return 1;
    // The mask strips the length bits from the lead byte, and min is the smallest code point that
    // needs n bytes.
    if ((c & 0xE0) == 0xC0) { n = 2; min = 0x80; c &= 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; min = 0x800; c &= 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; min = 0x10000; c &= 0x07; }
    else return 0;
    // Must precede the loop, which reads up to s[i + n - 1].
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms (C0 80 yields 0, below 0x80), values past the Unicode range and
    // surrogate halves.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

void writeString(Writer& w, std::string_view s) {
    std::string& out = w.out;
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                // Escaped so that the text cannot form a tag or an entity when it is placed in
                // HTML.
                case '<': case '>': case '&': escapeUnit(out, c); break;
                default:
                    if (c < 0x20) escapeUnit(out, c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::size_t n = utf8Len(s, i);
        if (n == 0) {  // broken UTF-8 from an outside tool still gives valid JSON
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 end lines in JavaScript source; escape them like the other writers do.
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            // The two characters end in A8 and A9, so the lowest bit of the last byte selects
            // 0x2028 or 0x2029.
            escapeUnit(out, 0x2028 + (static_cast<unsigned char>(s[i + 2]) & 1));
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    out += '"';
}

void writeDouble(Writer& w, double d) {
    if (!std::isfinite(d)) {
        w.failed = true;
        // The digit keeps the text well formed, while failed makes encode return nullopt.
        w.out += '0';
        return;
    }
    // Enough because fixed form stops below 1e21; 1e300 written that way would need 301 digits.
    char buf[64];
    double a = std::fabs(d);
    // Plain decimal notation for everyday magnitudes, exponent form only for the extremes.
    bool sci = a != 0 && (a < 1e-6 || a >= 1e21);
    auto r = sci ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
    if (sci) {
        // 1e-07 -> 1e-7, 1e+21 -> 1e+21
        auto e = t.find('e');
        // e + 2 keeps the "e" and its sign: "1.5e-07" splits into "1.5e-" and "07", which is then
        // trimmed to "7". At least one digit is left.
        std::string m(t.substr(0, e + 2));
        std::string_view digits = t.substr(e + 2);
        while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
        m.append(digits);
        w.out += m;
    } else {
        w.out.append(t);
    }
}

void writeValue(Writer& w, const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: w.out += "null"; break;
        case Value::value_t::boolean: write(w, v.get<bool>()); break;
        case Value::value_t::number_integer: write(w, v.get<std::int64_t>()); break;
        // Kept apart from the signed case so that numbers above the int64 maximum are written
        // unchanged.
        case Value::value_t::number_unsigned: write(w, v.get<std::uint64_t>()); break;
        case Value::value_t::number_float: writeDouble(w, v.get<double>()); break;
        case Value::value_t::string: writeString(w, v.get_ref<const std::string&>()); break;
        case Value::value_t::array: {
            // Leaves before any newline, so an empty list stays "[]" in the indented form too.
            if (v.empty()) { w.out += "[]"; break; }
            w.out += '[';
            ++w.depth;
            bool first = true;
            for (const auto& e : v) {
                if (!first) w.out += ',';
                first = false;
                w.newline();
                writeValue(w, e);
            }
            // Lowered before the newline so that the closing bracket lines up with the line that
            // opened the list.
            --w.depth;
            w.newline();
            w.out += ']';
            break;
        }
        case Value::value_t::object: {
            // nlohmann's default object is a std::map: keys already ascend by byte value.
            if (v.empty()) { w.out += "{}"; break; }
            w.out += '{';
            ++w.depth;
            bool first = true;
            for (auto i = v.begin(); i != v.end(); ++i) {
                if (!first) w.out += ',';
                first = false;
                w.newline();
                writeString(w, i.key());
                w.colon();
                writeValue(w, i.value());
            }
            --w.depth;
            w.newline();
            w.out += '}';
            break;
        }
        // Binary and discarded values end here; nothing is appended, so the text around them is
        // incomplete.
        default: w.failed = true; break;
    }
}

bool keyEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded; other bytes, UTF-8 included, must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool tooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string and brackets after it are
            // still taken as text.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth at 64, the 64th open bracket is accepted and the 65th returns true.
            if (++depth > maxDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Surplus closing brackets are ignored; a negative depth would let later nesting go
            // past the limit uncounted.
            --depth;
        }
    }
    return false;
}

std::string parse(std::string_view text, Value& out) {
    if (tooDeep(text)) return "JSON nested too deeply";
    // The last argument turns exceptions off, so bad text comes back as a discarded value, tested
    // next.
    Value j = Value::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return "invalid JSON";
    out = std::move(j);
    return {};
}

}  // namespace json
