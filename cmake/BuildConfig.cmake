# Reads the values supplied with the build (config/build-config.json, or the file named by
# -DQUORVEL_BUILD_CONFIG=path) and turns them into a generated header.
set(QUORVEL_BUILD_CONFIG "${PROJECT_SOURCE_DIR}/config/build-config.json"
    CACHE FILEPATH "JSON file holding the build configuration")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUORVEL_BUILD_CONFIG}")
file(READ "${QUORVEL_BUILD_CONFIG}" _quorvel_config)

set(_keys settingsKeyHex settingsNonceHex vendorBaseUrl vendorSharedSecret
          evoucherHost1 evoucherHost2 defaultEvoucherHost signInHost templateBaseUrl
          supportEmail)
foreach(_key IN LISTS _keys)
  string(JSON _value ERROR_VARIABLE _err GET "${_quorvel_config}" ${_key})
  if(_err)
    message(FATAL_ERROR "${QUORVEL_BUILD_CONFIG}: missing \"${_key}\"")
  endif()
  if(_value MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "${QUORVEL_BUILD_CONFIG}: \"${_key}\" holds a quote, backslash or line break")
  endif()
  set(QUORVEL_CFG_${_key} "${_value}")
endforeach()

if(NOT QUORVEL_CFG_settingsKeyHex MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "settingsKeyHex must be hexadecimal text")
endif()
# The interface shows the support address (frontend/vite.config.ts reads it from the same file).
if(NOT QUORVEL_CFG_supportEmail MATCHES "^[^ @<>]+@[^ @<>]+$")
  message(FATAL_ERROR "supportEmail must be an e-mail address")
endif()
if(NOT QUORVEL_CFG_settingsNonceHex MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "settingsNonceHex must be hexadecimal text")
endif()

set(QUORVEL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in"
               "${QUORVEL_GENERATED_DIR}/quorvel/build_config.hpp" @ONLY)
