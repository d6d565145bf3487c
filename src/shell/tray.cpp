// The notification-area icon of the browser-window mode: a left click brings the dashboard back,
// the right-click menu opens, hides, opens the overlay or quits. Everything that may block
// (finding windows, starting a browser) runs as its own task so the tray's message loop keeps
// running; Quit alone runs on the tray thread and ends the process there.
#include "shell/shell.h"

namespace shell {

namespace {

enum TrayCommand : unsigned { kOpen = 1, kQuit = 2, kOverlay = 3, kHide = 4 };

}  // namespace

const std::vector<platform::TrayMenuItem>& trayMenu() {
    static const std::vector<platform::TrayMenuItem> items = {
        {kOpen, "Open / Restore TRAXELON"},
        {kHide, "Hide to tray"},
        {kOverlay, "Open overlay (game HUD)"},
        {kQuit, "Quit TRAXELON"},
    };
    return items;
}

void onTrayCommand(unsigned id) {
    switch (id) {
    case kOpen:
        core::go(showDashboard);
        break;
    case kHide:
        core::go(hideDashboard);
        break;
    case kOverlay:
        core::go(openOverlay);
        break;
    case kQuit:
        core::exitSequence(0);
    default:
        break;
    }
}

void runTray() {
    core::setTrayRemover(platform::removeTrayIcon);
    platform::TraySetup setup;
    setup.tooltip = "TRAXELON - gaming optimizer (click to open)";
    setup.balloonTitle = "TRAXELON is in your tray";
    setup.balloonText =
        "Close the window anytime - I keep optimizing in the background. Click this icon to reopen; "
        "right-click to Hide or Quit.";
    setup.menu = trayMenu();
    setup.onOpen = [] { core::go(showDashboard); };
    setup.onCommand = onTrayCommand;
    platform::runTray(setup);
}

}  // namespace shell
