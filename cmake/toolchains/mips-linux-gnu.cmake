# 32-bit big-endian MIPS, Debian's g++-mips-linux-gnu: not a product
# target, but the suite run here shows that what is stored or sent keeps
# its fixed byte order on a host of the other order.
set(CGIC_CROSS_TRIPLE mips-linux-gnu)
set(CGIC_CROSS_PROCESSOR mips)
set(CGIC_CROSS_QEMU qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
