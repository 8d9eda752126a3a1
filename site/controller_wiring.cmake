# Barrier controller wiring: the relays and input terminals of a controller's config, their
# editor, the summary badges and the relay test of the setup list.
add_library(varnell_controller_wiring STATIC controller_wiring.cpp controller_wiring_editor.cpp relay_test.cpp)
target_include_directories(varnell_controller_wiring PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_controller_wiring PUBLIC varnell_frame)

varnell_folder_tests(controller_wiring_tests
  SOURCES controller_wiring_test.cpp controller_wiring_editor_test.cpp relay_test_test.cpp
  LIBS varnell_controller_wiring varnell_frame_testing)
