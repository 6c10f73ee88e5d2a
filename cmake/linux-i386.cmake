# 32-bit Linux (i386) on a 64-bit Debian with g++-multilib. time_t and file
# offsets are 64 bits wide there too (-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64,
# set for every 32-bit build in the main CMakeLists), so DOS dates after
# 2038-01-19 can be stamped. GoogleTest is built from Debian's sources with
# the same flags: the i386 library of libgtest-dev would carry a 32-bit time_t.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(VOXEN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, built with the program")
# OpenSSL's i386 libcrypto (libssl-dev:i386), not the build machine's own,
# which pkg-config would name first.
set(OPENSSL_CRYPTO_LIBRARY /usr/lib/i386-linux-gnu/libcrypto.so CACHE FILEPATH "libcrypto for i386")
set(OPENSSL_USE_STATIC_LIBS OFF)
