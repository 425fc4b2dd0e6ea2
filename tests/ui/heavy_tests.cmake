# Read by ctest after the ui program's discovered tests (whose names are in
# lorvane_ui_tests_TESTS): the screenshot shards are the longest cases, so
# they start first. Without measured times (a fresh build folder) ctest would
# run them last, in test order, and the whole run would wait on the last
# shard alone.
foreach(lorvane_heavy_test IN LISTS lorvane_ui_tests_TESTS)
  if(lorvane_heavy_test MATCHES "^Shards/ScreenshotShard\\.")
    set_tests_properties("${lorvane_heavy_test}" PROPERTIES COST 1000)
  endif()
endforeach()
