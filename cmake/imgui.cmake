# Dear ImGui, compiled from the source tree tools/bootstrap unpacked, with our compiler and
# libc++ like everything C++ we link. Its headers are included as system headers so that its own
# warnings stay out of ours.
if(NOT TANDREL_IMGUI_DIR OR NOT EXISTS "${TANDREL_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "No Dear ImGui sources at '${TANDREL_IMGUI_DIR}': run tools/bootstrap first.")
endif()
add_library(imgui STATIC
  ${TANDREL_IMGUI_DIR}/imgui.cpp
  ${TANDREL_IMGUI_DIR}/imgui_draw.cpp
  ${TANDREL_IMGUI_DIR}/imgui_tables.cpp
  ${TANDREL_IMGUI_DIR}/imgui_widgets.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${TANDREL_IMGUI_DIR})
# 32-bit indices as the overlay's GPU draw path uploads them; code points above the basic plane
# for the prompt font's glyphs; no functions the library has marked obsolete.
target_compile_definitions(imgui PUBLIC "ImDrawIdx=unsigned int" IMGUI_USE_WCHAR32 IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_compile_options(imgui PRIVATE -w)
