# Release build for 64-bit ARM Linux (arm64): Debian's cross compiler
# g++-aarch64-linux-gnu and the arm64 libraries of Debian's multiarch
# packages (libssl-dev:arm64, libc-ares-dev:arm64, libexpat1-dev:arm64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TEVRA_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
