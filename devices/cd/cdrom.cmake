# libchdr, built from its Debian source into the dependency cache by tools/bootstrap, which names
# its prefixes in deps.cmake: a shared library for the normal builds, and a static one built with
# the sanitizers and fuzzer coverage for the sanitizer and fuzz builds, so that they check
# libchdr's own code too. The paths are taken as deps.cmake gives them (not searched and cached),
# so a build directory follows a new libchdr build at once. Its headers include each other as
# <libchdr/...> and <chd.h> alike.
if(TANDREL_SANITIZE OR TANDREL_FUZZ)
  set(libchdr_prefix "${TANDREL_LIBCHDR_SANITIZE_DIR}")
  # libchdr's own copy of the LZMA SDK comes along; the system has a different liblzma.
  set(libchdr_libraries "${libchdr_prefix}/lib/libchdr-static.a" "${libchdr_prefix}/lib/liblzma.a")
else()
  set(libchdr_prefix "${TANDREL_LIBCHDR_DIR}")
  set(libchdr_libraries "${libchdr_prefix}/lib/libchdr.so")
endif()
foreach(file "${libchdr_prefix}/include/libchdr/chd.h" ${libchdr_libraries})
  if(NOT libchdr_prefix OR NOT EXISTS "${file}")
    message(FATAL_ERROR "No libchdr build at '${libchdr_prefix}' (from ${TANDREL_DEPS}/deps.cmake): run tools/bootstrap.")
  endif()
endforeach()
target_include_directories(devices SYSTEM PUBLIC "${libchdr_prefix}/include")
target_link_libraries(devices PUBLIC ${libchdr_libraries} Threads::Threads)
if(TANDREL_SANITIZE OR TANDREL_FUZZ)
  find_package(ZLIB REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  target_link_libraries(devices PUBLIC ZLIB::ZLIB PkgConfig::ZSTD)
endif()
