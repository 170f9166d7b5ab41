/* The C interface of the webview library (release 0.12), declared from its documentation. Both
 * Quorvel programs link the prebuilt shared library under its SONAME libwebview.so.0.12; this
 * header is all they know of it. */
#ifndef QUORVEL_WEBVIEW_API_H
#define QUORVEL_WEBVIEW_API_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void* webview_t;

/* Every function that can fail answers one of these; 0 is success, negative values are errors. */
typedef enum {
  WEBVIEW_ERROR_MISSING_DEPENDENCY = -5,
  WEBVIEW_ERROR_CANCELED = -4,
  WEBVIEW_ERROR_INVALID_STATE = -3,
  WEBVIEW_ERROR_INVALID_ARGUMENT = -2,
  WEBVIEW_ERROR_UNSPECIFIED = -1,
  WEBVIEW_ERROR_OK = 0,
  WEBVIEW_ERROR_DUPLICATE = 1,
  WEBVIEW_ERROR_NOT_FOUND = 2
} webview_error_t;

/* Size hints of webview_set_size. */
typedef enum {
  WEBVIEW_HINT_NONE = 0,  /* the size given is the current size */
  WEBVIEW_HINT_MIN = 1,   /* the size given is the smallest allowed */
  WEBVIEW_HINT_MAX = 2,   /* the size given is the largest allowed */
  WEBVIEW_HINT_FIXED = 3  /* the user cannot resize the window */
} webview_hint_t;

/* What webview_get_native_handle returns: the top-level window (GtkWindow*), the widget holding
 * the view, or the browser view itself (WebKitWebView*). */
typedef enum {
  WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW = 0,
  WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET = 1,
  WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER = 2
} webview_native_handle_kind_t;

/* Creates a window with a web view (debug != 0 enables the inspector). window NULL: a new
 * top-level window. Returns NULL on failure (no display, missing runtime). */
webview_t webview_create(int debug, void* window);
webview_error_t webview_destroy(webview_t w);
/* Runs the window's event loop on the calling thread until webview_terminate. */
webview_error_t webview_run(webview_t w);
/* Ends the event loop; may be called from any thread. */
webview_error_t webview_terminate(webview_t w);
/* Runs fn(w, arg) on the window thread; may be called from any thread. */
webview_error_t webview_dispatch(webview_t w, void (*fn)(webview_t w, void* arg), void* arg);
void* webview_get_window(webview_t w);
void* webview_get_native_handle(webview_t w, webview_native_handle_kind_t kind);
webview_error_t webview_set_title(webview_t w, const char* title);
webview_error_t webview_set_size(webview_t w, int width, int height, webview_hint_t hints);
webview_error_t webview_navigate(webview_t w, const char* url);
webview_error_t webview_set_html(webview_t w, const char* html);
/* Adds script that runs in every page before the page's own scripts. */
webview_error_t webview_init(webview_t w, const char* js);
webview_error_t webview_eval(webview_t w, const char* js);
/* Makes window.<name>(...args) call fn(id, req, arg) on the window thread, req being the JSON
 * array of the arguments; the page's promise is settled by webview_return(id, status, result)
 * with status 0 = resolve, anything else = reject, result a JSON value. */
webview_error_t webview_bind(webview_t w, const char* name, void (*fn)(const char* id, const char* req, void* arg),
                             void* arg);
webview_error_t webview_unbind(webview_t w, const char* name);
webview_error_t webview_return(webview_t w, const char* id, int status, const char* result);

#ifdef __cplusplus
}
#endif

#endif
