# xxHash (Debian's libxxhash-dev) in its header-only inline mode, as the target
# karstkit_xxhash: the hash is compiled into the program that uses it, so the static
# Windows build still needs only the system's DLLs. The header lies in /usr/include,
# which must not reach the MinGW cross compiler (it would hand it the host's C library
# headers): it is copied into a folder of the build's own, looked up outside the cross
# build's root, since the header serves every target alike.
find_file(KARSTKIT_XXHASH_HEADER xxhash.h
  PATHS /usr/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KARSTKIT_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found in /usr/include: install libxxhash-dev")
endif()
configure_file(${KARSTKIT_XXHASH_HEADER} ${CMAKE_BINARY_DIR}/xxhash/include/xxhash.h COPYONLY)
add_library(karstkit_xxhash INTERFACE)
target_include_directories(karstkit_xxhash SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/xxhash/include)
target_compile_definitions(karstkit_xxhash INTERFACE XXH_INLINE_ALL)
