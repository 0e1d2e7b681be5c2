// GTK 3 + WebKitGTK 4.1 implementation of the platform backend: the window,
// its menu bar, the web view serving tpv://app/ and the page's message channel.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/assets.h"
#include "desktop/platform_backend.h"

namespace tpv::desktop {

class HostBridge;

struct GtkBackendConfig {
  std::filesystem::path webDataDir;  // WebKit's local storage, IndexedDB, caches
  const AssetSource* assets = nullptr;
  std::optional<std::string> selfTestScript;   // async function body run after load
  std::optional<std::filesystem::path> screenshot;
  int selfTestTimeoutSeconds = 30;
};

class GtkBackend : public PlatformBackend {
 public:
  explicit GtkBackend(GtkBackendConfig config);
  ~GtkBackend() override;

  // Creates the window and the web view (not yet shown).
  void createWindow();
  // Connects the page channel to the bridge, shows the window, loads the page
  // and runs the event loop; returns the exit status.
  int run(HostBridge& bridge);

  void runOnMainThread(std::function<void()> task) override;
  void emitToPage(const std::string& event, const nlohmann::json& payload) override;
  void setMenu(const std::vector<Submenu>& menus) override;
  std::string openExternal(const std::string& uri) override;
  void quit(int exitCode) override;

 private:
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);

  bool isAppUri(const char* uri) const;
  void routeAwayFromApp(const std::string& uri, bool userInitiated);
  void startSelfTest();
  void takeScreenshotAndQuit(int exitCode);

  GtkBackendConfig config_;
  HostBridge* bridge_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* layout_ = nullptr;
  GtkWidget* menuBar_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool pageLoadedOnce_ = false;
  bool quitting_ = false;
  int exitCode_ = 0;
};

}  // namespace tpv::desktop
