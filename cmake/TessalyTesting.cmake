include(GoogleTest)

# tessaly_add_gtest(NAME <name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [OWN_MAIN])
# One GoogleTest executable; its cases are registered with CTest one by one, each named
# "<name>.<Suite>.<Case>" so that `ctest -R <name>` selects one program's cases. OWN_MAIN: one of
# the LIBS brings the program's main, so GoogleTest's own is not linked.
function(tessaly_add_gtest)
  cmake_parse_arguments(T "OWN_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest Threads::Threads)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  tessaly_warnings(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    TEST_LIST ${T_NAME}_cases
    # Parameter values print as raw bytes (addresses among them): cases are named by index.
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Properties whose values are lists cannot pass through the discovery script (it splits them
  # into separate arguments), so they are set by a second include file, read after the one that
  # defines the list of cases.
  set(env "QT_QPA_PLATFORM=offscreen;TESSALY_RUNTIME_DIR=${TESSALY_RUNTIME_DIR}")
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  set(label_properties)
  if(T_LABELS)
    set(label_properties "LABELS [==[${T_LABELS}]==]")
  endif()
  file(WRITE ${props_file}
    "if(${T_NAME}_cases)\n"
    "  set_tests_properties(\${${T_NAME}_cases} PROPERTIES ENVIRONMENT [==[${env}]==] ${label_properties})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
