# stb's header-only image writer and reader (Debian's libstb-dev), as the target
# karstkit_stb. Only the folder /usr/include/stb is added, as a system folder (the
# headers' own code raises no warnings): /usr/include itself would hand the host's C
# library headers to the MinGW cross compiler. The folder is looked up outside the
# cross build's root, since the headers serve every target alike.
find_path(KARSTKIT_STB_INCLUDE_DIR stb_image_write.h
  PATHS /usr/include/stb
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KARSTKIT_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image_write.h not found in /usr/include/stb: install libstb-dev")
endif()
add_library(karstkit_stb INTERFACE)
target_include_directories(karstkit_stb SYSTEM INTERFACE ${KARSTKIT_STB_INCLUDE_DIR})
