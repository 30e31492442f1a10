# The About window, in a library of its own beside the other dialogs.
add_library(mv_infoform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/InfoForm.cpp ${CMAKE_CURRENT_LIST_DIR}/InfoForm.h
)
target_include_directories(mv_infoform PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mv_infoform PUBLIC mv_system_ui mv_system mv_textutil mv_resources Qt6::Widgets)
mailvane_strict_strings(mv_infoform)
