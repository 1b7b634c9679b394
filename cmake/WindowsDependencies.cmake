# The Windows build's libraries, built from sources since Debian ships none for mingw-w64
# (scripts/deps-windows.sh fetches what is not installed).

# The emulator of the toolchain file: wine with a prefix of the build's own, created on first use.
file(WRITE "${CMAKE_BINARY_DIR}/wine-run" "#!/bin/sh
export WINEPREFIX=\"\${KESTRAWIND_WINEPREFIX:-${CMAKE_BINARY_DIR}/wineprefix}\"
export WINEDEBUG=\"\${WINEDEBUG:--all}\"
export WINEDLLOVERRIDES=\"\${WINEDLLOVERRIDES:-mscoree,mshtml=}\"
exec /usr/lib/wine/wine64 \"\$@\"
")
file(CHMOD "${CMAKE_BINARY_DIR}/wine-run" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# simdjson: the amalgamated sources of the installed version.
set(KESTRAWIND_SIMDJSON_SOURCE "${CMAKE_SOURCE_DIR}/build/third_party/simdjson/singleheader" CACHE PATH
    "Folder holding simdjson.h and simdjson.cpp for the Windows build")
if(NOT EXISTS "${KESTRAWIND_SIMDJSON_SOURCE}/simdjson.cpp")
  message(FATAL_ERROR "simdjson sources missing in ${KESTRAWIND_SIMDJSON_SOURCE}: run scripts/deps-windows.sh")
endif()
add_library(kestrawind_simdjson STATIC "${KESTRAWIND_SIMDJSON_SOURCE}/simdjson.cpp")
target_include_directories(kestrawind_simdjson SYSTEM PUBLIC "${KESTRAWIND_SIMDJSON_SOURCE}")
target_compile_options(kestrawind_simdjson PRIVATE -w)
add_library(kestrawind::simdjson ALIAS kestrawind_simdjson)

# Case mapping and character classes: tables generated from the host's ICU (see text_windows.cpp).
set(unicode_generator "${CMAKE_BINARY_DIR}/generated/generate_unicode_tables")
set(unicode_tables "${CMAKE_BINARY_DIR}/generated/unicode_tables.inc")
set(generator_source "${CMAKE_CURRENT_LIST_DIR}/generate_unicode_tables.cpp")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${generator_source}")
if(NOT EXISTS "${unicode_tables}" OR "${generator_source}" IS_NEWER_THAN "${unicode_tables}")
  find_program(KESTRAWIND_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
  execute_process(
    COMMAND "${KESTRAWIND_HOST_CXX}" -std=c++20 -O1 "${generator_source}" -licuuc -o "${unicode_generator}"
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "cannot build the Unicode table generator (needs the host's libicu-dev)")
  endif()
  execute_process(COMMAND "${unicode_generator}" OUTPUT_FILE "${unicode_tables}.new" RESULT_VARIABLE ran)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "the Unicode table generator failed")
  endif()
  file(RENAME "${unicode_tables}.new" "${unicode_tables}")
endif()
add_library(kestrawind_icu INTERFACE)
target_include_directories(kestrawind_icu INTERFACE "${CMAKE_BINARY_DIR}/generated")
add_library(kestrawind::icu ALIAS kestrawind_icu)

# GoogleTest from Debian's sources, built with the cross compiler.
if(KESTRAWIND_BUILD_TESTS AND NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()

# Winsock, the profile folder (shell32, ole32 for the task allocator, uuid for the folder ids), the
# system's random source (bcrypt).
link_libraries(ws2_32 shell32 ole32 uuid bcrypt)
