# The window shell's build-time tooling for a program: its product facts and its context.
#
# webshell_product_facts(LIBRARY <name> CONFIG <shell.json> NAMESPACE <namespace>)
#
# Writes, at configure time, the header product.hpp with the program's facts from the
# configuration as constants in <NAMESPACE>: kProductName, kVersion, kIdentifier, kBridgeGlobal,
# kAssetScheme, and one per "settings" entry (defaultServerHost: kDefaultServerHost). The
# interface library <name> puts it on the include path. The facts need neither the generator nor
# the context, so code that runs before the context exists, and the cross build (which cannot run
# the generator), use them too. Sets WEBSHELL_PRODUCT_NAME, WEBSHELL_PRODUCT_VERSION and
# WEBSHELL_PRODUCT_VERSION_MAJOR, _MINOR and _PATCH in the caller's scope, for resource files.
#
# webshell_generate_context(LIBRARY <name> CONFIG <shell.json> FUNCTION <qualified function name>
#                           [CAPABILITIES <folder>] [APP_COMMANDS <command>...])
#
# Generates, at build time, one C++ source that defines `webshell::Context <FUNCTION>()` from the
# configuration file, its front-end folder (build.frontendDist), its bundle icons, the capability
# files (default: capabilities/ beside the configuration) and the window shell's core permission
# manifests, and builds it into the static library <name>. APP_COMMANDS are the program's own
# command names, from which its manifest "__app-acl__" is made. The source is regenerated when
# any of these inputs, or the generator itself, changes.
set(WEBSHELL_CORE_PERMISSIONS ${CMAKE_CURRENT_LIST_DIR}/../tools/core_permissions.json
    CACHE INTERNAL "The window shell's core permission manifests")

# Appends to <text_var> the line of one constant: `value` as a C++ string literal, with quotes,
# backslashes, line ends and "?" (no trigraphs) escaped.
function(_webshell_fact text_var constant value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "?" "\\?" value "${value}")
  set(${text_var} "${${text_var}}inline constexpr std::string_view ${constant} = \"${value}\";\n"
      PARENT_SCOPE)
endfunction()

function(webshell_product_facts)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "LIBRARY;CONFIG;NAMESPACE" "")
  if(NOT arg_LIBRARY OR NOT arg_CONFIG OR NOT arg_NAMESPACE)
    message(FATAL_ERROR "webshell_product_facts: LIBRARY, CONFIG and NAMESPACE are required")
  endif()
  get_filename_component(config ${arg_CONFIG} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${config})
  file(READ ${config} json)

  string(JSON name GET "${json}" productName)
  string(JSON version GET "${json}" version)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "webshell_product_facts: version \"${version}\" is not a semantic version")
  endif()
  set(WEBSHELL_PRODUCT_VERSION_MAJOR ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(WEBSHELL_PRODUCT_VERSION_MINOR ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(WEBSHELL_PRODUCT_VERSION_PATCH ${CMAKE_MATCH_3} PARENT_SCOPE)
  set(WEBSHELL_PRODUCT_NAME "${name}" PARENT_SCOPE)
  set(WEBSHELL_PRODUCT_VERSION "${version}" PARENT_SCOPE)

  set(text "// Generated from ${config} by webshell_product_facts. Do not edit.\n")
  string(APPEND text "// The program's product facts, fixed at build time.\n#pragma once\n")
  string(APPEND text "#include <string_view>\n\nnamespace ${arg_NAMESPACE} {\n\n")
  _webshell_fact(text kProductName "${name}")
  _webshell_fact(text kVersion "${version}")
  string(JSON value GET "${json}" identifier)
  _webshell_fact(text kIdentifier "${value}")
  string(JSON value GET "${json}" app bridgeGlobal)
  _webshell_fact(text kBridgeGlobal "${value}")
  string(JSON value GET "${json}" app assetScheme)
  _webshell_fact(text kAssetScheme "${value}")
  string(JSON count ERROR_VARIABLE no_settings LENGTH "${json}" settings)
  if(NOT no_settings AND count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${json}" settings ${i})
      string(JSON value GET "${json}" settings ${key})
      string(SUBSTRING "${key}" 0 1 head)
      string(SUBSTRING "${key}" 1 -1 tail)
      string(TOUPPER "${head}" head)
      _webshell_fact(text k${head}${tail} "${value}")
    endforeach()
  endif()
  string(APPEND text "\n}  // namespace ${arg_NAMESPACE}\n")

  # Rewritten only when it changes, so a new configure does not rebuild everything.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${arg_LIBRARY})
  file(WRITE ${dir}/product.hpp.new "${text}")
  file(COPY_FILE ${dir}/product.hpp.new ${dir}/product.hpp ONLY_IF_DIFFERENT)
  file(REMOVE ${dir}/product.hpp.new)
  add_library(${arg_LIBRARY} INTERFACE)
  target_include_directories(${arg_LIBRARY} INTERFACE ${dir})
endfunction()

function(webshell_generate_context)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "LIBRARY;CONFIG;FUNCTION;CAPABILITIES" "APP_COMMANDS")
  if(NOT arg_LIBRARY OR NOT arg_CONFIG OR NOT arg_FUNCTION)
    message(FATAL_ERROR "webshell_generate_context: LIBRARY, CONFIG and FUNCTION are required")
  endif()
  if(NOT TARGET webshell-gen)
    message(FATAL_ERROR "webshell_generate_context: the generator webshell-gen is not built")
  endif()
  get_filename_component(config ${arg_CONFIG} ABSOLUTE)
  get_filename_component(package_dir ${config} DIRECTORY)
  if(NOT arg_CAPABILITIES)
    set(arg_CAPABILITIES ${package_dir}/capabilities)
  endif()

  # Inputs, for dependency tracking: the configuration names the front-end folder and the icons;
  # new files in the folders are picked up by re-globbing at build time.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${config})
  file(READ ${config} json)
  string(JSON frontend GET "${json}" build frontendDist)
  get_filename_component(frontend_dir ${package_dir}/${frontend} ABSOLUTE)
  file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS ${frontend_dir}/*)
  file(GLOB capability_files CONFIGURE_DEPENDS ${arg_CAPABILITIES}/*.json)
  set(icon_files)
  string(JSON icon_count ERROR_VARIABLE no_icons LENGTH "${json}" bundle icon)
  if(NOT no_icons AND icon_count GREATER 0)
    math(EXPR last "${icon_count} - 1")
    foreach(i RANGE ${last})
      string(JSON icon GET "${json}" bundle icon ${i})
      list(APPEND icon_files ${package_dir}/${icon})
    endforeach()
  endif()

  set(command_args)
  foreach(command IN LISTS arg_APP_COMMANDS)
    list(APPEND command_args --app-command ${command})
  endforeach()

  set(output ${CMAKE_CURRENT_BINARY_DIR}/${arg_LIBRARY}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND webshell-gen --config ${config} --core ${WEBSHELL_CORE_PERMISSIONS}
            --capabilities ${arg_CAPABILITIES} --function ${arg_FUNCTION} --output ${output}
            ${command_args}
    DEPENDS webshell-gen ${config} ${WEBSHELL_CORE_PERMISSIONS} ${frontend_files}
            ${capability_files} ${icon_files}
    COMMENT "Generating the build-time context ${arg_FUNCTION}"
    VERBATIM)
  add_library(${arg_LIBRARY} STATIC ${output})
  target_link_libraries(${arg_LIBRARY} PUBLIC webshell_core)
endfunction()
