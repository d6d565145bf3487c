// The capture reader. Captures run to hundreds of megabytes, so the reader streams: the bytes come
// in pieces, and only a record cut at the end of a piece is carried over. Once the header is
// read, the data lines are split where they lie, 64 bytes at a time in one pass over line feeds,
// commas and quotes, and only the two fields that matter are looked at; a line that holds a quote
// goes through the full RFC 4180 parse, which may run over line breaks inside quotes. Counted
// frame times are kept per application, since which application the summary is about is only
// known at the end.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "frames/frames.h"
#include "platform/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace frames {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);
const char* const noColumnError = "not a frame-time capture (no MsBetweenPresents column)";

bool asciiEqualFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool blank(const char* p, const char* e) {
    for (; p < e; ++p)
        if (*p != ' ' && *p != '\t') return false;
    return true;
}

// Counted times are kept in blocks: a growing vector would copy everything it holds at each
// doubling, and on a large capture that copying (and the fresh pages it touches) costs more
// than the parse.
constexpr std::size_t blockFrames = 32768;
using Block = std::unique_ptr<double[]>;

// The blocks and the joined times of a read are kept for the next one, up to a bound: written
// into memory fresh from the system, every page costs a fault and its zeroing, and on a large
// capture those cost more than reading the numbers. Only one capture is read at a time, so a
// list of captures reads them all into the same memory.
constexpr std::size_t keptBlocks = 32;              // 8 MiB
constexpr std::size_t keptTimes = 4 * 1024 * 1024;  // 32 MiB
constexpr std::size_t readPiece = 1 << 20;

struct Pool {
    std::mutex lock;
    std::vector<Block> blocks;
    std::vector<double> times;
    std::unique_ptr<char[]> piece;

    [[gnu::noinline]] Block block() {
        {
            std::lock_guard g(lock);
            if (!blocks.empty()) {
                Block b = std::move(blocks.back());
                blocks.pop_back();
                return b;
            }
        }
        return Block(new double[blockFrames]);
    }
    void giveBlocks(std::vector<Block>& used) {
        std::lock_guard g(lock);
        for (auto& b : used)
            if (blocks.size() < keptBlocks) blocks.push_back(std::move(b));
        used.clear();
    }
    // An empty vector with room for n times.
    std::vector<double> takeTimes(std::size_t n) {
        std::vector<double> out;
        {
            std::lock_guard g(lock);
            if (times.capacity() >= n) out.swap(times);
        }
        out.clear();
        out.reserve(n);
        return out;
    }
    void giveTimes(std::vector<double>&& used) {
        if (used.capacity() > keptTimes) return;
        std::lock_guard g(lock);
        if (used.capacity() > times.capacity()) times.swap(used);
    }
    std::unique_ptr<char[]> takePiece() {
        {
            std::lock_guard g(lock);
            if (piece) return std::move(piece);
        }
        return std::unique_ptr<char[]>(new char[readPiece]);
    }
    void givePiece(std::unique_ptr<char[]> used) {
        std::lock_guard g(lock);
        piece = std::move(used);
    }
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: readers may still run while the program exits
    return *p;
}

struct AppRows {
    std::string name;
    std::vector<Block> blocks;
    double* at = nullptr;  // the free part of the last block
    double* stop = nullptr;
    // The leading application's times go straight into the vector the summary gets instead (see
    // State::lead), saving the blocks and the copy out of them.
    bool inLine = false;
    std::vector<double> line;
    std::size_t counted = 0;
    std::int64_t skipped = 0;

    explicit AppRows(std::string n) : name(std::move(n)) {}
    AppRows(AppRows&&) = default;
    AppRows& operator=(AppRows&&) = default;
    ~AppRows() {
        pool().giveBlocks(blocks);
        if (line.capacity()) pool().giveTimes(std::move(line));
    }

    void add(double t) {
        ++counted;
        if (inLine) {
            line.push_back(t);
            return;
        }
        if (at == stop) {
            blocks.push_back(pool().block());
            at = blocks.back().get();
            stop = at + blockFrames;
        }
        *at++ = t;
    }
    std::vector<double> joined() {
        if (inLine) return std::move(line);
        std::vector<double> out = pool().takeTimes(counted);
        std::size_t left = counted;
        for (const auto& b : blocks) {
            const std::size_t n = std::min(left, blockFrames);
            out.insert(out.end(), b.get(), b.get() + n);
            left -= n;
        }
        return out;
    }
};

}  // namespace

namespace {

// Powers of ten a double holds exactly.
constexpr double exactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The plain form tools write ("12.3456": digits, at most one point, no sign or exponent) when its
// digits, at most 19 of them, make a whole number of at most 2^53: the number is then that whole
// number divided by a power of ten of at most 10^19, both exact in a double, and the one division
// rounds correctly, so the result is the double from_chars gives. False for anything else.
bool plainDecimal(const char* p, const char* e, double& out) {
    const char* const begin = p;
    std::uint64_t m = 0;
    unsigned d;
    while (p < e && (d = static_cast<unsigned char>(*p) - '0') < 10) {
        m = m * 10 + d;
        ++p;
    }
    std::size_t after = 0;
    const bool point = p < e && *p == '.';
    if (point) {
        const char* const first = ++p;
        while (p < e && (d = static_cast<unsigned char>(*p) - '0') < 10) {
            m = m * 10 + d;
            ++p;
        }
        after = static_cast<std::size_t>(p - first);
    }
    const std::size_t digits = static_cast<std::size_t>(p - begin) - point;
    if (p != e || digits == 0 || digits > 19 || m > (std::uint64_t{1} << 53)) return false;
    out = static_cast<double>(m) / exactPow10[after];
    return true;
}

}  // namespace

std::optional<double> frameTime(std::string_view field) {
    if (field.empty()) return std::nullopt;
    double v = 0;
    if (plainDecimal(field.data(), field.data() + field.size(), v)) {
        if (v <= 0 || v > maxFrameMs) return std::nullopt;
        return v;
    }
    auto r = std::from_chars(field.data(), field.data() + field.size(), v, std::chars_format::general);
    if (r.ec != std::errc{} || r.ptr != field.data() + field.size()) return std::nullopt;
    if (!std::isfinite(v) || v <= 0 || v > maxFrameMs) return std::nullopt;
    return v;
}

struct CaptureReader::State {
    std::string fallbackApp;
    std::uint64_t expectedBytes = 0;
    bool leadChosen = false;
    std::size_t lineBytes = 0;  // the length of the line dataLine reads, 0 elsewhere
    std::string carry;  // a record cut at the end of the last piece
    std::size_t retryAt = 0;
    bool started = false;
    bool haveHeader = false;
    bool stopped = false;  // the header ruled the file out
    std::size_t headerFields = 0;
    std::size_t ftCol = none, appCol = none;
    std::size_t need = 0;  // commas a data line is split at
    std::size_t keep = 0;  // of which the places of the first keep are looked at
    std::vector<AppRows> apps;  // in order of first appearance
    std::map<std::string, std::size_t, std::less<>> index;
    std::size_t lastApp = none, prevApp = none;
    std::int64_t unowned = 0;  // rows too short to name their application
    // Scratch of the quoted-record parse.
    std::vector<std::string> fields;
    std::vector<std::string_view> views;

    std::size_t appIndex(std::string_view name) {
        // A capture of all processes interleaves a few of them: the last two are tried first.
        if (lastApp != none && apps[lastApp].name == name) return lastApp;
        if (prevApp != none && apps[prevApp].name == name) {
            std::swap(lastApp, prevApp);
            return lastApp;
        }
        auto it = index.find(name);
        if (it == index.end()) {
            apps.emplace_back(std::string(name));
            it = index.emplace(std::string(name), apps.size() - 1).first;
        }
        prevApp = lastApp;
        lastApp = it->second;
        return lastApp;
    }

    void header(const std::vector<std::string_view>& names) {
        haveHeader = true;
        headerFields = names.size();
        std::size_t presents = none, appStart = none, frameTimeCol = none;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (presents == none && asciiEqualFold(names[i], "MsBetweenPresents")) presents = i;
            if (appStart == none && asciiEqualFold(names[i], "MsBetweenAppStart")) appStart = i;
            if (frameTimeCol == none && asciiEqualFold(names[i], "FrameTime")) frameTimeCol = i;
            if (appCol == none && asciiEqualFold(names[i], "Application")) appCol = i;
        }
        ftCol = presents != none ? presents : appStart != none ? appStart : frameTimeCol;
        if (ftCol == none) stopped = true;
        // Commas enough to end the fields read and to tell a short row.
        keep = std::max(ftCol == none ? 0 : ftCol + 1, appCol == none ? 0 : appCol + 1);
        need = std::max(keep, headerFields - 1);
    }

    // One data record: its field count and the two fields that matter (null when absent).
    void row(std::size_t count, const std::string_view* app, const std::string_view* ft) {
        std::size_t who = none;
        if (appCol == none) who = appIndex(fallbackApp);
        else if (app) who = appIndex(*app);
        if (who == none) {
            ++unowned;
            return;
        }
        std::optional<double> t;
        if (count >= headerFields && ft) t = frameTime(*ft);
        if (t) {
            if (!leadChosen && lineBytes) lead(apps[who]);
            apps[who].add(*t);
        } else {
            ++apps[who].skipped;
        }
    }

    // The first application to count a row, on a line read in place, leads: its times are written
    // into one vector set aside for as many rows as the capture's size and that line's length
    // suggest (a quarter more, within keptTimes), which is all of them in a capture of one
    // process. Past that room the vector grows as any does.
    [[gnu::noinline]] void lead(AppRows& a) {
        leadChosen = true;
        if (a.counted > 0) return;
        const std::uint64_t rows = expectedBytes / lineBytes;
        a.line = pool().takeTimes(static_cast<std::size_t>(std::min<std::uint64_t>(rows + rows / 4 + 64, keptTimes)));
        a.inLine = true;
    }

    // The places of the first limit commas of a line, in cuts; a line with more commas has at
    // least limit + 1 fields, which is all a row needs to know. False when the line holds a quote
    // (it goes through quotedRecord). This reads the header, lines completed across pieces and a
    // last line without a line feed; the data lines read in place go through dataLines.
    std::vector<std::size_t> cuts;
    bool commas(const char* p, const char* e, std::size_t limit) {
        const std::size_t n = static_cast<std::size_t>(e - p);
        std::size_t i = 0;
        cuts.clear();
#if defined(__SSE2__)
        const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"');
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote))) return false;
            if (cuts.size() >= limit) continue;
            for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma))); m && cuts.size() < limit;
                 m &= m - 1)
                cuts.push_back(i + static_cast<std::size_t>(std::countr_zero(m)));
        }
#endif
        for (; i < n; ++i) {
            if (p[i] == '"') return false;
            if (p[i] == ',' && cuts.size() < limit) cuts.push_back(i);
        }
        return true;
    }

    // Field k of a line split by commas() (k below the field count).
    std::string_view field(const char* p, const char* e, std::size_t k) const {
        const std::size_t begin = k == 0 ? 0 : cuts[k - 1] + 1;
        const std::size_t end = k < cuts.size() ? cuts[k] : static_cast<std::size_t>(e - p);
        return {p + begin, end - begin};
    }

    // A line without its line break; false when it holds a quote and was left alone.
    bool plainLine(const char* p, const char* e) {
        if (blank(p, e)) return true;
        if (!haveHeader) {
            if (!commas(p, e, static_cast<std::size_t>(-1))) return false;
            views.clear();
            for (std::size_t k = 0; k <= cuts.size(); ++k) views.push_back(field(p, e, k));
            header(views);
            return true;
        }
        if (!commas(p, e, need)) return false;
        const std::size_t fields = cuts.size() + 1;
        std::string_view app, ft;
        if (appCol < fields) app = field(p, e, appCol);
        if (ftCol < fields) ft = field(p, e, ftCol);
        row(fields, appCol < fields ? &app : nullptr, ftCol < fields ? &ft : nullptr);
        return true;
    }

    // A record that holds a quote, parsed by RFC 4180 from p. Returns the first byte after it, or
    // nullptr when the record runs past the bytes at hand and more may come.
    const char* quotedRecord(const char* p, const char* end, bool eof) {
        const bool wantAll = !haveHeader;
        std::size_t idx = 0;
        fields.clear();
        std::string cur;
        std::string_view app, ft;
        std::string appText, ftText;
        bool haveApp = false, haveFt = false;
        const char* c = p;
        for (;;) {
            cur.clear();
            if (c < end && *c == '"') {
                ++c;
                for (;;) {
                    const char* q = static_cast<const char*>(std::memchr(c, '"', static_cast<std::size_t>(end - c)));
                    if (!q) {
                        if (!eof) return nullptr;
                        cur.append(c, end);  // an unclosed quote runs to the end of the file
                        c = end;
                        break;
                    }
                    cur.append(c, q);
                    if (q + 1 == end && !eof) return nullptr;  // "" or the closing quote: not known yet
                    if (q + 1 < end && q[1] == '"') {
                        cur += '"';
                        c = q + 2;
                        continue;
                    }
                    c = q + 1;
                    break;
                }
            }
            // The field's plain text, or what follows its closing quote, kept as written up to the
            // comma or line feed, except the CR of a CRLF.
            const char* t = c;
            while (t < end && *t != ',' && *t != '\n') ++t;
            if (t == end && !eof) return nullptr;
            const char* te = t;
            if (te < end && *te == '\n' && te > c && te[-1] == '\r') --te;
            cur.append(c, te);
            c = t;
            if (wantAll) fields.push_back(cur);
            if (idx == ftCol) { ftText = cur; haveFt = true; }
            if (idx == appCol) { appText = cur; haveApp = true; }
            ++idx;
            if (c < end && *c == ',') {
                ++c;
                continue;
            }
            break;  // a line feed or the end of the file
        }
        const char* next = c < end ? c + 1 : end;
        if (wantAll) {
            views.assign(fields.begin(), fields.end());
            header(views);
        } else {
            app = appText;
            ft = ftText;
            row(idx, haveApp ? &app : nullptr, haveFt ? &ft : nullptr);
        }
        return next;
    }

    // The bytes of [b, min(b + 64, end)) that are line feeds, commas and quotes, as bit masks.
    static void classify(const char* b, const char* end, std::uint64_t& lf, std::uint64_t& comma, std::uint64_t& quote) {
        if (end - b < 64) {
            alignas(16) char tail[64] = {};
            std::memcpy(tail, b, static_cast<std::size_t>(end - b));
            classify(tail, tail + 64, lf, comma, quote);
            return;
        }
#if defined(__SSE2__)
        const __m128i nl = _mm_set1_epi8('\n'), cm = _mm_set1_epi8(','), qt = _mm_set1_epi8('"');
        lf = comma = quote = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
            const int shift = 16 * k;
            lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)))) << shift;
            comma |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cm)))) << shift;
            quote |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, qt)))) << shift;
        }
#else
        lf = comma = quote = 0;
        for (int k = 0; k < 64; ++k) {
            lf |= std::uint64_t{b[k] == '\n'} << k;
            comma |= std::uint64_t{b[k] == ','} << k;
            quote |= std::uint64_t{b[k] == '"'} << k;
        }
#endif
    }

    // Data lines read straight from [p, end), 64 bytes classified at a time: each line's commas
    // are noted as the bytes go by, so a line is never looked at twice. Stops before a line that
    // holds a quote (it goes through quotedRecord) and before a line not ended within the bytes;
    // returns where it stopped. This is where the reading of a large capture spends its time.
    std::vector<const char*> lineCuts;
    const char* dataLines(const char* p, const char* end) {
        if (lineCuts.size() != keep) lineCuts.assign(keep, nullptr);
        const char** cut = lineCuts.data();
        const char* ls = p;  // the start of the current line
        std::size_t nc = 0;  // its commas so far
        for (const char* b = p; b < end; b += 64) {
            std::uint64_t lf, comma, quote;
            classify(b, end, lf, comma, quote);
            for (;;) {
                // Bits of this block before the next line feed (all of them when none).
                const std::uint64_t before = lf ? (lf & (~lf + 1)) - 1 : ~std::uint64_t{0};
                if (quote & before) return ls;
                for (std::uint64_t c = comma & before; c; c &= c - 1) {
                    if (nc < keep) cut[nc] = b + std::countr_zero(c);
                    ++nc;
                }
                if (!lf) break;
                const int i = std::countr_zero(lf);
                dataLine(ls, b + i, nc);
                ls = b + i + 1;
                nc = 0;
                const std::uint64_t done = i == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << i) - 1;
                lf &= ~done;
                comma &= ~done;
                quote &= ~done;
            }
        }
        return ls;
    }

    // A data line without a quote with nc commas, the places of the first keep in lineCuts.
    void dataLine(const char* p, const char* const end, std::size_t nc) {
        const char* e = end;
        if (e > p && e[-1] == '\r') --e;
        if (nc == 0 && blank(p, e)) return;
        const std::size_t cuts = std::min(nc, need), fields = cuts + 1;
        const char* const* cut = lineCuts.data();
        auto field = [&](std::size_t k) {
            const char* b = k == 0 ? p : cut[k - 1] + 1;
            const char* f = k < cuts ? cut[k] : e;
            return std::string_view(b, static_cast<std::size_t>(f - b));
        };
        std::string_view app, ft;
        if (appCol < fields) app = field(appCol);
        if (ftCol < fields) ft = field(ftCol);
        lineBytes = static_cast<std::size_t>(end - p) + 1;
        row(fields, appCol < fields ? &app : nullptr, ftCol < fields ? &ft : nullptr);
        lineBytes = 0;
    }

    // Reads whole records from [p, end); returns where the unread rest begins.
    const char* records(const char* p, const char* end, bool eof) {
        while (p < end && !stopped) {
            if (haveHeader) {
                p = dataLines(p, end);
                if (p == end) break;
            }
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl && !eof) return p;
            const char* e = nl ? nl : end;
            if (e > p && e[-1] == '\r') --e;
            if (plainLine(p, e)) {
                p = nl ? nl + 1 : end;
                continue;
            }
            const char* next = quotedRecord(p, end, eof);
            if (!next) return p;
            p = next;
        }
        return stopped ? end : p;
    }

    void take(const char* p, const char* end) {
        // Records cut by the last piece are completed a line at a time; the rest is read in place.
        while (!carry.empty() && p < end && !stopped) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* upto = nl ? nl + 1 : end;
            carry.append(p, upto);
            p = upto;
            // A quoted record over many lines is parsed again only once it has doubled, so its
            // reading stays linear however long it runs.
            if (carry.size() < retryAt) continue;
            const char* b = carry.data();
            const char* rest = records(b, b + carry.size(), false);
            carry.erase(0, static_cast<std::size_t>(rest - b));
            retryAt = carry.empty() ? 0 : 2 * carry.size();
        }
        if (p < end && !stopped) {
            const char* rest = records(p, end, false);
            carry.assign(rest, end);
        }
    }
};

CaptureReader::CaptureReader(std::string fallbackApp, std::uint64_t expectedBytes) : s(new State) {
    s->fallbackApp = std::move(fallbackApp);
    s->expectedBytes = expectedBytes;
    s->leadChosen = expectedBytes == 0;
}
CaptureReader::~CaptureReader() { delete s; }

void CaptureReader::feed(std::string_view bytes) {
    if (s->stopped || bytes.empty()) return;
    if (!s->started) {
        // The byte order mark is looked for once three bytes are in.
        s->carry.append(bytes);
        if (s->carry.size() < 3) return;
        s->started = true;
        std::string first = std::move(s->carry);
        s->carry.clear();
        std::string_view v = first;
        if (v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
        s->take(v.data(), v.data() + v.size());
        return;
    }
    s->take(bytes.data(), bytes.data() + bytes.size());
}

CaptureData CaptureReader::finish() {
    CaptureData out;
    if (!s->stopped) {
        std::string_view v = s->carry;
        if (!s->started && v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
        s->started = true;
        const char* b = v.data();
        s->records(b, b + v.size(), true);
        s->carry.clear();
    }
    if (!s->haveHeader || s->ftCol == none) {
        out.Error = noColumnError;
        return out;
    }
    // The application with the most counted rows, the first seen on a tie. The desktop
    // compositor presents in every capture of all processes, so it is chosen only when nothing
    // else presented.
    std::size_t best = none;
    for (std::size_t i = 0; i < s->apps.size(); ++i) {
        const auto& a = s->apps[i];
        if (a.counted == 0 || a.name == "dwm.exe") continue;
        if (best == none || a.counted > s->apps[best].counted) best = i;
    }
    if (best == none)
        for (std::size_t i = 0; i < s->apps.size(); ++i)
            if (s->apps[i].counted > 0) best = i;
    if (best == none) {
        out.Error = "no frames";
        return out;
    }
    auto& a = s->apps[best];
    out.App = a.name;
    out.Times = a.joined();
    out.Skipped = a.skipped + s->unowned;
    return out;
}

CaptureData readCaptureText(std::string_view text, const std::string& fallbackApp) {
    CaptureReader r(fallbackApp, text.size());
    r.feed(text);
    return r.finish();
}

void giveBackTimes(std::vector<double>&& times) { pool().giveTimes(std::move(times)); }

std::string appFromFileName(std::string_view name) {
    auto cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    if (name.size() >= 4 && asciiEqualFold(name.substr(name.size() - 4), ".csv")) name.remove_suffix(4);
    return std::string(name);
}

CaptureData readCapture(const std::string& path) {
    CaptureData out;
    const auto size = platform::fileSize(path);
    if (size && *size > maxCaptureBytes) {
        out.Error = "too large (over 256 MiB)";
        return out;
    }
    std::string error;
    auto file = platform::openFileStream(path, error);
    if (!file) {
        out.Error = error.empty() ? "cannot be opened" : error;
        return out;
    }
    CaptureReader reader(appFromFileName(path), size.value_or(0));
    std::unique_ptr<char[]> buf = pool().takePiece();
    std::uint64_t total = 0;
    for (;;) {
        std::int64_t got = file->read(buf.get(), readPiece);
        if (got < 0) {
            out.Error = "cannot be read";
            break;
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        if (total > maxCaptureBytes) {  // grew while it was read
            out.Error = "too large (over 256 MiB)";
            break;
        }
        reader.feed(std::string_view(buf.get(), static_cast<std::size_t>(got)));
    }
    pool().givePiece(std::move(buf));
    return out.Error.empty() ? reader.finish() : out;
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace frames
