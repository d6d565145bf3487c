// Start-up in its fixed order and the ways the process ends. The instance comes first: only one
// copy runs per user session (per LOCALAPPDATA on Linux). Then the listening socket, so the
// address is known before the slow hardware inventory; nothing is served until the token, the
// pages and the routes exist.
#include "advice/advice.h"
#include "boost/boost.h"
#include "controller/controller.h"
#include "core/core.h"
#include "cputune/cputune.h"
#include "display/display.h"
#include "frames/frames.h"
#include "guides/guides.h"
#include "platform/platform.h"
#include "profiles/profiles.h"
#include "shell/shell.h"
#include "telemetry/telemetry.h"
#include "tweaks/tweaks.h"

namespace {

std::string dashboardPage;
std::string overlayPage;

core::Handler pageHandler(const std::string& page) {
    return [&page](const core::Request&, core::Response& res) {
        res.setHeader("Content-Type", "text/html; charset=utf-8");
        res.body = page;
    };
}

}  // namespace

int main(int argc, char** argv) {
    platform::init();
    // 0. One running copy. An elevated copy started to replace this program's earlier copy first
    // lets that one end; a start that finds another copy owning the instance shows that copy's
    // dashboard and ends here, before any server, tray, background task or undo of its own.
    if (auto replaced = core::replacedProcess(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)))
        core::awaitReplacedCopy(*replaced, std::chrono::seconds(10));
    if (platform::claimInstance(shell::localAppDir()) == platform::InstanceClaim::HeldElsewhere)
        return shell::showRunningCopy();

    // Every exit path's cleanup keeps a recording in progress, stops the frame counter's trace
    // session (it would outlive the process) and switches off what the tweaks switched on.
    core::setCleanupAction([] {
        frames::shutdownFrames();
        tweaks::undoToggles();
    });

    // 1-2. Loopback listener on a port of the system's choosing.
    core::Listener* listener = core::openListener();
    if (!listener) return 0;
    core::dashboardURL = "http://127.0.0.1:" + std::to_string(core::listenerPort(listener));

    // 3-4. Hardware inventory and tier (the socket exists; early connections wait in its queue).
    advice::specs = advice::detectSpecs();
    advice::specs.Tier = advice::classify().Tier;
    telemetry::setFirstAdapterNameSource(advice::firstAdapterName);

    // 5. Settings stores, once a killed run's temporary files are gone.
    core::removeStaleTemps();
    profiles::loadProfiles();
    boostengine::loadBoostPrefs();
    boostengine::loadSetups();
    // What a run that ended without its clean-up left behind is undone before anything else acts.
    boostengine::restoreFromJournal();

    // 6. dashboardURL is published above, before any reader starts.

    // 7. Console interrupt and terminate end the process through the exit sequence.
    platform::watchInterrupts([] { core::exitSequence(0); });

    // 8. Background tasks, each on its own thread, in this order.
    core::go(telemetry::gpuLoop);
    core::go(telemetry::cpuRamLoop);
    core::go(profiles::autoBoostLoop);
    core::go(advice::gatherSysInfo);
    core::go(telemetry::extraLoop);

    // 9-10. Token and the two pages carrying it.
    core::apiToken = core::genToken();
    dashboardPage = core::preparePage(core::embeddedFile("web/index.html").value_or(""), core::apiToken);
    overlayPage = core::preparePage(core::embeddedFile("web/overlay.html").value_or(""), core::apiToken);

    // 11. Routes, in the order of the route index.
    static core::Router router;
    router.handle("/", pageHandler(dashboardPage));
    router.handle("/overlay", pageHandler(overlayPage));
    shell::registerShellRoutes(router);
    telemetry::registerTelemetryRoutes(router);
    advice::registerHardwareRoutes(router);
    display::registerDisplayRoutes(router);
    guides::registerGuideRoutes(router);
    controller::registerControllerRoutes(router);
    tweaks::registerTweaksRoutes(router);
    advice::registerAdviceRoutes(router);
    profiles::registerLibraryRoutes(router);
    boostengine::registerBoostRoutes(router);
    cputune::registerCpuTuneRoutes(router);
    profiles::registerProfileRoutes(router);
    profiles::registerAutoBoostRoute(router);
    profiles::registerApplyProfileRoute(router);
    frames::registerFramesRoutes(router);
    frames::registerLiveFramesRoutes(router);
    core::registerElevateRoutes(router, [] { return advice::specs.Admin; });
    core::registerCoreRoutes(router);

    // 12-13. The guard in front of the router, then serve.
    static core::Guard guard = core::makeGuard(core::dashboardURL, core::apiToken, router);
    core::startServer(listener, [](const core::Request& req, core::Response& res) { guard.serve(req, res); });

    shell::announceAddress(core::dashboardURL);

    // 14-15. The dashboard window, else a browser app window and the tray.
    if (shell::openWebview(core::dashboardURL)) {
        core::cleanup();
        platform::exitNow(0);
    }
    shell::openAppWindow(core::dashboardURL);
    shell::runTray();
    // The tray loop ending (its window destroyed, as at log-off) is an exit like the others.
    core::cleanup();
    return 0;
}
