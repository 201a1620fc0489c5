# parlo_test_group(<name> SOURCES ... LIBS ... [LOCKS <resource>...] [OWN_MAIN] [SERIAL])
# One GoogleTest executable per group; each test runs as its own CTest test. LOCKS serialises
# groups that share a real component (the private sound server, the X display and its clipboard).
# SERIAL runs each test of the group alone: real-time playback and capture suffer when the other
# tests load every core.
function(parlo_test_group name)
  cmake_parse_arguments(G "OWN_MAIN;SERIAL" "" "SOURCES;LIBS;LOCKS" ${ARGN})
  add_executable(${name} ${G_SOURCES})
  target_link_libraries(${name} PRIVATE ${G_LIBS} GTest::gtest GTest::gmock)
  if(NOT G_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    PARLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PARLO_TESTDATA_DIR="${PARLO_TESTDATA_DIR}"
    PARLO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props)
  if(G_LOCKS)
    list(APPEND props RESOURCE_LOCK "${G_LOCKS}")
  endif()
  if(G_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(props)
    list(PREPEND props PROPERTIES)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 ${props})
endfunction()
