# The panel as a Windows program: a GUI executable (no console window) with its
# icon and version resource, installed at the top of the install tree, where
# the portable zip and the installer put adc-panel.exe beside its DLLs.
# Included from app/CMakeLists.txt when building for Windows.

# The .ico is made from the same PNGs the Linux desktop uses, at build time.
find_program(ADC_MAGICK_CONVERT convert REQUIRED)
set(ADC_PANEL_ICO ${CMAKE_CURRENT_BINARY_DIR}/windows/adc-panel.ico)
set(icon_sizes 16 32 48 256)
list(TRANSFORM icon_sizes PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/icons/adc-panel- OUTPUT_VARIABLE icon_pngs)
list(TRANSFORM icon_pngs APPEND .png)
add_custom_command(OUTPUT ${ADC_PANEL_ICO}
    COMMAND ${ADC_MAGICK_CONVERT} ${icon_pngs} ${ADC_PANEL_ICO}
    DEPENDS ${icon_pngs}
    COMMENT "Windows icon from app/icons"
    VERBATIM)

# FILEVERSION takes four numbers.
set(ADC_RC_VERSION_TEXT ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
if(NOT PROJECT_VERSION_PATCH STREQUAL "")
    set(ADC_RC_VERSION_TEXT ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
endif()
string(REPLACE "." "," ADC_RC_VERSION "${ADC_RC_VERSION_TEXT},0")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/adc-panel.rc.in
               ${CMAKE_CURRENT_BINARY_DIR}/windows/adc-panel.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/windows/adc-panel.rc
                            PROPERTIES OBJECT_DEPENDS ${ADC_PANEL_ICO})
target_sources(adc-panel PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/windows/adc-panel.rc)
set_target_properties(adc-panel PROPERTIES WIN32_EXECUTABLE ON)

install(TARGETS adc-panel RUNTIME DESTINATION . COMPONENT ${ADC_PANEL_COMPONENT})
