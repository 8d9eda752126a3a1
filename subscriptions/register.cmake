# The register: the subscriptions with their dialog and the card capture.
add_library(varnell_subscriptions STATIC subscription_records.cpp subscription_requests.cpp register_texts.cpp
  subscriptions_view.cpp subscription_dialog.cpp capture.cpp)
target_include_directories(varnell_subscriptions PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(varnell_subscriptions PUBLIC varnell_frame varnell_plan_records)

varnell_folder_tests(subscriptions_register_tests
  SOURCES subscription_records_test.cpp subscriptions_view_test.cpp capture_test.cpp
  LIBS varnell_subscriptions varnell_frame_testing)
