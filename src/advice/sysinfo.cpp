// The system report, gathered once in the background and served as the exact bytes the script
// printed (the stored bytes never change, so readers copy the pointer under the lock and write
// outside it), and the two hardware routes.
#include <mutex>

#include "advice/advice.h"
#include "platform/platform.h"

namespace advice {

namespace {

constexpr int kReportLimitMs = 30000;
constexpr std::string_view kPending = R"({"pending":true})";

std::mutex reportMu;
std::shared_ptr<const std::string> report;

void storeReport(std::string bytes) {
    auto stored = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard lock(reportMu);
    report = std::move(stored);
}

}  // namespace

bool reportUsable(std::string_view output) { return core::trim(output).size() > 2; }

void gatherSysInfo() {
    auto r = core::runWithLimit("powershell", core::powerShellArgs(reportScript), kReportLimitMs, false);
    if (r.ok()) {
        if (reportUsable(r.output)) storeReport(std::move(r.output));
        return;
    }
    // No Windows PowerShell (the Linux preview): a report of the same shape from the platform's
    // own sources. On Windows there is none and the report stays pending.
    if (auto native = platform::nativeSystemReport()) {
        std::string text = systemReportJSON(*native);
        if (reportUsable(text)) storeReport(std::move(text));
    }
}

std::shared_ptr<const std::string> sysInfo() {
    std::lock_guard lock(reportMu);
    return report;
}

void registerHardwareRoutes(core::Router& r) {
    r.handle("/api/specs", [](const core::Request&, core::Response& res) {
        Specs answer = specs;
        answer.Tier = classify().Tier;
        core::writeJSON(res, answer);
    });
    r.handle("/api/sysinfo", [](const core::Request&, core::Response& res) {
        res.setHeader("Content-Type", "application/json");
        if (auto stored = sysInfo()) res.body = *stored;
        else res.body = kPending;
    });
}

}  // namespace advice
