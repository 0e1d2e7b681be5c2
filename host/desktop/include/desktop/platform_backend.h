// What the host bridge needs from a native window toolkit. The GTK/WebKitGTK
// backend implements it today; a macOS (WKWebView) backend would implement the
// same interface and reuse everything in core/ unchanged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tpv::desktop {

struct MenuItem {
  std::string id;
  std::string text;
  std::string event;  // application event emitted to the page when chosen
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;

  // Queues `task` to run on the UI thread. Safe from any thread.
  virtual void runOnMainThread(std::function<void()> task) = 0;

  // UI thread: delivers an application event to the page's listeners.
  virtual void emitToPage(const std::string& event, const nlohmann::json& payload) = 0;

  // UI thread: replaces the window's menu bar.
  virtual void setMenu(const std::vector<Submenu>& menus) = 0;

  // UI thread: hands an already-validated address to the system's handler.
  // Returns an empty string on success, else the error text.
  virtual std::string openExternal(const std::string& uri) = 0;

  // UI thread: closes the window and ends the event loop with this status.
  virtual void quit(int exitCode) = 0;
};

}  // namespace tpv::desktop
