# The resources every Windows program of the project carries: the icon
# (resource 1, the one Explorer shows for the file; a window class takes
# it with LoadIconW(instance, MAKEINTRESOURCEW(1))) and a version resource
# that names the program, its description and the project's version.
#
#   orvik_windows_resources(setorvik-cli "Set and read a weather station's clock from the command line")

set(ORVIK_WINDOWS_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(orvik_windows_resources target description)
  set(ORVIK_RC_ICON ${ORVIK_WINDOWS_RESOURCE_DIR}/setorvik.ico)
  set(ORVIK_RC_NAME ${target})
  set(ORVIK_RC_DESCRIPTION ${description})
  set(ORVIK_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${ORVIK_WINDOWS_RESOURCE_DIR}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon when it compiles the script.
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${ORVIK_RC_ICON})
endfunction()
