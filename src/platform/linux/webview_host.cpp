// WebKitGTK 6 and GTK 4 under the webview library, built into the window library
// (libquorvel-window.so; see webview_library.cpp).
#include "platform/webview_host.hpp"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

namespace quorvel::platform {
namespace {

constexpr const char* scheme = "quorvel";

WebKitWebView* viewOf(webview_t window) {
  return WEBKIT_WEB_VIEW(webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
}

template <typename T>
void deleteBoxed(gpointer data) {
  delete static_cast<T*>(data);
}
// A closure's destroy callback also receives the closure, hence a second deleter beside
// deleteBoxed with the same job.
template <typename T>
void deleteClosureData(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

void answerSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto& lookup = *static_cast<ServedFileLookup*>(data);
  auto file = lookup(webkit_uri_scheme_request_get_path(request));
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Parameters are cut off: "text/html; charset=utf-8" becomes "text/html". Without a semicolon,
  // find gives npos and the whole type is kept.
  std::string mime(file->mimeType.substr(0, file->mimeType.find(';')));
  // The stream reads the bytes in place and, given no destroy function, does not free them, so
  // they must outlive the reading.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->bytes.data(),
                                                             static_cast<gssize>(file->bytes.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file->bytes.size()), mime.c_str());
  g_object_unref(stream);
}

// The colon is part of the comparison, so a longer scheme that merely begins with the same letters
// does not match. A null address becomes empty text and is refused.
bool isOwnAddress(const char* uri) {
  std::string_view address = uri != nullptr ? uri : "";
  return address.starts_with(std::string(scheme) + ":") || address.starts_with("about:");
}

// TRUE tells WebKit the decision has been made here; FALSE leaves it to WebKit's default handling,
// which is where the program's own addresses and the checks on responses end up.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!isOwnAddress(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // The signal also reports the later stages of a load; acting only on the first gives one call
  // per load.
  if (event == WEBKIT_LOAD_STARTED) (*static_cast<std::function<void()>*>(data))();
}

// Carries the callback from showOpenFileDialog to dialogResponse, which frees it.
struct DialogState {
  GtkFileChooserNative* chooser = nullptr;
  std::function<void(Result<std::string>)> done;
};

void dialogResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes ownership, so the state is freed when this returns; the handler must therefore run only
  // once for each dialog.
  std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    if (file != nullptr) {
      char* local = g_file_get_path(file);
      // A file without a local path gives null, leaving the path empty, which the caller sees as a
      // cancelled dialog.
      if (local != nullptr) path = local;
      g_free(local);
      g_object_unref(file);
    }
  }
  gtk_native_dialog_destroy(dialog);
  // Drops the reference that gtk_file_chooser_native_new gave the program; destroying the dialog
  // does not release it.
  g_object_unref(state->chooser);
  state->done(std::move(path));
}

}  // namespace

Result<std::string> serveInterfaceFiles(webview_t window, ServedFileLookup lookup) {
  WebKitWebView* view = viewOf(window);
  if (view == nullptr) return fail("the window has no web view");
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // The context owns the boxed lookup from here on and frees it through deleteBoxed, so it
  // outlives this call.
  webkit_web_context_register_uri_scheme(context, scheme, answerSchemeRequest,
                                         new ServedFileLookup(std::move(lookup)), deleteBoxed<ServedFileLookup>);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  return std::string(scheme) + "://app/";
}

void setPageBackground(webview_t window, double red, double green, double blue, double alpha) {
  WebKitWebView* view = viewOf(window);
  if (view == nullptr) return;
  GdkRGBA colour{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                 static_cast<float>(alpha)};
  webkit_web_view_set_background_color(view, &colour);
}

void onPageLoadStarted(webview_t window, std::function<void()> action) {
  WebKitWebView* view = viewOf(window);
  if (view == nullptr) return;
  // The copied action belongs to the signal connection and is deleted with it; plain
  // g_signal_connect has no place for such a deleter.
  g_signal_connect_data(view, "load-changed", G_CALLBACK(loadChanged), new std::function<void()>(std::move(action)),
                        deleteClosureData<std::function<void()>>, GConnectFlags{});
}

void showOpenFileDialog(webview_t window, const FileDialogRequest& request,
                        std::function<void(Result<std::string>)> done) {
  auto* parent = GTK_WINDOW(webview_get_window(window));
  // GTK 4.8 (Debian 12) has no GtkFileDialog yet; the native chooser is its open-file dialog.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.empty() ? "Open" : request.title.c_str(),
                                                              parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (!request.directory.empty()) {
    GFile* folder = g_file_new_for_path(request.directory.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
    g_object_unref(folder);
  }
  if (!request.filename.empty()) {
    // Directory "/home/u" and filename "a.txt" suggest "/home/u/a.txt". Without a directory, the
    // name is taken relative to the process's current folder.
    std::string suggested = request.directory.empty() ? request.filename : request.directory + "/" + request.filename;
    GFile* file = g_file_new_for_path(suggested.c_str());
    gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), file, nullptr);
    g_object_unref(file);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto* state = new DialogState{chooser, std::move(done)};
  // Connected before the dialog is shown, so no response can be missed. From here the response
  // handler owns the state.
  g_signal_connect(chooser, "response", G_CALLBACK(dialogResponse), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace quorvel::platform
