// The HTTP/1.1 server: Boost.Beast over a blocking Asio socket, one thread per connection,
// keep-alive, no time limits. Handlers only ever see core::Request and core::Response.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "core/core.h"

namespace core {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct Listener {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

Listener* openListener() {
    auto* l = new Listener;  // lives for the whole process
    boost::system::error_code ec;
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
    l->acceptor.open(ep.protocol(), ec);
    if (!ec) l->acceptor.bind(ep, ec);
    if (!ec) l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        delete l;
        return nullptr;
    }
    return l;
}

int listenerPort(const Listener* l) {
    boost::system::error_code ec;
    auto ep = l->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

namespace {

Request toRequest(const http::request<http::string_body>& m) {
    Request r;
    r.method = std::string(m.method_string());
    std::string_view target = m.target();
    // An absolute-form target ("http://host:port/path") names the same path as its origin form.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && json::keyEquals(target.substr(0, scheme.size()), scheme)) {
            auto slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    auto q = target.find('?');
    r.path = percentDecode(target.substr(0, q), false);
    if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    for (const auto& f : m) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = m.body();
    return r;
}

// Writes a plain answer that ends the connection.
void writeClosing(tcp::socket& sock, const Response& res, unsigned version) {
    http::response<http::string_body> out{static_cast<http::status>(res.status), version};
    for (const auto& [k, v] : res.headers) out.set(k, v);
    out.set(http::field::connection, "close");
    out.body() = res.body;
    out.prepare_payload();
    boost::system::error_code ec;
    http::write(sock, out, ec);
}

// After a refusal sent while the client may still be sending its body: closing at once would
// reset the connection and lose the answer, so the rest is read and thrown away (up to a bound)
// until the client closes.
void drainAndClose(tcp::socket& sock) {
    boost::system::error_code ec;
    sock.shutdown(tcp::socket::shutdown_send, ec);
    char scratch[16384];
    for (std::size_t total = 0; !ec && total < 64 * maxBodyBytes;)
        total += sock.read_some(asio::buffer(scratch), ec);
}

void serveConnection(tcp::socket sock, const std::function<void(const Request&, Response&)>& handler) {
    boost::beast::flat_buffer buf;
    for (;;) {
        boost::system::error_code ec;
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
        parser.body_limit(maxBodyBytes);
        http::read_header(sock, buf, parser, ec);
        if (!ec && !parser.is_done() &&
            boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
            http::response<http::empty_body> cont{http::status::continue_, parser.get().version()};
            http::write(sock, cont, ec);
        }
        if (!ec && !parser.is_done()) http::read(sock, buf, parser, ec);
        if (ec) {
            if (ec == http::error::body_limit || ec == http::error::header_limit) {
                Response refusal;
                refuseRequest(refusal, ec == http::error::body_limit ? 413 : 431);
                writeClosing(sock, refusal, 11);
                drainAndClose(sock);
            } else if (ec != http::error::end_of_stream && ec != asio::error::eof &&
                       ec != asio::error::connection_reset) {
                Response bad;
                writeError(bad, 400, "400 Bad Request");
                writeClosing(sock, bad, 11);
            }
            break;
        }
        auto& msg = parser.get();
        Request req = toRequest(msg);
        Response res;
        try {
            if (!refuseOverLimits(req, res)) handler(req, res);
        } catch (...) {
            res = Response{};
            res.status = 500;
        }
        http::response<http::string_body> out{static_cast<http::status>(res.status), msg.version()};
        for (const auto& [k, v] : res.headers) out.set(k, v);
        if (res.header("Content-Type").empty() && !res.body.empty()) out.set(http::field::content_type, "text/plain; charset=utf-8");
        out.body() = std::move(res.body);
        out.keep_alive(msg.keep_alive());
        out.prepare_payload();
        if (msg.method() == http::verb::head) {
            // The headers of the answer a GET would get, without its body.
            http::response_serializer<http::string_body> sr{out};
            http::write_header(sock, sr, ec);
        } else {
            http::write(sock, out, ec);
        }
        if (ec || !out.keep_alive()) break;
    }
    boost::system::error_code ignored;
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
}

}  // namespace

std::optional<Request> parseRequest(std::string_view bytes) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
    parser.body_limit(maxBodyBytes);
    parser.eager(true);
    boost::system::error_code ec;
    while (!bytes.empty() && !parser.is_done()) {
        std::size_t used = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
        // The parser wants the unused bytes again together with more; there are no more, so the
        // request is incomplete. Offering the same bytes again breaks its contract (and asserts).
        if (ec == http::error::need_more) break;
        if (ec || used == 0) break;
        bytes.remove_prefix(used);
    }
    if (ec || !parser.is_done()) return std::nullopt;
    return toRequest(parser.get());
}

std::optional<Response> fetchLoopback(int port, const std::string& path, std::chrono::milliseconds limit) {
    if (port <= 0 || port > 65535) return std::nullopt;
    asio::io_context io;
    tcp::socket sock(io);
    boost::beast::flat_buffer buf;
    http::request<http::empty_body> req{http::verb::get, path, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set(http::field::connection, "close");
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * maxBodyBytes);
    bool done = false;
    tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    sock.async_connect(at, [&](boost::system::error_code ec) {
        if (ec) return;
        http::async_write(sock, req, [&](boost::system::error_code ec, std::size_t) {
            if (ec) return;
            http::async_read(sock, buf, parser, [&](boost::system::error_code ec, std::size_t) { done = !ec; });
        });
    });
    io.run_for(limit);
    // Whatever is still under way is cancelled and its handlers finish before anything they
    // refer to goes away.
    boost::system::error_code ignored;
    sock.close(ignored);
    io.restart();
    io.run();
    if (!done) return std::nullopt;
    Response res;
    auto& msg = parser.get();
    res.status = static_cast<int>(msg.result_int());
    for (const auto& f : msg) res.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    res.body = std::move(msg.body());
    return res;
}

void startServer(Listener* l, std::function<void(const Request&, Response&)> handler) {
    auto h = std::make_shared<std::function<void(const Request&, Response&)>>(std::move(handler));
    std::thread([l, h] {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket sock(l->io);
            l->acceptor.accept(sock, ec);
            if (ec) {
                if (!l->acceptor.is_open()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            sock.set_option(tcp::no_delay(true), ec);
            try {
                std::thread([s = std::move(sock), h]() mutable {
                    try {
                        serveConnection(std::move(s), *h);
                    } catch (...) {
                    }
                }).detach();
            } catch (...) {
                // Out of threads: this connection is dropped, the server goes on.
            }
        }
    }).detach();
}

}  // namespace core
