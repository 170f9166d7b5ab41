# The Windows build (cmake/toolchains/mingw-w64-x86_64.cmake). Debian has no MinGW-w64 build of
# OpenSSL, curl, libzip, pugixml, RE2, mstch, GTK or WebKit, so the parts that need them (most of
# src/, both programs, the interface) are not built here yet. What is built: the platform layer's
# cryptography (BCrypt) and system services, and their test program, run under Wine by
# scripts/windows-test.

# Header-only libraries from Debian's packages. Only their own folders go on the include path,
# never /usr/include itself, whose C library headers are not the Windows ones.
set(_quorvel_headers ${CMAKE_BINARY_DIR}/debian-headers)
foreach(_folder nlohmann fmt)
  if(NOT EXISTS /usr/include/${_folder})
    message(FATAL_ERROR "/usr/include/${_folder} is missing; run scripts/setup-windows first.")
  endif()
  if(NOT EXISTS ${_quorvel_headers}/${_folder})
    file(MAKE_DIRECTORY ${_quorvel_headers})
    file(CREATE_LINK /usr/include/${_folder} ${_quorvel_headers}/${_folder} SYMBOLIC)
  endif()
endforeach()
add_library(quorvel_nlohmann_json_headers INTERFACE)
target_include_directories(quorvel_nlohmann_json_headers SYSTEM INTERFACE ${_quorvel_headers})
add_library(nlohmann_json::nlohmann_json ALIAS quorvel_nlohmann_json_headers)
add_library(quorvel_fmt_headers INTERFACE)
target_include_directories(quorvel_fmt_headers SYSTEM INTERFACE ${_quorvel_headers})
target_compile_definitions(quorvel_fmt_headers INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS quorvel_fmt_headers)

add_subdirectory(src)

if(QUORVEL_BUILD_TESTS)
  # GoogleTest built from Debian's source package (googletest), as it has no MinGW-w64 build.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Test programs, each listed in windows-tests.txt for scripts/windows-test. They cannot run at
  # build time (no gtest_discover_tests): Wine runs them afterwards.
  add_executable(platform_tests
    ${PROJECT_SOURCE_DIR}/tests/unit/platform/crypto_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/unit/platform/files_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/unit/platform/command_line_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/unit/platform/child_process_test.cpp)
  target_link_libraries(platform_tests PRIVATE quorvel_platform_crypto quorvel_platform_system shell32 GTest::gtest_main)
  set(QUORVEL_WINDOWS_TESTS platform_tests)
  # The HTTPS client, run by scripts/windows-test against the Linux build's stand-in.
  add_executable(https_tests ${PROJECT_SOURCE_DIR}/tests/unit/platform/https_client_test.cpp)
  target_link_libraries(https_tests PRIVATE quorvel_platform_https nlohmann_json::nlohmann_json GTest::gtest_main)
  list(APPEND QUORVEL_WINDOWS_TESTS https_tests)

  list(TRANSFORM QUORVEL_WINDOWS_TESTS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE _quorvel_test_files)
  list(JOIN _quorvel_test_files "\n" _quorvel_test_files)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows-tests.txt CONTENT "${_quorvel_test_files}\n")
endif()
