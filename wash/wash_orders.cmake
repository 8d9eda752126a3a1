# The wash orders: their records, requests and cached reads, and the wash operator's view (/wash).
add_library(varnell_wash_orders STATIC ${CMAKE_CURRENT_SOURCE_DIR}/wash_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wash_requests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/wash_queries.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/wash_view.cpp)
target_include_directories(varnell_wash_orders PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_wash_orders PUBLIC varnell_cash varnell_frame)

varnell_folder_tests(wash_orders_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wash_view_test.cpp
  LIBS varnell_wash_orders varnell_frame_testing)

target_link_libraries(varnell_wash INTERFACE varnell_wash_orders)
