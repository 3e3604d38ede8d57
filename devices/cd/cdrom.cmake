# libchdr, built from its Debian source into the dependency cache by tools/bootstrap, which names
# its prefixes in deps.cmake: a shared library for the normal builds, and a static one built with
# the sanitizers and fuzzer coverage for the sanitizer and fuzz builds, so that they check
# libchdr's own code too. Its headers include each other as <libchdr/...> and <chd.h> alike.
if(NOT TANDREL_LIBCHDR_DIR OR NOT TANDREL_LIBCHDR_SANITIZE_DIR)
  message(FATAL_ERROR "deps.cmake in '${TANDREL_DEPS}' names no libchdr builds: run tools/bootstrap.")
endif()
if(TANDREL_SANITIZE OR TANDREL_FUZZ)
  find_path(LIBCHDR_SANITIZE_INCLUDE_DIR libchdr/chd.h PATHS ${TANDREL_LIBCHDR_SANITIZE_DIR}/include
            NO_DEFAULT_PATH REQUIRED)
  find_library(LIBCHDR_SANITIZE_LIBRARY chdr-static PATHS ${TANDREL_LIBCHDR_SANITIZE_DIR}/lib NO_DEFAULT_PATH
               REQUIRED)
  # libchdr's own copy of the LZMA SDK; the system has a different liblzma.
  find_library(LIBCHDR_SANITIZE_LZMA NAMES liblzma.a PATHS ${TANDREL_LIBCHDR_SANITIZE_DIR}/lib NO_DEFAULT_PATH
               REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  target_include_directories(devices SYSTEM PUBLIC ${LIBCHDR_SANITIZE_INCLUDE_DIR})
  target_link_libraries(devices PUBLIC ${LIBCHDR_SANITIZE_LIBRARY} ${LIBCHDR_SANITIZE_LZMA} ZLIB::ZLIB PkgConfig::ZSTD
                        Threads::Threads)
else()
  find_path(LIBCHDR_INCLUDE_DIR libchdr/chd.h PATHS ${TANDREL_LIBCHDR_DIR}/include NO_DEFAULT_PATH REQUIRED)
  find_library(LIBCHDR_LIBRARY chdr PATHS ${TANDREL_LIBCHDR_DIR}/lib NO_DEFAULT_PATH REQUIRED)
  target_include_directories(devices SYSTEM PUBLIC ${LIBCHDR_INCLUDE_DIR})
  target_link_libraries(devices PUBLIC ${LIBCHDR_LIBRARY} Threads::Threads)
endif()
