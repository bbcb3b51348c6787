# Native Linux build of the portable modules, under AddressSanitizer and UBSan.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
