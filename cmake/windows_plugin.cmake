# Windows specifics of a plug-in DLL: its single undecorated export, its version resource and
# its manifest. Used by add_deliverable() in cmake/plugins.cmake for WIN32 builds.
include_guard(GLOBAL)

# configure_windows_plugin(NAME VERSION): gives the DLL target NAME
#  - a module-definition file that exports the __stdcall entry KRTAACTIONINTERFACE@12 and,
#    with --kill-at, names it KRTAACTIONINTERFACE, undecorated, as the host looks it up;
#  - a version resource whose description, internal name and product name are NAME, whose
#    original file name is NAME.dll (the file it ships as) and whose file and product version
#    are VERSION (four dotted numbers, e.g. 1.0.0.6);
#  - the manifest variants/plugin.manifest as resource 2 of type 24.
function(configure_windows_plugin name version)
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "configure_windows_plugin(${name}): version '${version}' is not a.b.c.d")
  endif()
  set(gen_dir ${CMAKE_BINARY_DIR}/generated/${name})

  file(CONFIGURE OUTPUT ${gen_dir}/${name}.def CONTENT
"; Exports of ${name}.dll: the host's entry point and nothing else.
LIBRARY ${name}.dll
EXPORTS
    KRTAACTIONINTERFACE@12
")

  set(KRTA_RC_NAME ${name})
  set(KRTA_RC_VERSION ${version})
  string(REPLACE "." "," KRTA_RC_VERSION_COMMAS ${version})
  set(KRTA_RC_MANIFEST ${CMAKE_SOURCE_DIR}/variants/plugin.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/variants/version.rc.in ${gen_dir}/${name}.rc @ONLY)

  target_sources(${name} PRIVATE ${gen_dir}/${name}.def ${gen_dir}/${name}.rc)
  # The resource compiler does not see the manifest as a dependency by itself.
  set_source_files_properties(${gen_dir}/${name}.rc PROPERTIES
                              OBJECT_DEPENDS ${KRTA_RC_MANIFEST})
  target_link_options(${name} PRIVATE -Wl,--kill-at)
endfunction()
