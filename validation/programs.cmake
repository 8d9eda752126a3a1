# Programs: the program record and its requests, and the editor the site view and the car wash
# settings embed.
add_library(varnell_validation_programs STATIC ${CMAKE_CURRENT_SOURCE_DIR}/program_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/program_requests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/program_editor.cpp)
target_include_directories(varnell_validation_programs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_validation_programs PUBLIC varnell_frame)

varnell_folder_tests(validation_program_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/program_records_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/program_editor_test.cpp
  LIBS varnell_validation_programs varnell_frame_testing GTest::gtest)
