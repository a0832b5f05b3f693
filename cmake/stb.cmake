# stb's header-only image writer and reader (Debian's libstb-dev), as the target
# karst_stb. Only the folder /usr/include/stb is added, as a system folder (the
# headers' own code raises no warnings): /usr/include itself would hand the host's C
# library headers to the MinGW cross compiler. The folder is looked up outside the
# cross build's root, since the headers serve every target alike.
find_path(KARST_STB_INCLUDE_DIR stb_image_write.h
  PATHS /usr/include/stb
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KARST_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image_write.h not found in /usr/include/stb: install libstb-dev")
endif()
add_library(karst_stb INTERFACE)
target_include_directories(karst_stb SYSTEM INTERFACE ${KARST_STB_INCLUDE_DIR})
