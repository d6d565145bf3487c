/*
 * Checks the DSX controller output by sending real UDP datagrams to a loopback socket and
 * comparing the received JSON as text. Receiver owns the socket, and its port is what the tests
 * pass to sendDSXTo. The remaining tests cover the temperature colours and the messages of the
 * lightbar sync switch, which is process-wide state and has to end up off.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "controller/controller.h"

namespace {

// A UDP socket on a free loopback port that hands back what arrives.
struct Receiver {
    int fd = -1;
    int port = 0;
    Receiver() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one, and getsockname then reads back which. If a call
        // here fails, port stays 0, which the test checks before sending.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Receiver() { close(fd); }
    std::optional<std::string> next(int timeoutMs = 2000) {
        pollfd p{fd, POLLIN, 0};
        // Anything but 1 is a timeout or an error; both come back as no datagram.
        if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        // Larger than the biggest UDP payload, so no datagram is cut short.
        char buf[65536];
        auto n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }
};

// Both instructions share everything after the selector, so that ending is built once. The extra
// values form one JSON string: trigger(16, "1,7") gives parameters [0,16,"1,7"] and then
// [1,16,"1,7"].
std::string trigger(int mode, const std::string& extra) {
    std::string one = ",\"" + extra + "\"],\"type\":\"TriggerUpdate\"}";
    return "{\"instructions\":[{\"parameters\":[0," + std::to_string(mode) + one + ",{\"parameters\":[1," +
           std::to_string(mode) + one + "]}";
}

}  // namespace

TEST(DSX, DatagramsArriveByteForByte) {
    Receiver rx;
    ASSERT_GT(rx.port, 0);
    using controller::sendDSXTo;
    // Every trigger preset: two instructions, the selector 0 then 1.
    struct Case {
        const char* name;
        int mode;
        const char* extra;
    };
    for (Case c : {Case{"off", 0, ""}, {"soft", 3, ""}, {"medium", 4, ""}, {"hard", 6, ""}, {"rigid", 7, ""},
                   {"rifle", 17, "1,7,8"}, {"pistol", 16, "1,7"}, {"sniper", 13, "6,8"}, {"bow", 14, "1,8,2,5"}}) {
        const auto* p = controller::findTriggerPreset(c.name);
        ASSERT_TRUE(p) << c.name;
        ASSERT_EQ(sendDSXTo("127.0.0.1", rx.port, {controller::triggerUpdate(0, p->Mode, p->Extra),
                                                   controller::triggerUpdate(1, p->Mode, p->Extra)}),
                  "");
        EXPECT_EQ(rx.next().value_or("(nothing)"), trigger(c.mode, c.extra)) << c.name;
    }
    // Waits only briefly, since silence is the expected outcome.
    EXPECT_FALSE(rx.next(100)) << "one datagram per send";

    // An empty result means the send worked, otherwise it holds the error text. Colour values
    // outside 0 to 255 go out unclamped.
    ASSERT_EQ(sendDSXTo("127.0.0.1", rx.port, {controller::rgbUpdate(300, 0, -5)}), "");
    EXPECT_EQ(rx.next().value_or(""), R"({"instructions":[{"parameters":[0,300,0,-5],"type":"RGBUpdate"}]})");
    ASSERT_EQ(sendDSXTo("127.0.0.1", rx.port, {controller::resetToUserSettings()}), "");
    EXPECT_EQ(rx.next().value_or(""), R"({"instructions":[{"parameters":[],"type":"ResetToUserSettings"}]})");

    EXPECT_NE(sendDSXTo("not an address", rx.port, {controller::resetToUserSettings()}), "");
    for (const char* bad : {"Bow", "", "bow "}) EXPECT_FALSE(controller::findTriggerPreset(bad)) << bad;
    EXPECT_EQ(controller::dsxApplyPreset("laser"), (std::pair<std::string, std::string>{"", "unknown preset"}));
}

// 0 and below is blue, 1 to 40 green, 85 and above red. In between, red is (t - 40) * 255 / 45 cut
// to a whole number and green is 255 minus that: 50 gives 56 and 199.
TEST(DSX, LightbarColourFollowsTemperature) {
    struct Case {
        std::int64_t t;
        controller::Rgb want;
    };
    for (Case c : {Case{0, {0, 200, 255}}, {-3, {0, 200, 255}}, {1, {0, 255, 30}}, {39, {0, 255, 30}},
                   {40, {0, 255, 30}}, {50, {56, 199, 30}}, {60, {113, 142, 30}}, {70, {170, 85, 30}},
                   {80, {226, 29, 30}}, {84, {249, 6, 30}}, {85, {255, 0, 30}}, {120, {255, 0, 30}}}) {
        auto got = controller::lightbarColour(c.t);
        EXPECT_EQ(got, c.want) << c.t << " °C gave " << got.R << "," << got.G << "," << got.B;
    }
}

// Stopping is harmless when nothing runs, a second start is refused, and a start right after a
// stop must succeed. The last call leaves no loop behind.
TEST(DSX, AtMostOneLightbarLoop) {
    EXPECT_EQ(controller::dsxSyncSet(false), "Lightbar sync stopped.");
    EXPECT_EQ(controller::dsxSyncSet(true), "Lightbar now mirrors GPU temp (green cool -> red hot).");
    EXPECT_EQ(controller::dsxSyncSet(true), "Lightbar sync already running.");
    EXPECT_EQ(controller::dsxSyncSet(false), "Lightbar sync stopped.");
    EXPECT_EQ(controller::dsxSyncSet(false), "Lightbar sync stopped.");
    EXPECT_EQ(controller::dsxSyncSet(true), "Lightbar now mirrors GPU temp (green cool -> red hot).");
    EXPECT_EQ(controller::dsxSyncSet(false), "Lightbar sync stopped.");
}
