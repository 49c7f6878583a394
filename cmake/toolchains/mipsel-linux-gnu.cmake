# The device: 32-bit little-endian MIPS, Debian's g++-mipsel-linux-gnu.
#   cmake -S . -B build/mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake
set(CGIC_CROSS_TRIPLE mipsel-linux-gnu)
set(CGIC_CROSS_PROCESSOR mipsel)
set(CGIC_CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
