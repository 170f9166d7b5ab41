# The four Excel slip templates, written at build time by tools/make_templates into
# ${QUORVEL_TEMPLATES_DIR} (also the global property of that name); target excel_templates.
# libxlsxwriter is quorvel::xlsxwriter on both systems (on Windows see cmake/Windows.cmake).
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET GLOBAL xlsxwriter)
add_library(quorvel::xlsxwriter ALIAS PkgConfig::XLSXWRITER)

set(QUORVEL_TEMPLATES_DIR ${CMAKE_BINARY_DIR}/templates)
set_property(GLOBAL PROPERTY QUORVEL_TEMPLATES_DIR ${QUORVEL_TEMPLATES_DIR})

add_executable(make_templates ${PROJECT_SOURCE_DIR}/tools/make_templates.cpp)
target_link_libraries(make_templates PRIVATE quorvel::xlsxwriter fmt::fmt)

set(QUORVEL_TEMPLATE_FILES)
foreach(type CJA20 CJA21 CJA30 CJA31)
  list(APPEND QUORVEL_TEMPLATE_FILES ${QUORVEL_TEMPLATES_DIR}/nembra-${type}-template.xlsx)
endforeach()
add_custom_command(
  OUTPUT ${QUORVEL_TEMPLATE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_TEMPLATES_DIR}
  COMMAND make_templates ${QUORVEL_TEMPLATES_DIR}
  DEPENDS make_templates
  COMMENT "Writing the Excel slip templates"
  VERBATIM)
add_custom_target(excel_templates ALL DEPENDS ${QUORVEL_TEMPLATE_FILES})
