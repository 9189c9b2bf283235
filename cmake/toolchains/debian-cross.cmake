# Shared by the cross toolchain files: a build with one of Debian's cross
# compilers, TEVRA_CROSS_TRIPLET, against the libraries Debian's multiarch
# packages install under /usr/lib/TRIPLET and /usr/include/TRIPLET.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${TEVRA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TEVRA_CROSS_TRIPLET})

# The cross compiler's own C library (libc6-dev-*-cross) lags behind
# Debian's security updates; the multiarch libc6-dev:ARCH, which the
# libraries above depend on, has them. -B takes the C library and its start
# files from there, so that rebuilding picks up a fixed glibc.
# And Debian's cross compilers look for lld only under the target's prefixed
# name, which no package installs: a second -B shows them LLVM's ld.lld.
file(REAL_PATH /usr/bin/ld.lld lld)
get_filename_component(lld_directory "${lld}" DIRECTORY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B/usr/lib/${TEVRA_CROSS_TRIPLET}/ -B${lld_directory}/")

# The target's pkg-config files only, never the build machine's, which
# would point OpenSSL and expat at the wrong libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TEVRA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

# Boost is used for its headers only, which are the same for every machine:
# the build machine's libboost-dev configuration finds them.
cmake_host_system_information(RESULT build_machine QUERY OS_PLATFORM)
set(Boost_DIR "/usr/lib/${build_machine}-linux-gnu/cmake/Boost-1.81.0" CACHE PATH
    "Boost's CMake configuration (headers only)")
