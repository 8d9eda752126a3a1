# The merchant's validation desk: what it reads about a ticket, its requests and the view.
add_library(varnell_validation_desk STATIC ${CMAKE_CURRENT_SOURCE_DIR}/desk_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/desk_requests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/validation_desk_view.cpp)
target_include_directories(varnell_validation_desk PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_validation_desk PUBLIC varnell_validation_programs varnell_frame)
target_link_libraries(varnell_validation INTERFACE varnell_validation_desk)

varnell_folder_tests(validation_desk_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/validation_desk_view_test.cpp
  LIBS varnell_validation_desk varnell_frame_testing)
