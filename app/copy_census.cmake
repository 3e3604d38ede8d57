# The copy census sees a program's copies by wrapping memcpy and memmove at link time: every
# reference in the objects and static libraries of the link goes to the census instead.
add_library(app_copy_census_wrap OBJECT ${CMAKE_CURRENT_LIST_DIR}/copy_census_wrap.cpp)

function(tandrel_copy_census target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:app_copy_census_wrap>)
  target_link_options(${target} PRIVATE -Wl,--wrap=memcpy -Wl,--wrap=memmove)
endfunction()
