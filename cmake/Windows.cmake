# The Windows build (cmake/toolchains/mingw-w64-x86_64.cmake): both programs, libwebview.dll beside
# them, the installer, and the test programs that scripts/windows-test runs under Wine. Debian has
# no MinGW-w64 build of OpenSSL, curl, GTK or WebKit: the platform layer uses the Windows
# facilities instead (BCrypt, Schannel, Win32 dialogs and processes, known folders), and the web
# view is the webview library's WebView2 build, loaded when first needed.

# Header-only libraries from Debian's packages. Only their own folders go on the include path,
# never /usr/include itself, whose C library headers are not the Windows ones.
set(_quorvel_headers ${CMAKE_BINARY_DIR}/debian-headers)
foreach(_folder nlohmann rapidjson fmt date asio asio.hpp)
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
find_package(Threads REQUIRED)

# cpp-httplib in its header-only form, from Debian's source package (scripts/setup-windows).
file(GLOB _quorvel_httplib ${PROJECT_SOURCE_DIR}/third_party/cpp-httplib/*/httplib.h)
if(NOT _quorvel_httplib)
  message(FATAL_ERROR "cpp-httplib's header is missing (third_party/cpp-httplib); run scripts/setup-windows first.")
endif()
list(GET _quorvel_httplib 0 _quorvel_httplib)
get_filename_component(_quorvel_httplib ${_quorvel_httplib} DIRECTORY)
get_filename_component(_quorvel_httplib_version ${_quorvel_httplib} NAME)
add_library(quorvel_httplib INTERFACE)
target_include_directories(quorvel_httplib SYSTEM INTERFACE ${_quorvel_httplib})
target_link_libraries(quorvel_httplib INTERFACE ws2_32)
add_library(quorvel::httplib ALIAS quorvel_httplib)

# zlib from Debian's MinGW-w64 build (libz-mingw-w64-dev), its static library. FindZLIB alone picks
# the import library libz.dll.a, and the programs would then need a zlib1.dll that Windows does
# not have and the installer does not ship (Wine has its own, so the tests cannot tell).
find_library(QUORVEL_ZLIB_STATIC NAMES libz.a REQUIRED)
set(ZLIB_LIBRARY ${QUORVEL_ZLIB_STATIC})
set(ZLIB_LIBRARY_RELEASE ${QUORVEL_ZLIB_STATIC})
find_package(ZLIB REQUIRED)
execute_process(COMMAND dpkg-query -W -f=\${Version} libz-mingw-w64-dev
                OUTPUT_VARIABLE _quorvel_zlib_version RESULT_VARIABLE _quorvel_status ERROR_QUIET)
if(NOT _quorvel_status EQUAL 0)
  message(FATAL_ERROR "libz-mingw-w64-dev is not installed; run scripts/setup-windows first.")
endif()

# libzip and pugixml, which read Excel workbooks: static libraries built by scripts/setup-windows
# from Debian's source packages of the versions installed for Linux, in
# third_party/<name>/<source version>/.
foreach(_quorvel_package libzip pugixml)
  set(_quorvel_debian_package lib${_quorvel_package}-dev)
  if(_quorvel_package STREQUAL "libzip")
    set(_quorvel_debian_package libzip-dev)
  endif()
  execute_process(COMMAND dpkg-query -W -f=\${source:Version} ${_quorvel_debian_package}
                  OUTPUT_VARIABLE _quorvel_version RESULT_VARIABLE _quorvel_status ERROR_QUIET)
  set(_quorvel_prefix ${PROJECT_SOURCE_DIR}/third_party/${_quorvel_package}/${_quorvel_version})
  if(NOT _quorvel_status EQUAL 0 OR NOT EXISTS ${_quorvel_prefix}/lib/cmake)
    message(FATAL_ERROR "${_quorvel_package} for Windows is missing (third_party/${_quorvel_package}); run scripts/setup-windows first.")
  endif()
  find_package(${_quorvel_package} REQUIRED CONFIG PATHS ${_quorvel_prefix} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(_quorvel_${_quorvel_package}_version ${_quorvel_version})
  set(_quorvel_${_quorvel_package}_prefix ${_quorvel_prefix})
endforeach()

# libxlsxwriter, which writes the bill's itemized statement: a static library built the same way
# into third_party/libxlsxwriter/<source version>/, with its own minizip and MD5 inside and zlib
# linked here. It installs no CMake files, so it is an imported library. Built by MinGW, it opens
# the workbook and its temporary files by narrow names in the ANSI code page, not as UTF-8.
execute_process(COMMAND dpkg-query -W -f=\${source:Version} libxlsxwriter-dev
                OUTPUT_VARIABLE _quorvel_version RESULT_VARIABLE _quorvel_status ERROR_QUIET)
set(_quorvel_prefix ${PROJECT_SOURCE_DIR}/third_party/libxlsxwriter/${_quorvel_version})
if(NOT _quorvel_status EQUAL 0 OR NOT EXISTS ${_quorvel_prefix}/lib/libxlsxwriter.a
   OR NOT EXISTS ${_quorvel_prefix}/include/xlsxwriter.h)
  message(FATAL_ERROR "libxlsxwriter for Windows is missing (third_party/libxlsxwriter); run scripts/setup-windows first.")
endif()
add_library(quorvel_xlsxwriter STATIC IMPORTED)
set_target_properties(quorvel_xlsxwriter PROPERTIES
  IMPORTED_LOCATION ${_quorvel_prefix}/lib/libxlsxwriter.a
  INTERFACE_INCLUDE_DIRECTORIES ${_quorvel_prefix}/include
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_quorvel_prefix}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(quorvel::xlsxwriter ALIAS quorvel_xlsxwriter)
set(_quorvel_xlsxwriter_version ${_quorvel_version})
set(_quorvel_xlsxwriter_prefix ${_quorvel_prefix})

# Windows 10 and later; <windows.h> without its min/max macros and rarely used parts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

include(cmake/BuildConfig.cmake)

if(QUORVEL_BUILD_PROGRAMS)
  # libwebview.dll beside the programs (they load it when first needed).
  include(cmake/Webview.cmake)
  # The programs' icon and version information.
  enable_language(RC)
  set(QUORVEL_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/quorvel.ico)
  set(QUORVEL_WINDOWS_RESOURCES ${CMAKE_BINARY_DIR}/generated/quorvel.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/quorvel.rc.in ${QUORVEL_WINDOWS_RESOURCES} @ONLY)
endif()

add_subdirectory(src)
add_subdirectory(secure-browser)

if(QUORVEL_BUILD_PROGRAMS)
  # The per-user installer, build-windows/QuorvelSetup-<version>.exe (NSIS, Debian's nsis).
  find_program(QUORVEL_MAKENSIS makensis REQUIRED)
  set(QUORVEL_INSTALLER ${CMAKE_BINARY_DIR}/QuorvelSetup-${PROJECT_VERSION}.exe)
  # ThirdPartyNotices.txt, installed beside the programs: the licence of each library inside them,
  # read at build time from the files that came with each (cmake/ThirdPartyNotices.cmake). A
  # library's line: its heading (name and version), its licence file, and a note if it needs one
  # (none of them holding a semicolon).
  get_filename_component(_quorvel_webview_bun ${QUORVEL_WEBVIEW_PACKAGE} DIRECTORY)
  file(READ ${_quorvel_webview_bun}/package.json _quorvel_webview_version)
  string(JSON _quorvel_webview_version GET ${_quorvel_webview_version} version)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_quorvel_webview_bun}/package.json)
  set(_quorvel_notices_list "")
  set(_quorvel_licences "")
  function(quorvel_notice heading licence)
    if(NOT EXISTS ${licence})
      message(FATAL_ERROR "The licence of ${heading} is missing (${licence}); run scripts/setup and "
                          "scripts/setup-windows again. The installer is not built without it.")
    endif()
    set(_quorvel_notices_list "${_quorvel_notices_list}${heading}\t${licence}\t${ARGN}\n" PARENT_SCOPE)
    set(_quorvel_licences ${_quorvel_licences} ${licence} PARENT_SCOPE)
  endfunction()
  quorvel_notice("libzip ${_quorvel_libzip_version}" ${_quorvel_libzip_prefix}/LICENSE)
  quorvel_notice("pugixml ${_quorvel_pugixml_version}" ${_quorvel_pugixml_prefix}/LICENSE.md)
  quorvel_notice("libxlsxwriter ${_quorvel_xlsxwriter_version}" ${_quorvel_xlsxwriter_prefix}/License.txt
    "With the minizip, tmpfileplus and MD5 of its own source, under the licences below. tmpfileplus is \
under the Mozilla Public License 2.0. Its source, as built into Quorvel, is in Debian's source package \
libxlsxwriter ${_quorvel_xlsxwriter_version}, at https://snapshot.debian.org/package/libxlsxwriter/${_quorvel_xlsxwriter_version}/")
  quorvel_notice("cpp-httplib ${_quorvel_httplib_version}" ${_quorvel_httplib}/LICENSE)
  quorvel_notice("zlib ${_quorvel_zlib_version}" /usr/share/doc/libz-mingw-w64-dev/copyright
    "Debian's build for MinGW-w64 (libz-mingw-w64-dev). Its licence is Debian's copyright file of that package.")
  quorvel_notice("webview, from the npm package webview-bun ${_quorvel_webview_version}" ${_quorvel_webview_bun}/LICENSE
    "libwebview.dll is the webview library's build that comes in that package. The package's licence \
carries the webview library's own copyright notices.")
  # The header-only libraries compiled into the programs (fmt and asio, also compiled in, ask for
  # no notice in a program), and the MinGW-w64 runtime with winpthreads, which -static links into
  # them (cmake/toolchains/mingw-w64-x86_64.cmake): each from Debian's package, with its version
  # and Debian's copyright file of that package.
  foreach(_quorvel_package rapidjson-dev nlohmann-json3-dev libhowardhinnant-date-dev mingw-w64-x86-64-dev)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${_quorvel_package}
                    OUTPUT_VARIABLE _quorvel_${_quorvel_package}_version RESULT_VARIABLE _quorvel_status ERROR_QUIET)
    if(NOT _quorvel_status EQUAL 0)
      message(FATAL_ERROR "${_quorvel_package} is not installed; run scripts/setup-windows first.")
    endif()
  endforeach()
  quorvel_notice("RapidJSON ${_quorvel_rapidjson-dev_version}" /usr/share/doc/rapidjson-dev/copyright
    "Its headers, from Debian's package rapidjson-dev, are compiled into the programs. Its licence is \
Debian's copyright file of that package.")
  quorvel_notice("nlohmann/json ${_quorvel_nlohmann-json3-dev_version}" /usr/share/doc/nlohmann-json3-dev/copyright
    "JSON for Modern C++. Its headers, from Debian's package nlohmann-json3-dev, are compiled into the \
programs. Its licence is Debian's copyright file of that package.")
  quorvel_notice("date ${_quorvel_libhowardhinnant-date-dev_version}" /usr/share/doc/libhowardhinnant-date-dev/copyright
    "Howard Hinnant's date library. Its headers, from Debian's package libhowardhinnant-date-dev, are \
compiled into Quorvel.exe. Its licence is Debian's copyright file of that package.")
  quorvel_notice("winpthreads and the MinGW-w64 runtime ${_quorvel_mingw-w64-x86-64-dev_version}"
    /usr/share/doc/mingw-w64-x86-64-dev/copyright
    "The programs are linked statically with winpthreads and with the start-up and support code of \
the MinGW-w64 runtime, from Debian's package mingw-w64-x86-64-dev. Their licences are Debian's \
copyright file of that package, given whole: it also covers the parts of MinGW-w64 that are not \
in the programs.")
  set(_quorvel_notices_components ${CMAKE_BINARY_DIR}/generated/third-party-notices.list)
  file(CONFIGURE OUTPUT ${_quorvel_notices_components} CONTENT "${_quorvel_notices_list}" @ONLY)
  set(QUORVEL_NOTICES ${CMAKE_BINARY_DIR}/generated/ThirdPartyNotices.txt)
  # The npm packages inside the interface come as the interface's build found them
  # (QUORVEL_INTERFACE_PACKAGES, src/CMakeLists.txt), so the notices follow every change of them.
  if(NOT QUORVEL_INTERFACE_PACKAGES)
    message(FATAL_ERROR "src/CMakeLists.txt names no list of the interface's npm packages (QUORVEL_INTERFACE_PACKAGES).")
  endif()
  add_custom_command(OUTPUT ${QUORVEL_NOTICES}
    COMMAND ${CMAKE_COMMAND} -DCOMPONENTS=${_quorvel_notices_components} -DPACKAGES=${QUORVEL_INTERFACE_PACKAGES}
            -DOUTPUT=${QUORVEL_NOTICES} -P ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
    DEPENDS ${_quorvel_notices_components} ${_quorvel_licences} ${QUORVEL_INTERFACE_PACKAGES}
            ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
    COMMENT "Assembling the licences of the libraries inside the programs (ThirdPartyNotices.txt)"
    VERBATIM)

  # The programs go in without their debugging information (a tenth of their size).
  set(_package ${CMAKE_BINARY_DIR}/package)
  add_custom_command(OUTPUT ${QUORVEL_INSTALLER}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_package}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_package}
    COMMAND ${CMAKE_STRIP} -o ${_package}/Quorvel.exe $<TARGET_FILE:Quorvel>
    COMMAND ${CMAKE_STRIP} -o ${_package}/QuorvelSecureBrowser.exe $<TARGET_FILE:QuorvelSecureBrowser>
    COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEL_WEBVIEW_LIBRARY} ${_package}/libwebview.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEL_NOTICES} ${_package}/ThirdPartyNotices.txt
    COMMAND ${QUORVEL_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DPROGRAMS=${_package}
            -DICON=${QUORVEL_ICON} -DOUTFILE=${QUORVEL_INSTALLER} ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi
    DEPENDS Quorvel QuorvelSecureBrowser ${QUORVEL_WEBVIEW_LIBRARY} ${QUORVEL_NOTICES}
            ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi
            ${QUORVEL_ICON}
    COMMENT "Building the installer (NSIS)"
    VERBATIM)
  add_custom_target(installer ALL DEPENDS ${QUORVEL_INSTALLER})
endif()

if(QUORVEL_BUILD_TESTS)
  # GoogleTest built from Debian's source package (googletest), as it has no MinGW-w64 build.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # Test programs, each listed in windows-tests.txt for scripts/windows-test. They cannot run at
  # build time (no gtest_discover_tests): Wine runs them afterwards.
  set(QUORVEL_WINDOWS_TESTS "")
  function(quorvel_windows_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    set(QUORVEL_WINDOWS_TESTS ${QUORVEL_WINDOWS_TESTS} ${name} PARENT_SCOPE)
  endfunction()

  quorvel_windows_test(platform_tests
    SOURCES unit/platform/crypto_test.cpp unit/platform/files_test.cpp unit/platform/command_line_test.cpp
            unit/platform/child_process_test.cpp unit/platform/memory_test.cpp unit/platform/sockets_test.cpp
    LIBS quorvel_common quorvel_platform_sockets)
  quorvel_windows_test(common_tests
    SOURCES unit/common/records_test.cpp unit/common/json_reader_test.cpp unit/common/time_point_test.cpp
            unit/common/date_parser_test.cpp
            unit/common/settings_test.cpp unit/common/rates_test.cpp unit/common/courts_test.cpp
            support/temp_home.cpp
    LIBS quorvel_common)
  quorvel_windows_test(bills_tests
    SOURCES unit/bills/cja_codes_test.cpp unit/bills/audit_test.cpp support/temp_home.cpp
    LIBS quorvel_bills)
  quorvel_windows_test(protocol_tests SOURCES unit/protocol/protocol_test.cpp LIBS quorvel_protocol)
  quorvel_windows_test(sites_tests
    SOURCES unit/sites/url_test.cpp unit/sites/allowed_sites_test.cpp support/temp_home.cpp
    LIBS quorvel_sites)
  quorvel_windows_test(securebrowser_tests SOURCES unit/securebrowser/pages_test.cpp LIBS quorvel_securebrowser)
  quorvel_windows_test(imports_tests
    SOURCES unit/imports/zip_archive_test.cpp unit/imports/xml_document_test.cpp support/zip_writer.cpp
    LIBS quorvel_imports ZLIB::ZLIB)
  # The itemized statement written with libxlsxwriter and read back with the workbook reader.
  quorvel_windows_test(exports_tests SOURCES unit/exports/statement_test.cpp LIBS quorvel_exports quorvel_imports)
  # The link between the main program's client and the secure browser's server, handshake included.
  quorvel_windows_test(link_tests SOURCES unit/protocol/live_client_test.cpp
    LIBS quorvel_securebrowser quorvel_secure_browser_core)
  # Browser mode driven over HTTP, and the call bridge.
  quorvel_windows_test(shell_tests
    SOURCES unit/shell/browser_mode_test.cpp unit/shell/http_server_test.cpp unit/shell/shell_core_test.cpp
            support/temp_home.cpp
    LIBS quorvel_shell_core quorvel::httplib)
  # The HTTPS client, run by scripts/windows-test against the Linux build's stand-in.
  quorvel_windows_test(https_tests SOURCES unit/platform/https_client_test.cpp
    LIBS quorvel_platform_https nlohmann_json::nlohmann_json)

  list(TRANSFORM QUORVEL_WINDOWS_TESTS REPLACE "(.+)" "$<TARGET_FILE:\\1>" OUTPUT_VARIABLE _quorvel_test_files)
  list(JOIN _quorvel_test_files "\n" _quorvel_test_files)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows-tests.txt CONTENT "${_quorvel_test_files}\n")
endif()
