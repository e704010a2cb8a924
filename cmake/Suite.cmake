# Conventions shared by every library folder of the suite.

function(zb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                         -Wnon-virtual-dtor -Woverloaded-virtual)
  if(ZB_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zb_library(NAME folder-sources... DEPS libs...): one static library per folder, made of
# every .cpp directly in the folder; the folder itself is on the include path of its users.
function(zb_library name)
  cmake_parse_arguments(ZB "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ZB_DEPS})
  zb_warnings(${name})
endfunction()

# zb_tests(NAME DEPS libs...): one GoogleTest program of every .cpp in the folder's tests/.
function(zb_tests name)
  cmake_parse_arguments(ZB "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ZB_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ZB_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    ZB_TEST_RESOURCE_DIR="${ZB_SHARE_DIR}/morvane")
  add_dependencies(${name} resources_morvane resources_galvora)
  zb_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Copies a folder of resource tables into share/<app>/ of the build tree at every build.
function(zb_install_resources app folder)
  file(GLOB files CONFIGURE_DEPENDS ${folder}/*)
  set(outputs)
  foreach(f ${files})
    get_filename_component(n ${f} NAME)
    set(out ${ZB_SHARE_DIR}/${app}/${n})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${out}
                       DEPENDS ${f} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(resources_${app} ALL DEPENDS ${outputs})
endfunction()
