# The Windows packages: a portable zip (unpack anywhere, run adc-panel.exe) and
# an NSIS installer built with Debian's makensis (Start-menu shortcut, an entry
# in Apps & features with its uninstaller; for all users when run as an
# administrator, as the installer asks to be).
if(PROJECT_VERSION_PATCH STREQUAL "")
    set(version ${PROJECT_VERSION}.0)
else()
    set(version ${PROJECT_VERSION})
endif()
set(title "Talvenor Automatic ADC")

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME adc-panel)
set(CPACK_PACKAGE_VENDOR "${ADC_MAKER_NAME}")
set(CPACK_PACKAGE_VERSION ${version})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control panel for the ${title}")
set(CPACK_PACKAGE_FILE_NAME adc-panel-${version}-windows-x86_64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "${title}")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "${title}")
set(CPACK_PACKAGE_EXECUTABLES adc-panel "${title}")
set(CPACK_STRIP_FILES ON)
# Only the panel's files: nothing another component might install.
set(CPACK_COMPONENTS_ALL ${ADC_PANEL_COMPONENT})
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# adc-panel.exe at the top of the zip, not inside a folder named after the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

set(CPACK_NSIS_PACKAGE_NAME "${title}")
set(CPACK_NSIS_DISPLAY_NAME "${title}")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME adc-panel.exe)
set(icon ${PROJECT_BINARY_DIR}/app/windows/adc-panel.ico) # made by app/windows/panel.cmake
set(CPACK_NSIS_MUI_ICON ${icon})
set(CPACK_NSIS_MUI_UNIICON ${icon})
set(CPACK_NSIS_URL_INFO_ABOUT "http://${ADC_MAKER_HOST}/")
set(CPACK_NSIS_HELP_LINK "http://${ADC_MAKER_HOST}/")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# Without it CPack shows CMake's own licence; the panel has no licence to show.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer for a 64-bit program: it installs into the 64-bit Program
# Files and registry, and it runs under a wine without 32-bit support.
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis-amd64)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# adc-alpaca.exe is a console program that needs its port on the command line:
# its Start-menu entry opens a command prompt in the program's folder with its
# help shown, ready for "adc-alpaca -p COM3".
set(alpaca_link "$SMPROGRAMS\\$STARTMENU_FOLDER\\ADC Alpaca server.lnk")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '${alpaca_link}' '$SYSDIR\\cmd.exe' '/k cd /d \"$INSTDIR\" && adc-alpaca.exe --help' '$INSTDIR\\adc-panel.exe' 0")
# The uninstaller knows the Start-menu folder as $MUI_TEMP, not $STARTMENU_FOLDER.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\$MUI_TEMP\\ADC Alpaca server.lnk'")

include(CPack)
