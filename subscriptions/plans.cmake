# Plans: the plan records and their requests (also read by the register), and the plans page.
add_library(varnell_plan_records STATIC plan_records.cpp plan_requests.cpp)
target_include_directories(varnell_plan_records PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_plan_records PUBLIC varnell_frame)
