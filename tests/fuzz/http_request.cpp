// Raw bytes from a loopback socket: the server's request reader, then the guard and the query
// reader a handler uses.
#include "core/core.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const core::Router router = [] {
        core::Router r;
        r.handle("/", [](const core::Request& req, core::Response& res) {
            res.body = req.param("exe") + req.param("pref") + req.header("Content-Type");
        });
        return r;
    }();
    static const core::Guard guard =
        core::makeGuard("http://127.0.0.1:8321", "0123456789abcdef0123456789abcdef0123", router);
    auto req = core::parseRequest(asText(data, size));
    if (!req) return 0;
    core::Response res;
    guard.serve(*req, res);
    FUZZ_CHECK(res.status == 200 || res.status == 403);
    return 0;
}
