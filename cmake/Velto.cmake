# Helpers shared by the subsystem, test and benchmark folders.
#
# velto_library(NAME <target> [DEPS <targets...>])
#   Builds every .cpp file of the calling folder into the static library <target>.
#   Headers are included as "<subsystem>/<File>.h" from src/. A folder with no
#   sources yet becomes an interface library, so later additions need no edit here.
function(velto_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${ARG_NAME} PRIVATE VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                   VELTO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velto_tests(NAME <target> [DEPS <targets...>])
#   One GoogleTest program from every .cpp of the calling folder; each test case is
#   its own CTest test and runs in its own fresh temporary system root (see
#   tests/support/TestSystemRoot.h).
function(velto_tests)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE velto_test_support ${ARG_DEPS})
  include(GoogleTest)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()
