# The device setup: the drivers' catalogue, the configured devices, the device dialog and the
# setup view of /setup.
add_library(varnell_device_setup STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/device_records.cpp ${CMAKE_CURRENT_SOURCE_DIR}/device_requests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/device_editor.cpp ${CMAKE_CURRENT_SOURCE_DIR}/setup_view.cpp)
target_include_directories(varnell_device_setup PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_device_setup PUBLIC varnell_frame varnell_controller_wiring varnell_site)

varnell_folder_tests(device_setup_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_records_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/setup_view_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/device_editor_test.cpp
  LIBS varnell_device_setup varnell_frame_testing)
