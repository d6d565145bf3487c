#include <chrono>
#include <mutex>
#include <thread>

#include "core/core.h"
#include "platform/platform.h"

namespace core {

std::string dashboardURL;
std::string apiToken;

namespace {
std::mutex trayMu;
std::function<void()> trayRemover;
std::mutex cleanupMu;
std::function<void()> cleanupAction;
}  // namespace

void setTrayRemover(std::function<void()> f) {
    std::lock_guard<std::mutex> lk(trayMu);
    trayRemover = std::move(f);
}

void setCleanupAction(std::function<void()> f) {
    std::lock_guard<std::mutex> lk(cleanupMu);
    cleanupAction = std::move(f);
}

void cleanup() {
    // Closed applications and stopped services are deliberately left as they are.
    std::function<void()> undo;
    {
        std::lock_guard<std::mutex> lk(cleanupMu);
        undo = cleanupAction;
    }
    if (undo) undo();
}

void exitSequence(int pauseMs) {
    std::function<void()> remove;
    {
        std::lock_guard<std::mutex> lk(trayMu);
        remove = trayRemover;
    }
    try {
        if (remove) remove();
        cleanup();
    } catch (...) {
    }
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    platform::exitNow(0);
}

void go(std::function<void()> f) {
    try {
        std::thread([f = std::move(f)] {
            try {
                f();
            } catch (...) {
            }
        }).detach();
    } catch (...) {
    }
}

void registerCoreRoutes(Router& r) {
    r.handle("/api/quit", [](const Request&, Response&) {
        // The answer goes out first; the pause lets it reach the page before the process ends.
        go([] { exitSequence(150); });
    });
}

}  // namespace core
