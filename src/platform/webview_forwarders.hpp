// The webview library's C functions, defined in a program that loads the library when a window is
// first wanted instead of linking it. Each forwards to the library's own function, found by
// `quorvelWebviewFunction` (which the including file defines before including this one, once per
// program); while the library cannot be loaded the window functions fail as they do when no window
// can be made (webview_create answers NULL).
#pragma once

#include "webview_api.h"

void* quorvelWebviewFunction(const char* name);

#define QUORVEL_FORWARD(result, name, fallback, parameters, arguments)                           \
  extern "C" result name parameters {                                                          \
    static const auto function = reinterpret_cast<result(*) parameters>(quorvelWebviewFunction(#name)); \
    if (function == nullptr) return fallback;                                                  \
    return function arguments;                                                                 \
  }

QUORVEL_FORWARD(webview_t, webview_create, nullptr, (int debug, void* window), (debug, window))
QUORVEL_FORWARD(webview_error_t, webview_destroy, WEBVIEW_ERROR_NOT_FOUND, (webview_t w), (w))
QUORVEL_FORWARD(webview_error_t, webview_run, WEBVIEW_ERROR_NOT_FOUND, (webview_t w), (w))
QUORVEL_FORWARD(webview_error_t, webview_terminate, WEBVIEW_ERROR_NOT_FOUND, (webview_t w), (w))
QUORVEL_FORWARD(webview_error_t, webview_dispatch, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, void (*fn)(webview_t, void*), void* arg), (w, fn, arg))
QUORVEL_FORWARD(void*, webview_get_window, nullptr, (webview_t w), (w))
QUORVEL_FORWARD(void*, webview_get_native_handle, nullptr, (webview_t w, webview_native_handle_kind_t kind), (w, kind))
QUORVEL_FORWARD(webview_error_t, webview_set_title, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* title), (w, title))
QUORVEL_FORWARD(webview_error_t, webview_set_size, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, int width, int height, webview_hint_t hints), (w, width, height, hints))
QUORVEL_FORWARD(webview_error_t, webview_navigate, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* url), (w, url))
QUORVEL_FORWARD(webview_error_t, webview_set_html, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* html), (w, html))
QUORVEL_FORWARD(webview_error_t, webview_init, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* js), (w, js))
QUORVEL_FORWARD(webview_error_t, webview_eval, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* js), (w, js))
QUORVEL_FORWARD(webview_error_t, webview_bind, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, const char* name, void (*fn)(const char*, const char*, void*), void* arg),
                (w, name, fn, arg))
QUORVEL_FORWARD(webview_error_t, webview_unbind, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* name), (w, name))
QUORVEL_FORWARD(webview_error_t, webview_return, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, const char* id, int status, const char* result), (w, id, status, result))

#undef QUORVEL_FORWARD
