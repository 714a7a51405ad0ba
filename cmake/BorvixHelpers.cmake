# borvix_glob_sources(<var> <dir>): every .cpp/.c under <dir>, except tests/ folders.
function(borvix_glob_sources var dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER _srcs EXCLUDE REGEX "/tests/")
  set(${var} ${_srcs} PARENT_SCOPE)
endfunction()

# borvix_add_test_suite(<name> <dir> LIBS ...): one GoogleTest executable from
# every .cpp in <dir>; each test becomes a CTest case. Label LABELS (e.g. x11)
# decide which fixture the case needs.
function(borvix_add_test_suite name dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;PROPERTIES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE BORVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BORVIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(_props ENVIRONMENT "BORVIX_TEST=1")
  # Any labelled suite needs the X session; "display" is what scripts/test selects on.
  if(T_LABELS)
    list(APPEND _props LABELS display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${_props} ${T_PROPERTIES})
endfunction()
