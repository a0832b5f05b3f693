# zlib, as the target karstkit_zlib: its header and its static library, on both builds,
# so that a program carries its own inflate and the static Windows build still needs
# only the system's DLLs. Linux: Debian's zlib1g-dev; Windows: libz-mingw-w64-dev, whose
# libz.a is taken and never its DLL import library (libz.dll.a). The cross build looks
# only inside its own root (cmake/mingw-w64.cmake), so each build finds its own.
find_path(KARSTKIT_ZLIB_INCLUDE zlib.h)
find_library(KARSTKIT_ZLIB_LIBRARY NAMES libz.a)
if(NOT KARSTKIT_ZLIB_INCLUDE OR NOT KARSTKIT_ZLIB_LIBRARY)
  if(WIN32)
    message(FATAL_ERROR "zlib.h or libz.a not found for the Windows build: install libz-mingw-w64-dev")
  else()
    message(FATAL_ERROR "zlib.h or libz.a not found: install zlib1g-dev")
  endif()
endif()
add_library(karstkit_zlib STATIC IMPORTED)
set_target_properties(karstkit_zlib PROPERTIES IMPORTED_LOCATION ${KARSTKIT_ZLIB_LIBRARY})
target_include_directories(karstkit_zlib SYSTEM INTERFACE ${KARSTKIT_ZLIB_INCLUDE})
