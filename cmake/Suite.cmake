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
  # Qt Designer forms "N.ui" beside the class that loads them, compiled into "ui_N.h".
  file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  if(NOT sources)
    return()  # a folder whose first file is still being written
  endif()
  add_library(${name} STATIC ${sources} ${headers} ${forms})
  if(forms)
    set_target_properties(${name} PROPERTIES AUTOUIC ON AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ZB_DEPS})
  zb_warnings(${name})
  zb_resource_fragments()
endfunction()

# A library keeps the entries of the application tables it uses ("ErrorMessages.plist",
# "Language.plist", "Resources.plist") in its folder's resources/; every application's table is
# the merge of all of them (zb_merge_resources).
function(zb_resource_fragments)
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.plist)
  set_property(GLOBAL APPEND PROPERTY ZB_RESOURCE_FRAGMENTS ${fragments})
endfunction()

# zb_tests(NAME DEPS libs...): one GoogleTest program of every .cpp in the folder's tests/.
# Tests can read the built application tables (ZB_TEST_RESOURCE_DIR).
function(zb_tests name)
  cmake_parse_arguments(ZB "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  foreach(dep ${ZB_DEPS})
    if(NOT TARGET ${dep})
      return()  # its library has no sources yet
    endif()
  endforeach()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ZB_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ZB_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    ZB_TEST_RESOURCE_DIR="${ZB_SHARE_DIR}/morvane")
  set_property(GLOBAL APPEND PROPERTY ZB_TEST_TARGETS ${name})
  zb_warnings(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Writes share/<app>/<table> for each table name, merged from the fragments of all libraries.
function(zb_merge_resources app)
  get_property(fragments GLOBAL PROPERTY ZB_RESOURCE_FRAGMENTS)
  set(names)
  foreach(f ${fragments})
    get_filename_component(n ${f} NAME)
    list(APPEND names ${n})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(outputs)
  foreach(n ${names})
    set(inputs)
    foreach(f ${fragments})
      get_filename_component(fn ${f} NAME)
      if(fn STREQUAL n)
        list(APPEND inputs ${f})
      endif()
    endforeach()
    set(out ${ZB_SHARE_DIR}/${app}/${n})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZB_SHARE_DIR}/${app}
      COMMAND zb_mergeplists ${out} ${inputs}
      DEPENDS zb_mergeplists ${inputs} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(resources_${app} ALL DEPENDS ${outputs})
endfunction()

# zb_program(NAME SOURCES files... DEPS libs...): a program of the suite in bin/.
function(zb_program name)
  cmake_parse_arguments(ZB "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ZB_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  target_link_libraries(${name} PRIVATE ${ZB_DEPS})
  zb_warnings(${name})
endfunction()

# zb_copy_resources(NAME APP app SOURCE folder DEST sub-folder): copies every file below the
# folder into share/<app>/<sub-folder>/ of the build tree at every build.
function(zb_copy_resources name)
  cmake_parse_arguments(ZB "" "APP;SOURCE;DEST" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ZB_SOURCE}/*)
  set(outputs)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${ZB_SOURCE} ${f})
    set(out ${ZB_SHARE_DIR}/${ZB_APP}/${ZB_DEST}/${rel})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${out}
                       DEPENDS ${f} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${outputs})
endfunction()
