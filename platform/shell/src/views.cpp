// Windows and their web views: creating them (with the page bridge for studio
// pages and the navigation, dialog and close handlers) and delivering events.
#include <cstdio>

#include "shell_impl.hpp"

namespace platform::shell {
namespace {

// The small bridge injected into studio pages (top frame only): the page token,
// the view's label and the event delivery point. The pages' client module
// builds invoke/listen/emit on it.
std::string bridge_script(const std::string& token, const std::string& label) {
  // Token and label go in through dump(), which makes them quoted, escaped JavaScript strings. In
  // post(), the token is merged last and so overrides a `token` field in the message. An answer
  // starting with exactly {"ok":true,"bytes": names an address, which is fetched and returned as
  // an ArrayBuffer; other answers pass through unchanged. That prefix must stay identical, key
  // order and spacing included, to what the native side writes. Without the "qv" message handler
  // the script defines nothing.
  return R"JS((() => {
  if (window.__qvShell) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qv;
  if (!handler) return;
  const token = )JS" +
         dump(token) + R"JS(;
  const bridge = Object.freeze({
    label: )JS" +
         dump(label) + R"JS(,
    post(message) {
      return handler.postMessage(Object.assign({}, message, { token })).then((answer) => {
        if (typeof answer !== 'string' || !answer.startsWith('{"ok":true,"bytes":')) return answer;
        return fetch(JSON.parse(answer).bytes, { cache: 'no-store' }).then((response) => {
          if (!response.ok) throw new Error('the answer was no longer available');
          return response.arrayBuffer();
        });
      });
    },
    // A call whose argument is a raw byte body: a script message cannot carry an ArrayBuffer, so it goes as
    // the body of a request to the studio's own scheme. Answers the same envelope text as post.
    postBytes(cmd, bytes) {
      return fetch('qv://localhost/.qv-invoke/' + encodeURIComponent(cmd), {
        method: 'POST', body: bytes, cache: 'no-store', headers: { 'X-Qv-Token': token },
      }).then((response) => {
        if (!response.ok) throw new Error('command ' + cmd + ' is not permitted for this page');
        return response.text();
      });
    },
    deliver(event, payload) {
      window.dispatchEvent(new CustomEvent('qv-shell-event', { detail: { event, payload } }));
    },
  });
  Object.defineProperty(window, '__qvShell', { value: bridge, writable: false, configurable: false, enumerable: false });
})();)JS";
}

// Under a Chinese locale fontconfig answers the generic families with a CJK
// font, whose full-width quotes and apostrophes open gaps in the Latin text of
// books ("you’ ve"). Latin families first; CJK text still falls back per
// character to the CJK font.
void use_latin_generic_fonts(WebKitSettings* settings) {
  webkit_settings_set_default_font_family(settings, "DejaVu Sans");
  webkit_settings_set_sans_serif_font_family(settings, "DejaVu Sans");
  webkit_settings_set_serif_font_family(settings, "DejaVu Serif");
  webkit_settings_set_monospace_font_family(settings, "DejaVu Sans Mono");
}

}  // namespace

// payload_json is pasted in as JavaScript source, so it must already be valid JSON; only the event
// name is encoded here. For event "saved" and payload {"n":1} the call ends in
// deliver("saved",{"n":1}). The `window.__qvShell&&` guard makes it a no-op in a page without the
// bridge. A null target addresses all views that pass the check below.
void Shell::Impl::deliver(const std::string& event, const std::string& payload_json, const std::string* target) {
  const std::string script =
      "window.__qvShell&&window.__qvShell.deliver(" + dump(Json(event)) + "," + payload_json + ");";
  for (auto& [label, view] : views) {
    if (target && label != *target) continue;
    // The current address decides, not the one the view was created with, and it is null before
    // anything has loaded.
    const char* uri = webkit_web_view_get_uri(view->view);
    // Events reach only studio pages, never remote ones.
    if (uri == nullptr || !is_studio_uri(uri) || is_online_reader(label)) continue;
    webkit_web_view_evaluate_javascript(view->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

std::expected<View*, std::string> Shell::Impl::make_view(Window& window, const std::string& label,
                                                         const std::string& url, bool top_level) {
  // Must come before the emplace below: emplace keeps an existing entry and would drop the new
  // View while `v` still pointed at it. Both error returns of this method happen before a WebKit
  // object exists, so there is nothing to release.
  if (views.contains(label)) return std::unexpected("a web view labelled " + label + " already exists");
  // Fixed by the first address for the life of the view. It decides whether the bridge is injected
  // and which rule decide-policy applies to later navigations.
  const bool remote = !is_studio_uri(url);
  if (remote && !navigation_allowed(true, url)) return std::unexpected("unsupported address: " + url);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Must be registered before the page loads, because the bridge script gives up when
  // messageHandlers.qv is absent.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "qv", nullptr);
  if (!remote) {
    const std::string source = bridge_script(token, label);
    const char* allow[] = {"qv://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Only the studio's own window serves an automation session.
  const gboolean automated = config.automation && top_level && label == "main";
  // These properties can be set only at construction. The new widget has a floating reference,
  // which create_window's gtk_container_add takes over.
  auto* web_view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                   "website-policies", policies, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(policies);
  use_latin_generic_fonts(webkit_web_view_get_settings(web_view));

  // The map owns the View, and the unique_ptr keeps its address stable, since the signal handlers
  // below receive `v` as their data. The "destroy" handler ends its life.
  auto owned = std::make_unique<View>();
  View* v = owned.get();
  v->impl = this;
  v->label = label;
  v->window_label = window.label;
  v->view = web_view;
  v->top_level = top_level;
  v->remote = remote;
  views.emplace(label, std::move(owned));

  g_signal_connect(ucm, "script-message-with-reply-received::qv",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  View* view) -> gboolean {
                     view->impl->handle_message(*view, value, reply);
                     return TRUE;
                   }),
                   v);
  g_object_unref(ucm);  // the web view holds it

  g_signal_connect(web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  View* view) -> gboolean {
                     // Links and scripts that ask for a new window are dropped; no window is
                     // opened for them.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     // FALSE leaves the remaining decision type, the one for responses, to
                     // WebKit's default handling.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     // Recorded before the address is judged, so a user's click counts even when
                     // the navigation is then refused, for instance.
                     if (webkit_navigation_action_is_user_gesture(action)) view->last_gesture = g_get_monotonic_time();
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (uri == nullptr || !navigation_allowed(view->remote, uri)) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   v);

  g_signal_connect(web_view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView* wv, WebKitScriptDialog* dialog, View*) -> gboolean {
                     GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(wv));
                     // gtk_widget_get_toplevel returns the topmost widget even if that is no
                     // window, so the type is checked before the cast.
                     GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
                     const char* message = webkit_script_dialog_get_message(dialog);
                     switch (webkit_script_dialog_get_dialog_type(dialog)) {
                       case WEBKIT_SCRIPT_DIALOG_ALERT: {
                         // Non-modal: the page's alert() returns at once.
                         GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                                 GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message);
                         g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
                         gtk_widget_show(box);
                         return TRUE;
                       }
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
                         // Synchronous: confirm() answers the user's choice.
                         GtkWidget* box = gtk_message_dialog_new(
                             parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", message);
                         // gtk_dialog_run spins a nested main loop, so other sources and handlers
                         // keep running while the page waits. Closing the box gives a response
                         // other than OK and so answers false.
                         const int response = gtk_dialog_run(GTK_DIALOG(box));
                         gtk_widget_destroy(box);
                         webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
                         return TRUE;
                       }
                       // Other dialog types, such as prompt(), fall back to WebKit's own.
                       default:
                         return FALSE;
                     }
                   }),
                   v);

  // A page whose process ended (a crash, or the system ending it) leaves a blank window; the pages keep
  // their state in storage, so loading the page again brings the user back. A page that keeps dying is
  // left alone after a few tries rather than restarted in a loop.
  g_signal_connect(web_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* wv, WebKitWebProcessTerminationReason reason, View* view) {
                     const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                           ? "exceeded its memory limit"
                                           : "was ended";
                     const gint64 now = g_get_monotonic_time();
                     // The count starts afresh when more than 60 seconds have passed since the
                     // window began. With ends at 100, 110, 120 and 130 s, the first opens the
                     // window, the first three reload (restarts goes 1, 2, 3) and the fourth does
                     // not, since 3 < 3 is false. The window is measured from its first end, not
                     // from the latest one.
                     if (now - view->restart_window_start > 60 * G_USEC_PER_SEC) {
                       view->restart_window_start = now;
                       view->restarts = 0;
                     }
                     // A process ended through WebKit's API was stopped by this program itself, so
                     // it is not brought back.
                     const bool reload = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && view->restarts < 3;
                     std::fprintf(stderr, "qv-daverazez: the page process of view \"%s\" %s%s\n", view->label.c_str(),
                                  why, reload ? "; loading the page again" : "");
                     std::fflush(stderr);
                     if (reload) {
                       ++view->restarts;
                       webkit_web_view_reload(wv);
                     }
                   }),
                   v);

  // The erase frees the View, so `impl` is read out first and `view` must not be used after it.
  g_signal_connect(web_view, "destroy", G_CALLBACK(+[](GtkWidget*, View* view) {
                     Shell::Impl* impl = view->impl;
                     impl->views.erase(view->label);
                   }),
                   v);

  // Shown until the page paints its own background, where the default would be white. Channels run
  // from 0 to 1, hence the division by 255.0. create_window replaces this colour when the spec has
  // one.
  const GdkRGBA dark{11 / 255.0, 14 / 255.0, 19 / 255.0, 1.0};
  webkit_web_view_set_background_color(web_view, &dark);
  // Loading comes after the handlers are connected, so that the first navigation already passes
  // through decide-policy.
  webkit_web_view_load_uri(web_view, url.c_str());
  return v;
}

std::expected<void, std::string> Shell::Impl::create_window(const WindowSpec& spec) {
  // The window and its main view share one label, so it must be free in both maps.
  if (windows.contains(spec.label) || views.contains(spec.label)) {
    return std::unexpected("a window labelled " + spec.label + " already exists");
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(win), spec.decorated);
  if (spec.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  if (spec.background) {
    char css[96];
    // The colour is written as two hex digits per channel: 11, 14, 19 becomes #0B0E13.
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", spec.background->r,
                  spec.background->g, spec.background->b);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    // Added to this window's own style context, so other windows keep their colours. The context
    // holds its own reference, which is why the provider can be released below.
    gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(win), overlay);

  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->impl = this;
  w->label = spec.label;
  w->window = GTK_WINDOW(win);
  w->overlay = GTK_OVERLAY(overlay);
  windows.emplace(spec.label, std::move(owned));

  auto view = make_view(*w, spec.label, spec.url, true);
  if (!view) {
    // The "destroy" handler that normally removes the record is not connected yet, so it is erased
    // by hand before the window goes.
    windows.erase(spec.label);
    gtk_widget_destroy(win);
    return std::unexpected(view.error());
  }
  if (spec.background) {
    // The view covers the window's area, so it needs the colour as well; otherwise the default set
    // in make_view would show while the page loads.
    const GdkRGBA bg{spec.background->r / 255.0, spec.background->g / 255.0, spec.background->b / 255.0, 1.0};
    webkit_web_view_set_background_color((*view)->view, &bg);
  }
  // From here the window owns the view through the overlay: destroying the window destroys the
  // view too, whose own handler drops its record.
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET((*view)->view));
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, Window* window) {
                     Shell::Impl* impl = window->impl;
                     // Compared before the erase, which frees the Window and its label with it.
                     // Closing other windows leaves the main loop running.
                     const bool main_window = window->label == "main";
                     impl->windows.erase(window->label);
                     // Closing the studio's window ends the studio.
                     if (main_window) impl->quit(0);
                   }),
                   w);
  gtk_widget_show_all(win);
  gtk_window_present(GTK_WINDOW(win));
  // Gives the page the keyboard without a click first.
  gtk_widget_grab_focus(GTK_WIDGET((*view)->view));
  return {};
}

}  // namespace platform::shell
