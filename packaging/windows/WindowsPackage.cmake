# The Windows release: setorvik.exe, setorvik-cli.exe and README-Windows.txt
# side by side in one zip (cpack -G ZIP in the Windows build), to be
# unpacked anywhere; and the same in an installer (setorvik.wxs), built with
# every build.
install(TARGETS setorvik setorvik-cli RUNTIME DESTINATION .)
# Windows line ends, so that every Notepad shows the text's lines.
configure_file(${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME setorvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME setorvik-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Set and read the clock of a weather station on a serial port")
include(CPack)

# The installer takes its files from one folder: the programs, the README
# with its Windows line ends, and the icon of the shortcut and of "Apps and
# features". make-msi is also what the installer's test makes a newer
# version with.
set(ORVIK_MSI_FILES ${CMAKE_BINARY_DIR}/msi-files)
set(ORVIK_MSI ${CMAKE_BINARY_DIR}/setorvik-${PROJECT_VERSION}-windows-x64.msi)
add_custom_command(
  OUTPUT ${ORVIK_MSI}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORVIK_MSI_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVIK_MSI_FILES}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:setorvik> $<TARGET_FILE:setorvik-cli>
          ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt ${CMAKE_CURRENT_LIST_DIR}/setorvik.ico ${ORVIK_MSI_FILES}
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-msi ${ORVIK_MSI_FILES} ${PROJECT_VERSION} ${ORVIK_MSI}
  DEPENDS setorvik setorvik-cli ${CMAKE_CURRENT_BINARY_DIR}/README-Windows.txt ${CMAKE_CURRENT_LIST_DIR}/setorvik.ico
          ${CMAKE_CURRENT_LIST_DIR}/setorvik.wxs ${CMAKE_CURRENT_LIST_DIR}/make-msi
  COMMENT "Making the installer ${ORVIK_MSI}"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${ORVIK_MSI})
