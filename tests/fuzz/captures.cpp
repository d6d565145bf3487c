// Capture files: the streaming reader, whole and fed in uneven pieces (which must read the
// same), then the figures and the chart series of whatever it counted.
#include <cmath>

#include "frames/frames.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    frames::CaptureData whole = frames::readCaptureText(text, "fallback");

    // Piece sizes from the input's first byte: 1 to 16 bytes, so cuts land everywhere.
    const std::size_t step = size ? (static_cast<unsigned char>(text[0]) % 16) + 1 : 1;
    frames::CaptureReader reader("fallback");
    for (std::size_t i = 0; i < size; i += step) reader.feed(text.substr(i, step));
    frames::CaptureData pieces = reader.finish();
    FUZZ_CHECK(pieces.Error == whole.Error);
    FUZZ_CHECK(pieces.App == whole.App);
    FUZZ_CHECK(pieces.Times == whole.Times);
    FUZZ_CHECK(pieces.Skipped == whole.Skipped);

    FUZZ_CHECK(whole.Error.empty() == !whole.Times.empty());
    FUZZ_CHECK(whole.Skipped >= 0);
    for (double t : whole.Times) FUZZ_CHECK(std::isfinite(t) && t > 0 && t <= frames::maxFrameMs);

    frames::Series s = frames::reduceSeries(whole.Times);
    FUZZ_CHECK(s.Points.size() <= 1000);
    FUZZ_CHECK(static_cast<std::size_t>(s.BucketFrames) * s.Points.size() >= whole.Times.size());
    std::vector<double> times = whole.Times;
    frames::Figures f = frames::summarize(times);
    FUZZ_CHECK(f.Frames == static_cast<std::int64_t>(whole.Times.size()));
    if (f.Frames > 0) {
        FUZZ_CHECK(f.P99Ms <= f.P999Ms && f.P999Ms <= f.MaxMs);
        FUZZ_CHECK(std::isfinite(f.AvgFps) && f.AvgFps > 0);
        FUZZ_CHECK(f.Stutters >= 0 && f.Stutters < f.Frames);
        frames::CaptureEntry e = frames::entryFrom("x.csv", whole, 0);
        FUZZ_CHECK(e.Error.empty());
        FUZZ_CHECK(json::encode(e.Chart.Points).has_value());
    }
    return 0;
}
