# The Windows release: setorvik.exe, setorvik-cli.exe and README-Windows.txt
# side by side in one zip (cpack -G ZIP in the Windows build), to be
# unpacked anywhere; nothing needs installing.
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
