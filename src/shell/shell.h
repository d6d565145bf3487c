// Desktop shell: putting the dashboard on screen (embedded window, browser app window, default
// handler or a message), the notification-area icon that keeps the program reachable while the
// dashboard runs in a browser, and the always-on-top overlay window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core.h"
#include "platform/platform.h"
#include "platform/webview.h"

namespace shell {

// ---- dashboard window and browser fallback ---------------------------------------------------

// Shows the address in the embedded window and returns true once it was closed; false at once
// when no embedded window can be created.
bool openWebview(const std::string& url);
// The embedded window for the address: title, size, the LOCALAPPDATA\TRAXELON\webview data folder
// and the 30 s start limit.
platform::WebviewWindow webviewWindow(const std::string& url);
// openWebview with the window given in full (its data folder is created first).
bool openWebview(const platform::WebviewWindow& window);
// Shows the address in a browser app window (or raises the one already open), else hands it to
// the default handler, else shows the message box.
void openAppWindow(const std::string& url);
// The browser part of openAppWindow: raises the app window already open, else starts one, else
// the default handler, else the message box. The address file is left alone.
void openDashboardAt(const std::string& url);
// The message box that tells the user the address; returns when it is dismissed.
void showURLMessage(const std::string& url);
// The one line every start prints with the dashboard address.
void announceAddress(const std::string& url);
// The dashboard's browser app window ("TRAXELON Dashboard"); 0 when there is none.
platform::WindowHandle findDash();
// Shows, restores and raises the dashboard window, or opens a new app window when there is none.
void showDashboard();
// Hides the dashboard window if there is one.
void hideDashboard();
// Gives the dashboard window the program's icon, trying for about 10 s while it appears.
void applyWindowIcon();

// One browser to try: a fixed install path, or a name looked up on the search path.
struct BrowserCandidate {
    std::string program;
    bool onPath = false;
    bool operator==(const BrowserCandidate&) const = default;
};
// The browsers tried for an app window, in order: the fixed install paths (Brave only when
// withBrave), then "msedge" and "chrome" on the search path. Where Windows paths mean nothing
// (windowsPaths false) the fixed paths give way to the same browsers' names on this system's
// search path. Paths under an unknown LOCALAPPDATA are left out.
std::vector<BrowserCandidate> browserCandidates(const std::string& localAppData, bool withBrave, bool windowsPaths);
// browserCandidates for this system and its LOCALAPPDATA.
std::vector<BrowserCandidate> browserCandidatesHere(bool withBrave);
// The arguments of the dashboard's app window: address, profile folder, first-run switches, size.
std::vector<std::string> dashboardArgs(const std::string& url, const std::string& profileDir);
// LOCALAPPDATA\TRAXELON (./TRAXELON without LOCALAPPDATA).
std::string localAppDir();
// Starts the first candidate that can be started with args; false when none could.
bool startBrowser(const std::vector<BrowserCandidate>& candidates, const std::vector<std::string>& args);

// ---- a later start -----------------------------------------------------------------------------

// The address in the text of a dashboard-url.txt: "http://127.0.0.1:<port>" (port 1 to 65535 in
// plain digits) and one line feed. No value for anything else, so nothing but this machine's
// loopback address is ever opened from the file.
std::optional<std::string> addressFromFile(std::string_view text);
// The port of such an address.
int addressPort(std::string_view url);
// What a start does while another copy owns the instance: brings that copy's dashboard to the
// front (Windows: its window through the show request; Linux: "TRAXELON is already running:
// <address>" and the address opened as at start) and answers the exit status, 0; 1 with one
// line (and on Windows a message box) when that copy does not answer within 5 s.
int showRunningCopy();

// ---- tray --------------------------------------------------------------------------------------

// The tray menu's items in order: open, hide, overlay, quit.
const std::vector<platform::TrayMenuItem>& trayMenu();
// Carries out a tray menu item (0, the dismissed menu, does nothing).
void onTrayCommand(unsigned id);
// Adds the tray icon and runs its message loop on the calling thread until the loop ends.
void runTray();

// ---- overlay window ----------------------------------------------------------------------------

// The overlay's app-window arguments: address, profile folder, first-run switches, size, position.
std::vector<std::string> overlayArgs(const std::string& overlayURL, const std::string& profileDir);
// Opens the overlay in a browser app window (or the default handler) and starts the task that
// pins it above other windows.
void openOverlay();
// Places the window with exactly this title in the topmost band; false when there is none.
bool setTopmost(const std::string& title);
// /api/overlay.
void registerShellRoutes(core::Router& r);

}  // namespace shell
