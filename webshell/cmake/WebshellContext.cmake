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

if(TARGET webshell-gen)
  # The generator shares the URL pattern syntax with the run-time matcher.
  target_include_directories(webshell-gen PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
endif()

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
