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
    PARLO_BINARY_DIR="${PROJECT_BINARY_DIR}"
    PARLO_PROGRAM_LIBRARY="${PARLO_PROGRAM_LIBRARY}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 TEST_LIST ${name}_TESTS)
  # The locks and the serial flag are set on the discovered tests by a script of their own: passed
  # through the discovery's PROPERTIES, a list of locks is flattened and all but the first is lost.
  set(props)
  if(G_LOCKS)
    list(APPEND props "RESOURCE_LOCK [==[${G_LOCKS}]==]")
  endif()
  if(G_SERIAL)
    list(APPEND props "RUN_SERIAL TRUE")
  endif()
  if(props)
    list(JOIN props " " props)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(GENERATE OUTPUT "${script}" CONTENT "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
