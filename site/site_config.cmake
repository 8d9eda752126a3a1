# The site's configuration and modules (the site view) and the entry presence gate panel the device
# setup shows.
add_library(varnell_site STATIC ${CMAKE_CURRENT_SOURCE_DIR}/site_records.cpp ${CMAKE_CURRENT_SOURCE_DIR}/site_requests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/site_view.cpp ${CMAKE_CURRENT_SOURCE_DIR}/presence_gate_panel.cpp)
target_include_directories(varnell_site PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_site PUBLIC varnell_frame varnell_validation_programs)

varnell_folder_tests(site_config_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/site_view_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/presence_gate_panel_test.cpp
  LIBS varnell_site varnell_frame_testing)
