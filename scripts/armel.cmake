# CMake toolchain of the board build (scripts/board): Debian's cross
# compiler for armel (32-bit ARM, soft-float EABI, ARMv5TE and later, so the
# board's ARMv6 core), the ARM libraries from Debian's armel packages
# unpacked into BOARD_SYSROOT, and the tests run under qemu-user on an
# ARM1136 model.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

# The folder the armel packages were unpacked into (its usr/ and lib/).
set(BOARD_SYSROOT "" CACHE PATH "Folder holding the ARM libraries unpacked from Debian's armel packages")
if(NOT BOARD_SYSROOT)
  message(FATAL_ERROR "BOARD_SYSROOT must name the folder of the unpacked armel packages (scripts/board makes it)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOARD_SYSROOT)

# Libraries, headers and package files come from that folder; the C library
# is the cross compiler's own. Programs (moc, rcc, uic) are the host's.
set(CMAKE_FIND_ROOT_PATH ${BOARD_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The libraries Qt stands on are found where the linker looks for them.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
  " -Wl,-rpath-link,${BOARD_SYSROOT}/usr/lib/arm-linux-gnueabi -Wl,-rpath-link,${BOARD_SYSROOT}/lib/arm-linux-gnueabi")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT
  " -Wl,-rpath-link,${BOARD_SYSROOT}/usr/lib/arm-linux-gnueabi -Wl,-rpath-link,${BOARD_SYSROOT}/lib/arm-linux-gnueabi")

# Test programs run under emulation, with the folder as their root for
# libraries.
find_program(BOARD_QEMU qemu-arm-static qemu-arm)
if(BOARD_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOARD_QEMU} -cpu arm1136 -L ${BOARD_SYSROOT})
endif()
