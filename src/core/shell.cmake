# The program shell: start-up, main loop and shutdown (included from CMakeLists.txt).
add_library(klar_shell ${CMAKE_CURRENT_LIST_DIR}/shell.cpp ${CMAKE_CURRENT_LIST_DIR}/key_map.cpp)
target_include_directories(klar_shell PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(klar_shell PUBLIC
  klar_dialogs klar_editor klar_player klar_opl klar_services klar_song)
