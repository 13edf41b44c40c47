# The Debian packages: the panel, the command-line tools, and the INDI driver.
set(CPACK_GENERATOR DEB)
# Written into CPackConfig.cmake as they are, quotes in the descriptions included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${ADC_PANEL_PACKAGE})
set(CPACK_PACKAGE_VENDOR "${ADC_MAKER_NAME}")
set(CPACK_PACKAGE_VERSION ${ADC_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${ADC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ADC_PANEL_COMPONENT} ${ADC_TOOLS_COMPONENT})
if(TARGET indi_adc)
    list(APPEND CPACK_COMPONENTS_ALL ${ADC_INDI_COMPONENT})
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack labels a package with the build machine's architecture: a cross-build
# must name the one it builds for.
set(ADC_DEB_ARCHITECTURE "" CACHE STRING "Debian architecture of the packages (cross-builds)")
if(ADC_DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ADC_DEB_ARCHITECTURE})
elseif(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "cross-building: set ADC_DEB_ARCHITECTURE (arm64, ...) for the packages")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ADC_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ADC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://${ADC_MAKER_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

string(TOUPPER ${ADC_PANEL_COMPONENT} panel)
set(CPACK_DEBIAN_${panel}_PACKAGE_NAME ${ADC_PANEL_PACKAGE})
# Qt loads its platform plugins at run time, where dpkg-shlibdeps cannot see them:
# without them the panel does not start. The captions are fitted to DejaVu Sans
# Condensed (in a wider font they are cut), and their full-width colons and
# brackets are in neither DejaVu font: without a CJK font they are drawn as boxes.
set(CPACK_DEBIAN_${panel}_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-dejavu-core, fonts-dejavu-extra, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_${panel}_PACKAGE_RECOMMENDS ${ADC_TOOLS_PACKAGE})
set(CPACK_DEBIAN_${panel}_PACKAGE_SUGGESTS ${ADC_INDI_PACKAGE})
set(CPACK_DEBIAN_${panel}_DESCRIPTION
"control panel for the Talvenor automatic ADC
The Talvenor automatic ADC is a telescope accessory on a serial line. It
reports its altitude and the temperature of its board, and takes a working
mode, a colour-difference compensation and a horizontal tilt compensation.

This package holds adc-panel, the desktop control panel. The command-line
tool adcctl, the ASCOM Alpaca server adc-alpaca and the simulator adc-sim
are in talvenor-adc-tools.")

string(TOUPPER ${ADC_TOOLS_COMPONENT} tools)
set(CPACK_DEBIAN_${tools}_PACKAGE_NAME ${ADC_TOOLS_PACKAGE})
set(CPACK_DEBIAN_${tools}_PACKAGE_RECOMMENDS bash-completion)
# Release 1 shipped adcctl and adc-sim in the panel's package.
set(CPACK_DEBIAN_${tools}_PACKAGE_BREAKS "${ADC_PANEL_PACKAGE} (<< 2.2.0-2)")
set(CPACK_DEBIAN_${tools}_PACKAGE_REPLACES "${ADC_PANEL_PACKAGE} (<< 2.2.0-2)")
# /etc/default/adc-alpaca is the user's to edit: dpkg keeps their version
# (the file is named as the control file it is).
set(CPACK_DEBIAN_${tools}_PACKAGE_CONTROL_EXTRA ${ADC_PACKAGING_DIR}/tools-control/conffiles)
set(CPACK_DEBIAN_${tools}_DESCRIPTION
"command-line tool, ASCOM Alpaca server and simulator for the Talvenor ADC
The Talvenor automatic ADC is a telescope accessory on a serial line. It
reports its altitude and the temperature of its board, and takes a working
mode, a colour-difference compensation and a horizontal tilt compensation.

This package holds adcctl, a command-line tool for scripts and headless
computers, which also reaches the ADC through ser2net; adc-alpaca, which
serves the ADC to ASCOM programs (N.I.N.A., SharpCap, SGPro) over the network
as an ASCOM Alpaca Switch device, with a systemd unit that is not enabled by
default; and adc-sim, a simulated ADC on a pseudo-terminal, for trying the
tools, the panel and the INDI driver without the device. It needs no desktop.")

string(TOUPPER ${ADC_INDI_COMPONENT} indi)
set(CPACK_DEBIAN_${indi}_PACKAGE_NAME ${ADC_INDI_PACKAGE})
set(CPACK_DEBIAN_${indi}_PACKAGE_RECOMMENDS indi-bin)
set(CPACK_DEBIAN_${indi}_DESCRIPTION
"INDI driver for the Talvenor automatic ADC
indi_adc makes the Talvenor automatic ADC, a telescope accessory on a serial
line, available to INDI clients such as KStars and Ekos: its altitude and
board temperature, working mode, colour-difference compensation, horizontal
tilt compensation and restart.

Clients list it as \"Talvenor ADC\" in the Auxiliary group; indiserver starts
it by its name, indi_adc.")

include(CPack)
