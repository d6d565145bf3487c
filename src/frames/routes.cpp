// The captures endpoints. An entry is either the figures of a capture or its error, so the
// answers are written field by field here rather than from one record.
#include "frames/frames.h"
#include "platform/platform.h"

namespace frames {

namespace {

// Request body of the delete route. The name in it comes from the client, so the handler tests its
// form and looks for it in the folder listing before building a path from it.
struct NameBody {
    std::string File;
};

}  // namespace
}  // namespace frames

namespace json {
template <> struct Record<frames::NameBody> {
    static constexpr auto fields = std::make_tuple(field("file", &frames::NameBody::File));
};
}  // namespace json

namespace frames {

namespace {

// The caller owns `first` and passes the same variable for each member of one object: it starts
// true, the first call clears it, and later calls put a comma in front. Two calls for "file" and
// "app" give "file":...,"app":... with no trailing comma.
template <class T>
void member(json::Writer& w, bool& first, const char* key, const T& v) {
    if (!first) w.out += ',';
    first = false;
    json::writeString(w, key);
    w.out += ':';
    json::write(w, v);
}

// The entry's members without the closing brace, so the detail answer can add its series.
void openEntry(json::Writer& w, const CaptureEntry& e) {
    bool first = true;
    w.out += '{';
    member(w, first, "file", e.File);
    // An entry with an error carries just "file" and "error". Returning here keeps the figures out
    // of the answer, so a client can tell the two kinds apart by the "error" member.
    if (!e.Error.empty()) {
        member(w, first, "error", e.Error);
        return;
    }
    member(w, first, "app", e.App);
    member(w, first, "frames", e.Fig.Frames);
    member(w, first, "seconds", e.Fig.Seconds);
    member(w, first, "avgFps", e.Fig.AvgFps);
    member(w, first, "low1Fps", e.Fig.Low1Fps);
    member(w, first, "low01Fps", e.Fig.Low01Fps);
    member(w, first, "p99Ms", e.Fig.P99Ms);
    member(w, first, "p999Ms", e.Fig.P999Ms);
    member(w, first, "maxMs", e.Fig.MaxMs);
    member(w, first, "stutters", e.Fig.Stutters);
    member(w, first, "skipped", e.Skipped);
    member(w, first, "modified", e.Modified);
}

// Moves the text out of the writer, so this has to be the last use of `w`. When the writer has
// failed, the body is left as it was and only the content type is set.
void writeRaw(core::Response& res, json::Writer& w) {
    res.setHeader("Content-Type", "application/json");
    if (w.failed) return;
    res.body = std::move(w.out);
    res.body += '\n';
}

// Sets no status itself; the detail route sets 400 after calling it.
void noSuchCapture(core::Response& res) { core::writeJSON(res, core::OkMessage{"No such capture.", false}); }

}  // namespace

void registerFramesRoutes(core::Router& r) {
    r.handle("/api/captures", [](const core::Request&, core::Response& res) {
        const std::string folder = capturesFolder();
        // Without a captures folder nothing is listed, and the answer still has its full shape
        // with an empty folder text and an empty array.
        auto list = folder.empty() ? std::vector<CaptureEntry>{} : listCaptures(folder);
        json::Writer w;
        w.out += "{\"folder\":";
        json::writeString(w, folder);
        w.out += ",\"captures\":[";
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) w.out += ',';
            openEntry(w, list[i]);
            // Supplies the brace that openEntry leaves off, also after an error entry.
            w.out += '}';
        }
        w.out += "]}";
        writeRaw(res, w);
    });
    r.handle("/api/capture", [](const core::Request& req, core::Response& res) {
        auto e = captureByName(capturesFolder(), req.param("file"));
        if (!e) {
            noSuchCapture(res);
            res.status = 400;
            return;
        }
        json::Writer w;
        openEntry(w, *e);
        // The same test as in openEntry, so the series follows only an entry that has its figures.
        if (e->Error.empty()) {
            // Starts as false because openEntry has already written members, so "series" needs its
            // comma.
            bool first = false;
            member(w, first, "series", e->Chart.Points);
            member(w, first, "bucketFrames", e->Chart.BucketFrames);
        }
        w.out += '}';
        writeRaw(res, w);
    });
    r.handle("/api/captures/delete", [](const core::Request& req, core::Response& res) {
        if (req.method != "POST") {
            core::writeJSON(res, core::OkMessage{"Use POST to delete a capture.", false});
            return;
        }
        NameBody body;
        core::readBody(req, body);
        const std::string folder = capturesFolder();
        // Both checks come before the listing, so a malformed name never reaches the file system.
        if (folder.empty() || !validCaptureName(body.File)) return noSuchCapture(res);
        auto files = platform::listFiles(folder);
        bool found = false;
        // A failed listing leaves `found` false and is answered like a missing capture. The name
        // must equal a listed one exactly.
        if (files)
            for (const auto& f : *files) found = found || f.name == body.File;
        if (!found) return noSuchCapture(res);
        // Empty text means success; otherwise it is the reason shown to the user.
        std::string err = platform::recycleFile(platform::joinPath(folder, body.File));
        if (!err.empty()) {
            core::writeJSON(res, core::OkMessage{"Couldn't delete that capture: " + err, false});
            return;
        }
        core::writeJSON(res, json::Value{{"ok", true}});
    });
    r.handle("/api/captures/open", [](const core::Request& req, core::Response& res) {
        if (req.method != "POST") {
            core::writeJSON(res, core::OkMessage{"Use POST to open the captures folder.", false});
            return;
        }
        const std::string folder = capturesFolder();
        // The folder is tested first, so openFolder is never called with empty text.
        if (folder.empty() || !platform::openFolder(folder)) {
            core::writeJSON(res, core::OkMessage{"Couldn't open the captures folder.", false});
            return;
        }
        core::writeJSON(res, json::Value{{"ok", true}});
    });
}

}  // namespace frames
