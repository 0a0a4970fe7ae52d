# What a deliverable's file is made of beyond its code, the same in every build that makes it:
#  - compiled with debugging information (-g) on top of the build type's flags, so that the
#    shipped file can be debugged from its separate debug file;
#  - after linking, the debugging information moved into NAME.dll.debug / NAME.so.debug beside
#    it, and the file itself stripped and given a .gnu_debuglink section that names the debug
#    file (with its CRC-32), where a debugger looks for it;
#  - installed (component "plugins": the file; component "debug": the debug file) at the top of
#    the install prefix, which is what scripts/release.sh archives.
# The file that tests load is thus, byte for byte, the file that ships (cmake/platform.cmake
# makes the build independent of its folders and of the time).
include_guard(GLOBAL)

if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "No objcopy found to split the deliverables' debugging information")
endif()

# add_deliverable_debug_info(TARGET...): -g for the objects of each TARGET (the deliverables
# and the libraries compiled into them).
function(add_deliverable_debug_info)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -g)
  endforeach()
endfunction()

# split_deliverable_debug_info(NAME): the split, strip and debuglink of the linked NAME, and
# its install rules. objcopy would write the current time into a PE header it rewrites;
# SOURCE_DATE_EPOCH=0 makes it write 0, as the linker does with --no-insert-timestamp.
function(split_deliverable_debug_info name)
  set(file $<TARGET_FILE_NAME:${name}>)
  # Where the linked file lands (CMakeLists.txt puts every product in bin/).
  if(WIN32)
    set(dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  else()
    set(dir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${file}.debug ${file}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${name}>
    BYPRODUCTS ${dir}/${name}${CMAKE_SHARED_LIBRARY_SUFFIX}.debug
    COMMENT "Moving the debugging information of ${name} into ${file}.debug"
    VERBATIM)
  install(FILES $<TARGET_FILE:${name}> DESTINATION . COMPONENT plugins)
  install(FILES $<TARGET_FILE:${name}>.debug DESTINATION . COMPONENT debug)
endfunction()
