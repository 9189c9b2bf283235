# Release build for x86-64 Linux, on an x86-64 Debian machine: the build
# machine's own compiler and libraries.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
