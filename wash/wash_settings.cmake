# The car wash settings: the offer (categories, services, prices), the pay place, the camera
# threshold and the review feed's state (the setup page /setup/carwash).
add_library(varnell_wash_settings STATIC ${CMAKE_CURRENT_SOURCE_DIR}/wash_settings_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wash_settings_requests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/wash_settings_view.cpp)
target_include_directories(varnell_wash_settings PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_wash_settings PUBLIC varnell_validation_programs varnell_frame)
target_link_libraries(varnell_wash INTERFACE varnell_wash_settings)

varnell_folder_tests(wash_settings_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wash_settings_records_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/wash_settings_view_test.cpp
  LIBS varnell_wash_settings varnell_frame_testing)
