# Plans: the plan records and their requests (also read by the register), and the plans page.
add_library(varnell_plan_records STATIC plan_records.cpp plan_requests.cpp)
target_include_directories(varnell_plan_records PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_plan_records PUBLIC varnell_frame)

add_library(varnell_plans STATIC plan_form.cpp plans_view.cpp)
target_include_directories(varnell_plans PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_plans PUBLIC varnell_plan_records varnell_frame)

varnell_folder_tests(plans_tests
  SOURCES plan_records_test.cpp plans_view_test.cpp
  LIBS varnell_plans varnell_frame_testing)
