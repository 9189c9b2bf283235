# Release build for 32-bit ARM Linux with hardware floating point (armhf:
# ARMv7 and later, such as the Raspberry Pi 2 and newer): Debian's cross
# compiler g++-arm-linux-gnueabihf and the armhf libraries of Debian's
# multiarch packages.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(TEVRA_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes at every std::vector of a large element that GCC 7.1 changed how
# ARM passes it; the whole binary is built by one compiler, so it does not
# matter here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
