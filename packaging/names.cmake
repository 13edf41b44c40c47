# Package and component names, shared by the install rules and by CPack.
# The panel and its tools go into one package; the INDI driver into its own,
# named as INDI's third-party driver packages are (indi-<name>), because it is
# installed on the computer at the mount, which often has no desktop.
set(ADC_PANEL_COMPONENT panel)
set(ADC_INDI_COMPONENT indi)
set(ADC_PANEL_PACKAGE talvenor-adc)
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
