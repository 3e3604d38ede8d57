# SPIR-V modules compiled from GLSL at build time, checked by the SPIR-V validator and embedded
# as a C++ array of words named `name` in the header `name`.h. Words after the name are
# preprocessor definitions (NAME or NAME=VALUE), so one source can give several modules.
find_program(TANDREL_GLSLANG glslangValidator REQUIRED)
find_program(TANDREL_SPIRV_VAL spirv-val REQUIRED)
function(tandrel_embed_spirv target source name)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/spirv)
  set(module ${dir}/${name}.spv)
  set(header ${dir}/${name}.h)
  set(defines "")
  foreach(definition IN LISTS ARGN)
    list(APPEND defines -D${definition})
  endforeach()
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${TANDREL_GLSLANG} -V --quiet ${defines} -o ${module} ${source}
    COMMAND ${TANDREL_SPIRV_VAL} ${module}
    COMMAND ${TANDREL_GLSLANG} -V --quiet ${defines} --vn ${name} -o ${header} ${source}
    DEPENDS ${source} VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
