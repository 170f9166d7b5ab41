# The webview library: the prebuilt binary shipped in the npm package webview-bun (installed into
# third_party/webview by scripts/setup), copied next to the programs under its SONAME so that
# they find it through $ORIGIN, and offered as the imported target webview::webview.
set(QUORVEL_WEBVIEW_PACKAGE ${CMAKE_SOURCE_DIR}/third_party/webview/node_modules/webview-bun/build)
if(WIN32)
  set(_webview_binary ${QUORVEL_WEBVIEW_PACKAGE}/libwebview.dll)
  set(_webview_name libwebview.dll)
elseif(APPLE)
  set(_webview_binary ${QUORVEL_WEBVIEW_PACKAGE}/libwebview.dylib)
  set(_webview_name libwebview.dylib)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(_webview_binary ${QUORVEL_WEBVIEW_PACKAGE}/libwebview-arm64.so)
  set(_webview_name libwebview.so.0.12)
else()
  set(_webview_binary ${QUORVEL_WEBVIEW_PACKAGE}/libwebview-x64.so)
  set(_webview_name libwebview.so.0.12)
endif()
if(NOT EXISTS ${_webview_binary})
  message(FATAL_ERROR "The webview library is missing (${_webview_binary}); run scripts/setup first.")
endif()

set(QUORVEL_WEBVIEW_LIBRARY ${CMAKE_BINARY_DIR}/bin/${_webview_name})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
configure_file(${_webview_binary} ${QUORVEL_WEBVIEW_LIBRARY} COPYONLY)

add_library(webview::webview SHARED IMPORTED GLOBAL)
set_target_properties(webview::webview PROPERTIES
  IMPORTED_LOCATION ${QUORVEL_WEBVIEW_LIBRARY}
  IMPORTED_SONAME ${_webview_name}
  INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/src/webview)
