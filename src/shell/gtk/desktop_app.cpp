#include "shell/gtk/desktop_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "core/app_handle.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/app_folders.h"
#include "platform/termination_signals.h"
#include "shell/app_data_folder.h"
#include "shell/emit_script.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/main_thread.h"
#include "shell/ipc_envelope.h"
#include "shell/shell_core.h"

namespace veloxa::shell::gtk {
namespace {

constexpr const char* kScheme = "veloxa";
constexpr const char* kOrigin = "veloxa://localhost/";
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:";
constexpr const char* kCloseRequestedEvent = "veloxa://close-requested";
constexpr const char* kMessageHandler = "veloxa";

// Delivers events to the page: each one becomes a call of window.__veloxaEmit in the
// web view, made on the main thread whatever thread emitted it.
class PageEventSink : public EventSink {
 public:
  void attach(WebKitWebView* view) { view_ = view; }
  void detach() { view_ = nullptr; }

  bool emit(std::string_view event, const Json& payload) override {
    run_on_main([this, script = emit_script(event, payload)] {
      if (view_ == nullptr) return;
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
    return true;
  }

 private:
  WebKitWebView* view_ = nullptr;  // touched on the main thread only
};

// A page call waiting for its answer. Holds the reply handle and the page's script
// context; both are released on the main thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    run_on_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Answers the page with JSON text; call on the main thread.
  void answer(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class DesktopApp : public WindowHost {
 public:
  DesktopApp(const DesktopOptions& options, std::filesystem::path data_folder)
      : options_(options),
        data_folder_(std::move(data_folder)),
        core_(AppHandle{.events = &sink_, .resource_dir = platform::resource_folder(), .app_data_dir = data_folder_},
              this, &dialogs_) {}

  int run();
  void destroy() override;
  // Ends the work; when calls outlast the limit, ends the process with `exit_code`.
  void shut_down(int exit_code);

 private:
  WebKitWebContext* make_context();
  WebKitUserContentManager* make_content_manager();
  void build_window();

  static void serve_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  DesktopOptions options_;
  std::filesystem::path data_folder_;
  PageEventSink sink_;
  GtkDialogHost dialogs_;
  ShellCore core_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool first_paint_reported_ = false;
};

WebKitWebContext* DesktopApp::make_context() {
  WebKitWebContext* context = webkit_web_context_new();
  // The web process runs in bubblewrap's sandbox; it needs no file of ours.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return context;
}

WebKitUserContentManager* DesktopApp::make_content_manager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::veloxa", G_CALLBACK(on_message), this);
  if (options_.page_scripts != nullptr) {
    for (std::size_t i = 0; i < options_.page_scripts->count; ++i) {
      const auto& entry = options_.page_scripts->entries[i];
      if (entry.path == nullptr) continue;
      auto script = load_asset(*options_.page_scripts, entry.path);
      if (!script) continue;
      WebKitUserScript* user_script =
          webkit_user_script_new(script->body.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, user_script);
      webkit_user_script_unref(user_script);
    }
  }
  return manager;
}

void DesktopApp::build_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Veloxa");
  gtk_window_set_default_size(GTK_WINDOW(window_), 450, 680);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // Not resizable also means not maximizable: the window manager gets min = max size.
  dialogs_.set_parent(GTK_WINDOW(window_));

  WebKitWebContext* context = make_context();
  WebKitUserContentManager* manager = make_content_manager();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
                                       "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(manager);
  g_object_unref(context);

  GdkRGBA background{};
  gdk_rgba_parse(&background, "#121821");
  webkit_web_view_set_background_color(view_, &background);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  if (!options_.developer_tools) {
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                            WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  // WebDriver's window and session delete asks the view to close: end the program.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<DesktopApp*>(self)->destroy();
                   }),
                   this);
  // A page whose web process ended listens to nothing any more.
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<DesktopApp*>(self)->core_.events().clear();
                   }),
                   this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<DesktopApp*>(self);
                     app->sink_.detach();
                     app->window_ = nullptr;
                     app->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  sink_.attach(view_);
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + options_.start_page).c_str());
  gtk_widget_show_all(window_);
}

void DesktopApp::serve_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<DesktopApp*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = load_asset(*app->options_.assets, path == nullptr ? "/" : path);
  const int status = asset ? 200 : 404;
  AssetContent content = asset ? std::move(*asset) : AssetContent{.mime = "text/plain; charset=utf-8", .body = "Not Found"};

  GBytes* bytes = g_bytes_new(content.body.data(), content.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(content.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status == 200 ? "OK" : "Not Found");
  // The MIME type goes into the header map itself: with a header map set, the separate
  // content type is not applied to subresources.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content.mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, content.mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean DesktopApp::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* app = static_cast<DesktopApp*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto answer = [pending](const commands::CommandReply& result) {
    run_on_main([pending, text = dump_json(ipc_answer(result))] { pending->answer(text); });
  };
  IpcMessage message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = read_ipc_message(text);
    g_free(text);
  }
  if (!message.call) {
    const std::string refusal = message.too_many_values
                                    ? too_many_values_refusal()
                                    : "invalid IPC message: expected JSON text {\"cmd\":name,\"args\":{...}}";
    answer({.ok = false, .value = Json(refusal)});
    return TRUE;
  }
  app->core_.router().handle(std::move(message.call->command), std::move(message.call->args), std::move(answer));
  return TRUE;
}

gboolean DesktopApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The one window never opens another; links for outside go through the opener.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only the application's own pages load in the window; nothing remote.
  if (uri == nullptr || !g_str_has_prefix(uri, kOrigin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean DesktopApp::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* app = static_cast<DesktopApp*>(self);
  // The page decides when it listens to the close request: it either cancels or calls
  // window destroy. A page that does not listen closes at once.
  if (app->core_.events().has_listener(kCloseRequestedEvent)) {
    app->sink_.emit(kCloseRequestedEvent, nullptr);
    return TRUE;
  }
  return FALSE;
}

void DesktopApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Veloxa");
  webkit_application_info_set_version(info, VELOXA_VERSION_MAJOR, VELOXA_VERSION_MINOR, VELOXA_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                     return static_cast<DesktopApp*>(app)->view_;
                   }),
                   self);
}

void DesktopApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* app = static_cast<DesktopApp*>(self);
  // A new document starts without listeners; those of the old one would otherwise
  // keep the close request waiting for a page that no longer answers.
  if (event == WEBKIT_LOAD_COMMITTED) app->core_.events().clear();
  if (event != WEBKIT_LOAD_FINISHED || !app->options_.report_first_paint || app->first_paint_reported_) return;
  app->first_paint_reported_ = true;
  // Two animation frames after the load the page has been painted once.
  webkit_web_view_evaluate_javascript(
      view, "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))", -1, nullptr,
      nullptr, nullptr,
      +[](GObject*, GAsyncResult*, gpointer) {
        std::printf("first-paint\n");
        std::fflush(stdout);
      },
      nullptr);
}

void DesktopApp::destroy() {
  run_on_main([this] {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  });
}

int DesktopApp::run() {
  build_window();
  gtk_main();
  return 0;
}

void DesktopApp::shut_down(int exit_code) {
  // A conversion still running is stopped so that it removes its partial output; the
  // calls get a few seconds to end, then the settings are written and the process ends.
  if (!core_.shut_down(kShutdownLimit)) {
    // The calls still running use the window and the core, which go next: the process
    // ends here instead.
    std::fflush(nullptr);
    std::_Exit(exit_code);
  }
}

// The running window, for a termination signal; set and read on the main thread only.
DesktopApp* signal_target = nullptr;

}  // namespace

int run_desktop_app(const DesktopOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running the Veloxa application: cannot open the display (is DISPLAY set?)\n");
    return 101;
  }
  auto app = std::make_unique<DesktopApp>(options, prepare_app_data_folder());
  // SIGTERM and SIGINT close the window; the shutdown below then stops the work. The
  // window is looked up on the main thread, so a late signal finds none.
  signal_target = app.get();
  // Should the handler fail to install, the signals end the program the default way.
  (void)platform::on_termination_signal([](int) {
    run_on_main([] {
      if (signal_target != nullptr) signal_target->destroy();
    });
  });
  const int closed = app->run();
  signal_target = nullptr;
  const int signal = platform::received_termination_signal();
  const int code = signal != 0 ? 128 + signal : closed;
  app->shut_down(code);
  app.reset();
  return code;
}

}  // namespace veloxa::shell::gtk
