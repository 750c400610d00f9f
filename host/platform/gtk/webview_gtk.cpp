// GTK 3 window with a WebKitGTK 4.1 web view.
//
// WebKitGTK is loaded at run time rather than linked, so that a machine
// without it gets a readable dialog saying what to install instead of a
// loader error before main(). Only GTK itself is linked.
#include "platform/webview.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/bridge.hpp"

namespace orv::platform {

namespace {

// Opens one GTK window around a web view, runs it until the window closes or a signal arrives, and
// returns the exit code. The engine's functions are looked up first and kept in a table that all
// later calls go through. A script injected into the page sends alerts, notifications and
// permission questions to a handler that replies to each, while confirm boxes come through the
// engine's own dialog signal. The handlers share one host record on the stack of run_window, which
// stays valid because the event loop runs inside that function.
constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";
constexpr const char* kEnginePackage = "libwebkit2gtk-4.1-0";

// Every engine function the host calls, resolved from the loaded library.
#define ORV_ENGINE_FUNCTIONS(X)                                      \
  X(webkit_web_view_get_type)                                        \
  X(webkit_web_view_load_uri)                                        \
  X(webkit_web_view_reload)                                          \
  X(webkit_web_view_get_settings)                                    \
  X(webkit_settings_set_enable_developer_extras)                     \
  X(webkit_settings_set_enable_write_console_messages_to_stdout)     \
  X(webkit_website_data_manager_new)                                 \
  X(webkit_web_context_new_with_website_data_manager)                \
  X(webkit_user_content_manager_new)                                 \
  X(webkit_user_content_manager_add_script)                          \
  X(webkit_user_content_manager_register_script_message_handler_with_reply) \
  X(webkit_user_script_new)                                          \
  X(webkit_user_script_unref)                                        \
  X(webkit_script_dialog_get_dialog_type)                            \
  X(webkit_script_dialog_get_message)                                \
  X(webkit_script_dialog_confirm_set_confirmed)                      \
  X(webkit_script_dialog_ref)                                        \
  X(webkit_script_dialog_unref)                                      \
  X(webkit_script_dialog_close)                                      \
  X(webkit_script_message_reply_return_value)                        \
  X(webkit_script_message_reply_return_error_message)                \
  X(jsc_value_to_json)                                               \
  X(jsc_value_get_context)                                           \
  X(jsc_value_new_string)                                            \
  X(jsc_value_new_null)

// One pointer per listed function, named like the function and typed from its header declaration.
// decltype does not evaluate its operand, so naming the functions here creates no link dependency.
// A new engine call must be added to the list and made through this table.
struct Engine {
#define ORV_DECLARE(name) decltype(&::name) name = nullptr;
  ORV_ENGINE_FUNCTIONS(ORV_DECLARE)
#undef ORV_DECLARE
};

// Loads the engine; on failure returns the reason.
std::string load_engine(Engine& e) {
  // Lets the environment name another library file; an empty value counts as unset.
  const char* override_path = std::getenv("ORVANTA_WEBKIT_LIBRARY");
  const char* library = override_path && *override_path ? override_path : kEngineLibrary;
  // RTLD_NOW resolves everything at load, so an incomplete installation fails here with a reason
  // and not later in the middle of a call. RTLD_GLOBAL lets libraries loaded afterwards see the
  // engine's symbols.
  void* handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) return dlerror();
// Expands to a return out of load_engine at the first symbol not found, so after a failure the
// table may be half filled and must not be used.
#define ORV_RESOLVE(name)                                                        \
  e.name = reinterpret_cast<decltype(e.name)>(dlsym(handle, #name));             \
  if (e.name == nullptr) return std::string("the installed web engine lacks ") + #name;
  // The jsc_ functions belong to a library the engine depends on; dlsym on a handle searches its
  // dependencies too.
  ORV_ENGINE_FUNCTIONS(ORV_RESOLVE)
#undef ORV_RESOLVE
  return {};
}

// State shared by the signal handlers, which receive its address as their data pointer. The
// options are borrowed from the caller of run_window.
struct Host {
  Engine engine;
  const WindowOptions* options = nullptr;
  GtkWindow* window = nullptr;
  GtkWidget* view = nullptr;
  // Separates an engine that never worked from one that crashed later: the first ends the program,
  // the second reloads the page.
  bool loaded_once = false;
  // Carries a failure out of the event loop, where run_window turns it into exit code 1.
  bool fatal = false;
  bool notifications = false;
};

// Blocks until the box is answered, by running a nested event loop, so it also works before
// gtk_main has started. The text goes through %s so that a percent sign in it is not read as a
// format.
void fatal_dialog(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Error");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Decodes an image held in memory. The caller owns the returned reference and must release it;
// null means the bytes could not be decoded.
GdkPixbuf* pixbuf_from_bytes(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  // Closing is part of decoding: the loader finishes the image and reports truncated data only
  // then.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The pixbuf belongs to the loader, so it needs a reference of its own before the loader is
    // released.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // A loader has to be closed before it is released, even after a failed write.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// alert: a message box that does not hold the page.
void show_message(Host& host, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(host.window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), host.options->title.c_str());
  // The signal passes the dialog as its first argument, so gtk_widget_destroy can serve directly
  // as the handler.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

void show_notification(Host& host, const nlohmann::json& options) {
  if (!host.notifications) return;
  // A field that is absent or not a string reads as empty, so odd input from the page cannot raise
  // a type error here.
  auto text = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  NotifyNotification* n = notify_notification_new(text("title").c_str(), text("body").c_str(), nullptr);
  std::string icon = text("icon");
  // Only paths from the root are looked up among the app's assets, with any query cut off:
  // /a.png?v=2 reads /a.png. Without a usable icon the notification is shown without one.
  if (!icon.empty() && icon.front() == '/' && host.options->read_asset) {
    if (auto bytes = host.options->read_asset(icon.substr(0, icon.find('?')))) {
      if (GdkPixbuf* pixbuf = pixbuf_from_bytes(*bytes)) {
        notify_notification_set_image_from_pixbuf(n, pixbuf);
        g_object_unref(pixbuf);
      }
    }
  }
  GError* error = nullptr;
  // A failure is logged and goes no further; the page still gets its normal reply.
  if (!notify_notification_show(n, &error)) {
    std::cerr << "[Host] notification not shown: " << (error ? error->message : "unknown") << "\n";
    g_clear_error(&error);
  }
  g_object_unref(n);
}

// Messages from the page bridge; each one gets a reply.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  Host& host = *static_cast<Host*>(data);
  Engine& e = host.engine;
  JSCContext* context = e.jsc_value_get_context(value);
  char* raw = e.jsc_value_to_json(value, 0);
  // Exceptions are turned off, so unreadable text gives a value that is not an object. The kind
  // then stays empty and the message ends in the error reply.
  auto message = nlohmann::json::parse(raw ? raw : "null", nullptr, false);
  g_free(raw);
  // The null default covers a missing kind, and the string check one of another type, before the
  // value is read.
  std::string kind = message.is_object() && message.value("kind", nlohmann::json()).is_string()
                         ? message["kind"].get<std::string>()
                         : std::string();
  if (kind == "alert") {
    auto text = message.find("message");
    show_message(host, text != message.end() && text->is_string() ? text->get<std::string>() : "");
  } else if (kind == "notify") {
    auto options = message.find("options");
    if (options != message.end() && options->is_object()) show_notification(host, *options);
  } else if (kind == "permission") {
    // Answers with the state found at startup; the user is not asked.
    JSCValue* answer = e.jsc_value_new_string(context, host.notifications ? "granted" : "denied");
    e.webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  } else {
    e.webkit_script_message_reply_return_error_message(reply, "unknown bridge message");
    return TRUE;
  }
  // Alerts and notifications are answered with null right away, so the page does not wait for the
  // message box to be closed.
  JSCValue* none = e.jsc_value_new_null(context);
  e.webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

// Links a confirm box to the engine dialog it answers. It is allocated for each question and
// deleted by the response handler, and holds the dialog reference taken when the box was opened.
struct PendingConfirm {
  Host* host;
  WebKitScriptDialog* dialog;
};

void on_confirm_response(GtkDialog* box, int response, gpointer data) {
  auto* pending = static_cast<PendingConfirm*>(data);
  Engine& e = pending->host->engine;
  // Anything but OK counts as cancel, including closing the box from its title bar. The answer
  // must be set before the dialog is closed, because closing lets the page's call return; the
  // reference is dropped last.
  e.webkit_script_dialog_confirm_set_confirmed(pending->dialog, response == GTK_RESPONSE_OK);
  e.webkit_script_dialog_close(pending->dialog);
  e.webkit_script_dialog_unref(pending->dialog);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(box));
}

// confirm(): a native OK/Cancel box. The page's call waits for the answer
// while the host's own event loop keeps running.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  Engine& e = host.engine;
  // Returning TRUE keeps the engine from showing its own dialog for the same question.
  switch (e.webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      // Reached only when a frame bypasses the bridge; the page still does not wait.
      show_message(host, e.webkit_script_dialog_get_message(dialog));
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      // The extra reference keeps the dialog open after this handler returns; without it the
      // engine would finish the question before the user has answered.
      e.webkit_script_dialog_ref(dialog);
      GtkWidget* box = gtk_message_dialog_new(host.window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                              GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
                                              e.webkit_script_dialog_get_message(dialog));
      gtk_window_set_title(GTK_WINDOW(box), host.options->title.c_str());
      gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      auto* pending = new PendingConfirm{&host, dialog};
      g_signal_connect(box, "response", G_CALLBACK(on_confirm_response), pending);
      gtk_widget_show_all(box);
      return TRUE;
    }
    default:
      return FALSE;  // prompt and leave-page questions keep the engine's own dialogs
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // WebKit reports this event after a failed load as well, so it shows that the engine runs, not
  // that the page arrived.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Host*>(data)->loaded_once = true;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  std::cerr << "[Host] web process ended (reason " << static_cast<int>(reason) << ")\n";
  // No load has finished yet, so a reload would most likely end the same way. The user gets the
  // installation hint and the loop is stopped.
  if (!host.loaded_once) {
    host.fatal = true;
    fatal_dialog(host.window,
                 "The web engine could not start its web process.\n\n"
                 "Make sure WebKitGTK is completely installed:\n    sudo apt install " +
                     std::string(kEnginePackage) + "\n\nthen start Orvanta again.");
    gtk_main_quit();
    return;
  }
  // After a later crash the view itself is still there, and reloading makes the engine start a new
  // web process.
  host.engine.webkit_web_view_reload(reinterpret_cast<WebKitWebView*>(host.view));
}

// GLib calls this from the main loop and not inside the signal itself, so GTK functions may be
// used here.
gboolean on_terminate_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

// Returns 1 when startup fails or the web process never came up, and 0 after a normal close. The
// order matters: GTK first so that errors can be shown, then the engine, then everything built
// from it.
int run_window(const WindowOptions& options, int argc, char** argv) {
  // Set ahead of GTK's start, which takes the window class from the program name.
  g_set_prgname("orvanta");
  g_set_application_name(options.title.c_str());
  // This variant returns false without a display, where gtk_init would end the process itself.
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "orvanta: fatal: cannot open the display (use --serve to run without a window)\n";
    return 1;
  }

  Host host;
  host.options = &options;
  if (std::string reason = load_engine(host.engine); !reason.empty()) {
    std::cerr << "orvanta: fatal: web engine unavailable: " << reason << "\n";
    fatal_dialog(nullptr,
                 "Could not find the WebKitGTK web engine (" + std::string(kEngineLibrary) + ").\n\n"
                 "Make sure it is installed, for example with:\n    sudo apt install " +
                     std::string(kEnginePackage) + "\n\n" + reason);
    return 1;
  }
  Engine& e = host.engine;
  // Without a notification service the window still opens; the page is then told that permission
  // is denied.
  host.notifications = notify_init(options.title.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  host.window = GTK_WINDOW(window);
  gtk_window_set_title(host.window, options.title.c_str());
  gtk_window_set_role(host.window, options.label.c_str());
  gtk_widget_set_name(window, options.label.c_str());
  gtk_window_set_default_size(host.window, options.width, options.height);
  if (options.read_asset) {
    if (auto bytes = options.read_asset("/icon-128x128.png")) {
      if (GdkPixbuf* icon = pixbuf_from_bytes(*bytes)) {
        gtk_window_set_icon(host.window, icon);
        g_object_unref(icon);
      }
    }
  }
  // Closing the window ends the event loop and with it the program.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // The page's storage belongs to its origin and lives in the user's data folder.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "orvanta", "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "orvanta", "webview", nullptr);
  WebKitWebsiteDataManager* data = e.webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = e.webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager by now.
  g_object_unref(data);

  WebKitUserContentManager* content = e.webkit_user_content_manager_new();
  // The handler name in this JavaScript must match the one connected and registered below, or the
  // page's messages reach nobody. The second argument gives the page its permission state from the
  // start.
  std::string script = bridge::user_script(
      "(message) => window.webkit.messageHandlers.orvanta.postMessage(message)",
      notify_is_initted() ? "granted" : "denied");
  // Injected into every frame at document start, so the replacements are in place before the
  // page's own scripts run.
  WebKitUserScript* user_script =
      e.webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  e.webkit_user_content_manager_add_script(content, user_script);
  e.webkit_user_script_unref(user_script);
  // Connected before the name is registered, so no message can arrive without a handler.
  g_signal_connect(content, "script-message-with-reply-received::orvanta", G_CALLBACK(on_bridge_message), &host);
  if (!e.webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvanta", nullptr)) {
    std::cerr << "orvanta: fatal: the page bridge could not be registered\n";
    return 1;
  }

  // Context and content manager can be set only while the view is constructed, hence the generic
  // constructor. The view keeps its own references, so both are released afterwards.
  host.view = GTK_WIDGET(g_object_new(e.webkit_web_view_get_type(), "web-context", context,
                                      "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  if (host.view == nullptr) {
    fatal_dialog(host.window, "The web view could not be created.\n\nMake sure WebKitGTK is installed:\n"
                              "    sudo apt install " + std::string(kEnginePackage));
    return 1;
  }
  // The usual WebKit cast macro would call the type function directly and so need the library at
  // link time; a plain cast avoids that.
  auto* web_view = reinterpret_cast<WebKitWebView*>(host.view);
  // For developers: the inspector, and the page's console on standard output.
  if (std::getenv("ORVANTA_DEVTOOLS")) {
    e.webkit_settings_set_enable_developer_extras(e.webkit_web_view_get_settings(web_view), TRUE);
    e.webkit_settings_set_enable_write_console_messages_to_stdout(e.webkit_web_view_get_settings(web_view), TRUE);
  }
  g_signal_connect(host.view, "script-dialog", G_CALLBACK(on_script_dialog), &host);
  g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), &host);
  g_signal_connect(host.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &host);
  gtk_container_add(GTK_CONTAINER(window), host.view);

  // Lets a terminal interrupt or a stop request leave through the same path as closing the window,
  // so the cleanup after the loop still runs.
  g_unix_signal_add(SIGTERM, on_terminate_signal, nullptr);
  g_unix_signal_add(SIGINT, on_terminate_signal, nullptr);

  // Loading begins after all handlers are connected, so the first page's events are not missed.
  e.webkit_web_view_load_uri(web_view, options.start_url.c_str());
  gtk_widget_show_all(window);
  // Blocks until the window is destroyed, a signal arrives or the web process fails before a first
  // load.
  gtk_main();

  if (notify_is_initted()) notify_uninit();
  return host.fatal ? 1 : 0;
}

}  // namespace orv::platform
