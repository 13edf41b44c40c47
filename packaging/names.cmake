# Package and component names, shared by the install rules and by CPack.
# Three packages, because the computer at the mount often has no desktop: the
# panel (talvenor-adc, with everything a desktop needs), the command-line tools
# (talvenor-adc-tools, Qt's non-GUI libraries only), and the INDI driver, named
# as INDI's third-party driver packages are (indi-<name>).
set(ADC_PANEL_COMPONENT panel)
set(ADC_TOOLS_COMPONENT tools)
set(ADC_INDI_COMPONENT indi)
set(ADC_PANEL_PACKAGE talvenor-adc)
set(ADC_TOOLS_PACKAGE talvenor-adc-tools)
set(ADC_INDI_PACKAGE indi-talvenor-adc)

set(ADC_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Installs a manual page gzipped, as Debian's man-db expects and lintian checks.
function(adc_install_manual page component)
    get_filename_component(name ${page} NAME)
    get_filename_component(source ${page} ABSOLUTE)
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${packed}
                -P ${ADC_PACKAGING_DIR}/gzip.cmake
        DEPENDS ${source} ${ADC_PACKAGING_DIR}/gzip.cmake
        VERBATIM)
    add_custom_target(manual_${name} ALL DEPENDS ${packed})
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
endfunction()
