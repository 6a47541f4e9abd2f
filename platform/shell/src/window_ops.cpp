// Window and child web view operations pages ask for: state, size, position,
// focus, and placing or closing child views.
#include <algorithm>

#include "platform/shell/child_view_options.hpp"
#include "shell_impl.hpp"

namespace platform::shell {
namespace {

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json point_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

}  // namespace

// Commands act on the GTK window and fall through to the shared null reply at the end, while
// queries return their own value early. Every path must answer exactly once, so a new query needs
// a return and a new command must not reply itself.
void Shell::Impl::handle_window_op(GtkWindow* gw, const std::string& op, const Json& args,
                                   const std::shared_ptr<InvokeReply>& answer) {
  auto ok = [&](const Json& value) { answer->resolve_json(dump(value)); };
  if (op == "window.list") {
    Json labels = Json::array();
    for (const auto& [label, w] : windows) labels.push_back(label);
    return ok(labels);
  }
  // The list above needs no window, but everything below uses gw, so this check has to stay
  // between them.
  if (gw == nullptr) return answer->reject("the window is gone");
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
  // A window that is not realized has no GdkWindow. The state then holds no flags, and the
  // minimized, fullscreen and always-on-top queries answer false.
  const auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  if (op == "window.minimize")
    gtk_window_iconify(gw);
  else if (op == "window.maximize")
    gtk_window_maximize(gw);
  else if (op == "window.unmaximize")
    gtk_window_unmaximize(gw);
  else if (op == "window.toggleMaximize")
    gtk_window_is_maximized(gw) ? gtk_window_unmaximize(gw) : gtk_window_maximize(gw);
  else if (op == "window.setFullscreen")
    args.value("fullscreen", false) ? gtk_window_fullscreen(gw) : gtk_window_unfullscreen(gw);
  else if (op == "window.setTitle")
    gtk_window_set_title(gw, args.value("title", std::string()).c_str());
  else if (op == "window.close")
    gtk_window_close(gw);
  else if (op == "window.destroy")
    gtk_widget_destroy(GTK_WIDGET(gw));
  else if (op == "window.startDragging" || op == "window.cursorPosition") {
    // Dragging and the cursor query share this lookup because both want the pointer in root
    // coordinates. Without a seat or pointer both use 0, 0.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gw)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    if (op == "window.cursorPosition") return ok(point_json(x, y));
    gtk_window_begin_move_drag(gw, 1, x, y, gtk_get_current_event_time());
  } else {
    int a = 0, b = 0;
    // GTK returns null for a window whose title was not set, and a JSON string cannot be built
    // from a null pointer.
    if (op == "window.title") return ok(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : "");
    if (op == "window.scaleFactor") return ok(gtk_widget_get_scale_factor(GTK_WIDGET(gw)));
    if (op == "window.innerSize") {
      gtk_window_get_size(gw, &a, &b);
      return ok(size_json(a, b));
    }
    if (op == "window.outerSize") {
      // The extents include the frame the window manager draws. They stay 0 by 0 while there is no
      // GdkWindow.
      GdkRectangle frame{};
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return ok(size_json(frame.width, frame.height));
    }
    if (op == "window.innerPosition" || op == "window.outerPosition") {
      gtk_window_get_position(gw, &a, &b);
      return ok(point_json(a, b));
    }
    if (op == "window.isMaximized") return ok(static_cast<bool>(gtk_window_is_maximized(gw)));
    if (op == "window.isMinimized") return ok((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (op == "window.isFullscreen") return ok((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (op == "window.isFocused") return ok(static_cast<bool>(gtk_window_is_active(gw)));
    if (op == "window.isVisible") return ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gw))));
    if (op == "window.isDecorated") return ok(static_cast<bool>(gtk_window_get_decorated(gw)));
    if (op == "window.isResizable") return ok(static_cast<bool>(gtk_window_get_resizable(gw)));
    if (op == "window.isAlwaysOnTop") return ok((state & GDK_WINDOW_STATE_ABOVE) != 0);
    if (op == "window.isMaximizable" || op == "window.isMinimizable" || op == "window.isClosable" ||
        op == "window.isEnabled") {
      return ok(true);
    }
    return answer->reject("unknown operation " + op);
  }
  return ok(nullptr);
}

// Only creation uses the window argument. The other operations find their view by label alone, so
// a page can address a view in another window.
void Shell::Impl::handle_webview_op(Window* window, const std::string& op, const Json& args,
                                    const std::shared_ptr<InvokeReply>& answer) {
  auto ok = [&](const Json& value) { answer->resolve_json(dump(value)); };
  if (op == "webview.list") {
    Json list = Json::array();
    for (const auto& [label, v] : views) list.push_back(Json{{"label", label}, {"windowLabel", v->window_label}});
    return ok(list);
  }
  const std::string label = args.value("label", std::string());
  if (op == "webview.create") {
    if (window == nullptr) return answer->reject("the window is gone");
    const std::string url = args.value("url", std::string());
    if (label.empty()) return answer->reject("a web view needs a label");
    // Label and options are checked before make_view, so a request refused here leaves no
    // half-configured view behind.
    const auto options = parse_child_view_options(args);
    if (!options) return answer->reject(options.error());
    auto created = make_view(*window, label, url, false);
    if (!created) return answer->reject(created.error());
    WebKitWebView* view = (*created)->view;
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), options->developer_tools);
    // Channels run from 0 to 255 and GDK wants 0 to 1, so a red of 7 becomes about 0.027. Alpha is
    // fixed at opaque.
    if (options->background) {
      const auto& c = *options->background;
      const GdkRGBA bg{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
      webkit_web_view_set_background_color(view, &bg);
    }
    GtkWidget* w = GTK_WIDGET(view);
    // Start alignment turns the margins into an x and y offset from the overlay's corner and lets
    // the size request decide the size. With the default fill alignment the view would stretch
    // across the overlay.
    gtk_widget_set_halign(w, GTK_ALIGN_START);
    gtk_widget_set_valign(w, GTK_ALIGN_START);
    gtk_widget_set_margin_start(w, options->x);
    gtk_widget_set_margin_top(w, options->y);
    gtk_widget_set_size_request(w, options->width, options->height);
    gtk_overlay_add_overlay(window->overlay, w);
    gtk_widget_show(w);
    // Focus comes last because GTK can only give it to a widget that already sits inside a window.
    if (options->focus) gtk_widget_grab_focus(w);
    return ok(nullptr);
  }
  View* target = find_view(label);
  if (target == nullptr) return answer->reject("no web view labelled " + label);
  GtkWidget* w = GTK_WIDGET(target->view);
  if (op == "webview.setFocus") {
    gtk_widget_grab_focus(w);
  } else if (op == "webview.setPosition" || op == "webview.setSize" || op == "webview.close") {
    // Only child views are placed and closed this way; windows have their own operations.
    if (target->top_level) return answer->reject("operation " + op + " applies to child web views only");
    if (op == "webview.setPosition") {
      // Moving rewrites the margins set at creation. An x of -5 becomes 0, and a missing
      // coordinate also counts as 0, so callers that move one axis must send both.
      gtk_widget_set_margin_start(w, std::max(0, args.value("x", 0)));
      gtk_widget_set_margin_top(w, std::max(0, args.value("y", 0)));
    } else if (op == "webview.setSize") {
      // The floor of 1 also keeps out -1, which GTK reads as "no size requested".
      gtk_widget_set_size_request(w, std::max(1, args.value("width", 1)), std::max(1, args.value("height", 1)));
    } else {
      // Neither w nor target may be used after this; the shared reply below needs neither.
      gtk_widget_destroy(w);
    }
  } else if (op == "webview.position") {
    // This is the place GTK last laid the view out, not the margins requested. Layout runs later,
    // so a query straight after setPosition can still give the old point.
    GtkAllocation a{};
    gtk_widget_get_allocation(w, &a);
    return ok(point_json(a.x, a.y));
  } else if (op == "webview.size") {
    GtkAllocation a{};
    gtk_widget_get_allocation(w, &a);
    return ok(size_json(a.width, a.height));
  } else {
    return answer->reject("unknown operation " + op);
  }
  return ok(nullptr);
}

}  // namespace platform::shell
