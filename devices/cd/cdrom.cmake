# libchdr, built from its Debian source into the dependency cache, whose prefix deps.cmake put on
# CMAKE_PREFIX_PATH. Its headers include each other as <libchdr/...> and <chd.h> alike.
find_path(LIBCHDR_INCLUDE_DIR libchdr/chd.h REQUIRED)
find_library(LIBCHDR_LIBRARY chdr REQUIRED)
target_include_directories(devices SYSTEM PUBLIC ${LIBCHDR_INCLUDE_DIR})
target_link_libraries(devices PUBLIC ${LIBCHDR_LIBRARY} Threads::Threads)
