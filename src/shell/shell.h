// Desktop shell: putting the dashboard on screen (embedded window, browser app window, default
// handler or a message) and keeping the process alive while it runs in the background.
#pragma once

#include <string>

namespace shell {

// Shows the address in the embedded window and returns true once it was closed; false at once
// when no embedded window can be created.
bool openWebview(const std::string& url);
// Shows the address in an app window, the default handler or, failing both, a message box.
void openAppWindow(const std::string& url);
// The message box that tells the user the address.
void showURLMessage(const std::string& url);
// Keeps the calling thread until an exit path ends the process.
void runTray();

}  // namespace shell
