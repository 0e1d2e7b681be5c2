#include "gtk_backend.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "common/json_depth.h"
#include "desktop/app_identity.h"
#include "desktop/external_links.h"
#include "desktop/host_bridge.h"
#include "bridge_script.h"

namespace tpv::desktop {

using nlohmann::json;

namespace {

constexpr const char* kChannelName = "tpv";

// Runs a std::function queued from any thread on the GTK main loop.
gboolean runQueuedTask(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

// A pending reply to one page message; keeps WebKit's reply and the value's
// context alive until the bridge answers (possibly from a worker, later).
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void sendReply(const std::shared_ptr<PendingReply>& pending, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(pending->context, envelope.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

}  // namespace

GtkBackend::GtkBackend(GtkBackendConfig config) : config_(std::move(config)) {}

GtkBackend::~GtkBackend() {
  if (window_) gtk_widget_destroy(window_);
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
}

void GtkBackend::createWindow() {
  std::string base = config_.webDataDir.string();
  std::string cache = (config_.webDataDir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context_, kAppScheme, onSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  content_ = webkit_user_content_manager_new();
  const gchar* allow[] = {"tpv://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  g_signal_connect(content_, "script-message-with-reply-received::tpv", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannelName, nullptr);

  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                          content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(webView_);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TPV_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(webView_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
  gtk_widget_set_name(window_, "main");
  layout_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), layout_);
  gtk_box_pack_end(GTK_BOX(layout_), GTK_WIDGET(webView_), TRUE, TRUE, 0);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* backend = static_cast<GtkBackend*>(self);
                     backend->window_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
}

int GtkBackend::run(HostBridge& bridge) {
  bridge_ = &bridge;
  gtk_widget_show_all(window_);
  webkit_web_view_load_uri(webView_, kEntryUrl);
  if (config_.selfTestScript || config_.screenshot) {
    g_timeout_add_seconds(static_cast<guint>(config_.selfTestTimeoutSeconds), +[](gpointer self) -> gboolean {
      std::cout << "SELF-TEST TIMEOUT" << std::endl;
      static_cast<GtkBackend*>(self)->quit(3);
      return G_SOURCE_REMOVE;
    }, this);
  }
  // A session ending (SIGTERM) or Ctrl+C closes cleanly, so running
  // companions are stopped instead of being left behind.
  auto onSignal = +[](gpointer self) -> gboolean {
    static_cast<GtkBackend*>(self)->quit(0);
    return G_SOURCE_CONTINUE;  // removed after the loop ends
  };
  guint termSource = g_unix_signal_add(SIGTERM, onSignal, this);
  guint intSource = g_unix_signal_add(SIGINT, onSignal, this);
  gtk_main();
  g_source_remove(termSource);
  g_source_remove(intSource);
  bridge_ = nullptr;
  return exitCode_;
}

void GtkBackend::runOnMainThread(std::function<void()> task) {
  g_idle_add(runQueuedTask, new std::function<void()>(std::move(task)));
}

void GtkBackend::emitToPage(const std::string& event, const json& payload) {
  if (!webView_ || quitting_) return;
  // JSON is valid JavaScript, so the arguments can be spliced in as literals.
  std::string script = "window.__TPV_HOST__ && window.__TPV_HOST__.__receive(" +
                       json(event).dump(-1, ' ', false, json::error_handler_t::replace) + ", " +
                       payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkBackend::setMenu(const std::vector<Submenu>& menus) {
  if (menuBar_) gtk_widget_destroy(menuBar_);
  menuBar_ = gtk_menu_bar_new();
  for (const auto& sub : menus) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : sub.items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_name(entry, item.id.c_str());
      // The event name and item id ride on the widget so the handler needs no state.
      g_object_set_data_full(G_OBJECT(entry), "tpv-event", g_strdup(item.event.c_str()), g_free);
      g_object_set_data_full(G_OBJECT(entry), "tpv-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                         auto* event = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "tpv-event"));
                         auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "tpv-id"));
                         static_cast<GtkBackend*>(self)->emitToPage(event, json{{"id", id}});
                       }),
                       this);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(menuBar_), top);
  }
  gtk_box_pack_start(GTK_BOX(layout_), menuBar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menuBar_);
}

std::string GtkBackend::openExternal(const std::string& uri) {
  GError* error = nullptr;
  if (gtk_show_uri_on_window(window_ ? GTK_WINDOW(window_) : nullptr, uri.c_str(), GDK_CURRENT_TIME, &error)) {
    return {};
  }
  std::string text = std::string("No se pudo abrir la dirección: ") + (error ? error->message : "error desconocido");
  if (error) g_error_free(error);
  return text;
}

void GtkBackend::quit(int exitCode) {
  if (quitting_) return;
  quitting_ = true;
  exitCode_ = exitCode;
  if (window_) {
    gtk_widget_destroy(window_);  // its "destroy" handler ends the loop
  } else if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

bool GtkBackend::isAppUri(const char* uri) const {
  return uri && g_str_has_prefix(uri, "tpv://app/");
}

void GtkBackend::onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!g_str_has_prefix(uri, "tpv://app/") && g_strcmp0(uri, "tpv://app") != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Origen desconocido");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  AssetResponse asset = serveAsset(*backend->config_.assets, webkit_uri_scheme_request_get_path(request));
  auto* body = new std::string(std::move(asset.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset.mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean GtkBackend::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  auto pending = std::shared_ptr<PendingReply>(
      new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
      [](PendingReply* p) {
        webkit_script_message_reply_unref(p->reply);
        g_object_unref(p->context);
        delete p;
      });

  // Only pages of our own origin may reach the host; navigation never leaves
  // it, but check here too in case a page got loaded some other way.
  const char* pageUri = backend->webView_ ? webkit_web_view_get_uri(backend->webView_) : nullptr;
  if (!backend->isAppUri(pageUri) || !backend->bridge_) {
    sendReply(pending, errorEnvelope("Acceso al anfitrión denegado para esta página"));
    return TRUE;
  }
  json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    // Too deep a message would overflow the stack once copied or dumped.
    if (text && !tpv::common::jsonNestsDeeperThan(text)) message = json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    sendReply(pending, errorEnvelope("Mensaje no válido para el anfitrión"));
    return TRUE;
  }
  backend->bridge_->invoke(message["command"].get<std::string>(), message.value("args", json::object()),
                           [pending](const std::string& envelope) { sendReply(pending, envelope); });
  return TRUE;
}

void GtkBackend::routeAwayFromApp(const std::string& uri, bool userInitiated) {
  if (isExternalAddressAllowed(uri) && userInitiated) {
    std::string error = openExternal(uri);
    if (!error.empty()) std::cerr << error << std::endl;
  } else {
    std::cerr << "Navegación bloqueada: " << uri << std::endl;
  }
}

gboolean GtkBackend::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's default handling
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool userInitiated = webkit_navigation_action_is_user_gesture(action) ||
                       webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (backend->isAppUri(uri) || g_strcmp0(uri, "about:blank") == 0)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window never leaves the application: external links (a new-window
  // target or not) go to the system's handler, anything else is blocked.
  webkit_policy_decision_ignore(decision);
  backend->routeAwayFromApp(uri ? uri : "", userInitiated || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  return TRUE;
}

GtkWidget* GtkBackend::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<GtkBackend*>(self)->routeAwayFromApp(uri ? uri : "", true);
  return nullptr;  // no second window
}

void GtkBackend::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (event != WEBKIT_LOAD_FINISHED || backend->pageLoadedOnce_) return;
  backend->pageLoadedOnce_ = true;
  if (backend->config_.selfTestScript) {
    backend->startSelfTest();
  } else if (backend->config_.screenshot) {
    // Let the page paint its first frame before capturing.
    g_timeout_add(1500, +[](gpointer self) -> gboolean {
      static_cast<GtkBackend*>(self)->takeScreenshotAndQuit(0);
      return G_SOURCE_REMOVE;
    }, backend);
  }
}

gboolean GtkBackend::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::cerr << "No se pudo cargar " << (uri ? uri : "") << ": " << (error ? error->message : "") << std::endl;
  return FALSE;
}

void GtkBackend::startSelfTest() {
  const std::string& body = *config_.selfTestScript;
  webkit_web_view_call_async_javascript_function(
      webView_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, "tpv://app/self-test.js", nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        int code = 1;
        if (!value) {
          std::cout << "SELF-TEST ERROR: " << (error ? error->message : "sin resultado") << std::endl;
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_json(value, 0);
          json report = json::parse(text ? text : "null", nullptr, false);
          std::cout << "SELF-TEST RESULT: " << (text ? text : "null") << std::endl;
          g_free(text);
          g_object_unref(value);
          if (report.is_object() && report.value("ok", false) == true) code = 0;
        }
        if (backend->config_.screenshot) {
          backend->takeScreenshotAndQuit(code);
        } else {
          backend->quit(code);
        }
      },
      this);
}

void GtkBackend::takeScreenshotAndQuit(int exitCode) {
  if (quitting_ || !window_) return;
  std::string path = config_.screenshot->string();
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  GdkPixbuf* pixbuf = gdkWindow ? gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                              gdk_window_get_height(gdkWindow))
                                : nullptr;
  GError* error = nullptr;
  if (pixbuf && gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr)) {
    std::cout << "Screenshot saved: " << path << std::endl;
  } else {
    std::cerr << "No se pudo guardar la captura: " << (error ? error->message : "ventana no disponible") << std::endl;
    if (error) g_error_free(error);
    exitCode = exitCode ? exitCode : 1;
  }
  if (pixbuf) g_object_unref(pixbuf);
  quit(exitCode);
}

}  // namespace tpv::desktop
