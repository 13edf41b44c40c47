# Sourced, not run: writes the CMake toolchain file for cross-building to a
# Debian architecture with Debian's multiarch cross toolchain, for the packages
# (scripts/package) and the tests (scripts/test --arch) alike.
#   cross_toolchain ARCH FILE
# The compilers, and Qt's moc, rcc and uic, run here; the libraries and headers
# are ARCH's. Programs found with find_program (indiserver, ser2net, mandoc)
# are this machine's: the tests start them, and they start ARCH's programs in
# turn through qemu-user.
cross_toolchain() {
    local arch=$1 file=$2 triplet
    triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE)
    mkdir -p "$(dirname "$file")"
    cat >"$file" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU))
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_LIBRARY_ARCHITECTURE $(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH))
set(PKG_CONFIG_EXECUTABLE $triplet-pkg-config)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/$(dpkg-architecture -qDEB_BUILD_MULTIARCH)/cmake)
TOOLCHAIN
}
