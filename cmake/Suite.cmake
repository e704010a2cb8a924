# Conventions shared by every library folder of the suite.

# ZB_SANITIZE: everything under the address (with leak checking) and undefined-behaviour
# sanitizers; ./dev test --sanitize builds so in a folder of its own.
option(ZB_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ZB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Unity builds: each target's sources are compiled in batches, one unit per batch, so that the
# standard library, Qt and GoogleTest are parsed and their templates instantiated once a batch
# instead of once a file. Files of one batch share a unit: names in unnamed namespaces, statics
# and macros of one file must not clash with another's of the same folder. A file that cannot
# share one is marked SKIP_UNITY_BUILD_INCLUSION. On by default (it halves the compile time);
# ZB_UNITY=OFF with ZB_PCH=OFF checks that every file includes what it uses.
option(ZB_UNITY "Compile each target's sources in batches (unity build)" ON)
set(ZB_UNITY_BATCH 8 CACHE STRING "Sources per unit of the unity build")
if(ZB_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ZB_UNITY_BATCH})
endif()

# lld links the test programs and their debug information several times faster than ld.bfd.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZB_HAVE_LLD)
if(ZB_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

function(zb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                         -Wnon-virtual-dtor -Woverloaded-virtual)
  if(ZB_UNITY)
    # g++ takes every file after a unit's first for a header, where a type of an unnamed
    # namespace (a test fixture) used by another type draws a warning.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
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
    message(FATAL_ERROR "${name}: no .cpp files in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  zb_check_deps(${name} ${ZB_DEPS})
  add_library(${name} STATIC ${sources} ${headers} ${forms})
  if(forms)
    set_target_properties(${name} PROPERTIES AUTOUIC ON AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ZB_DEPS})
  zb_warnings(${name})
  zb_precompiled_headers(${name} ${ZB_DEPS})
  zb_resource_fragments()
endfunction()

# Stops the configuration where a dependency is neither a target nor an existing library file:
# a folder whose library is missing must not quietly drop the libraries and tests above it.
function(zb_check_deps name)
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      continue()
    endif()
    if(IS_ABSOLUTE ${dep} AND EXISTS ${dep})
      continue()
    endif()
    message(FATAL_ERROR "${name}: dependency '${dep}' is not a library of the build")
  endforeach()
endfunction()

# Precompiled headers. The standard library, Qt and GoogleTest make up nearly all of what a
# unit preprocesses, so every target reuses one of a few precompiled headers, chosen by the
# highest Qt module it links (core, gui, widgets) and by whether it is a test program. Each
# header is built once by a small host target; the flags of the suite are the same everywhere,
# which REUSE_FROM needs. ZB_PCH=OFF builds without them (to check that every file includes what
# it uses).
option(ZB_PCH "Build with precompiled headers" ON)

set(ZB_PCH_CORE
  <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
  <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QString> <QStringList>
  <QTemporaryDir> <QTimer> <QUrl> <QVariant>)
set(ZB_PCH_GUI ${ZB_PCH_CORE}
  <QColor> <QFont> <QFontMetricsF> <QGuiApplication> <QImage> <QPainter> <QPainterPath>
  <QPointF> <QRectF> <QSizeF> <QTransform>)
set(ZB_PCH_WIDGETS ${ZB_PCH_GUI}
  <QAction> <QApplication> <QDialog> <QLabel> <QMenu> <QPushButton> <QScrollBar>
  <QTextDocument> <QTextEdit> <QVBoxLayout> <QWidget>)
set(ZB_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# The highest Qt module among the dependencies, followed through the suite's own libraries.
function(zb_qt_level out)
  set(level core)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    if(dep MATCHES "^Qt6::(Widgets|PrintSupport)$" OR dep STREQUAL "PkgConfig::POPPLER")
      set(${out} widgets PARENT_SCOPE)
      return()
    elseif(dep STREQUAL "Qt6::Gui")
      set(level gui)
    elseif(TARGET ${dep} AND NOT dep MATCHES "::")
      get_target_property(libs ${dep} INTERFACE_LINK_LIBRARIES)
      if(libs)
        list(APPEND pending ${libs})
      endif()
    endif()
  endwhile()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# zb_precompiled_headers(TARGET deps... [TEST]): gives the target the shared header of its kind.
function(zb_precompiled_headers target)
  # clang refuses a header precompiled under other -D flags, which the hosts' differ by.
  if(NOT ZB_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  cmake_parse_arguments(ZB "TEST" "" "" ${ARGN})
  zb_qt_level(level ${ZB_UNPARSED_ARGUMENTS})
  set(host zb_pch_${level})
  if(ZB_TEST)
    set(host ${host}_test)
  endif()
  if(NOT TARGET ${host})
    string(TOUPPER ${level} upper)
    set(headers ${ZB_PCH_${upper}})
    set(qt Qt6::Core)
    if(level STREQUAL "gui")
      set(qt Qt6::Gui)
    elseif(level STREQUAL "widgets")
      set(qt Qt6::Widgets)
    endif()
    add_library(${host} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
    target_link_libraries(${host} PUBLIC ${qt})
    if(ZB_TEST)
      list(APPEND headers ${ZB_PCH_TEST})
      target_link_libraries(${host} PUBLIC GTest::gtest GTest::gmock)
      zb_test_flags(${host})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
    zb_warnings(${host})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# A library keeps the entries of the application tables it uses ("ErrorMessages.plist",
# "Language.plist", "Resources.plist") in its folder's resources/; every application's table is
# the merge of all of them (zb_merge_resources).
function(zb_resource_fragments)
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.plist)
  set_property(GLOBAL APPEND PROPERTY ZB_RESOURCE_FRAGMENTS ${fragments})
endfunction()

# zb_module(NAME SOURCES files...): a module a program loads when it first needs it, in
# lib/ztexsuite/ of the build tree (beside bin/, tests/ and bench/), named without a prefix.
function(zb_module name)
  cmake_parse_arguments(ZB "" "" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${ZB_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/ztexsuite
                        UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  zb_warnings(${name})
endfunction()

# zb_tests(NAME DEPS libs... [SHARDS n] [COST s] [ISOLATED]): one GoogleTest program of every .cpp in the
# folder's tests/. Tests can read the built application tables (ZB_TEST_RESOURCE_DIR). ISOLATED
# runs each case in a process of its own, for programs whose cases leave program-wide state
# (the application's open documents and windows) to the next.
function(zb_tests name)
  cmake_parse_arguments(ZB "ISOLATED" "SHARDS;COST" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${name}: no .cpp files in ${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
  zb_check_deps(${name} ${ZB_DEPS})
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ZB_DEPS} testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ZB_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    ZB_TEST_RESOURCE_DIR="${ZB_SHARE_DIR}/morvane")
  zb_warnings(${name})
  zb_test_flags(${name})
  zb_precompiled_headers(${name} ${ZB_DEPS} TEST)
  if(ZB_ISOLATED)
    set_property(GLOBAL APPEND PROPERTY ZB_TEST_TARGETS ${name})
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_BRIEF=1;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache")
    return()
  endif()
  set(shards 1)
  if(ZB_SHARDS)
    set(shards ${ZB_SHARDS})
  endif()
  zb_add_gtest(${name} SHARDS ${shards} COST "${ZB_COST}")
endfunction()

# Test programs are built without optimisation: they are compiled at every change and spend
# their time in the libraries, which keep the build type's flags.
function(zb_test_flags target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# zb_add_gtest(TARGET [SHARDS n] [COST s] [PREFIX p] [ENVIRONMENT vars...]): registers a GoogleTest
# program with ctest as one entry that runs all its cases in one process, or as n entries that
# each run a share of them (GoogleTest's sharding), so that ctest -j keeps the cores busy. COST,
# about the seconds an entry takes, lets ctest start the long entries first even in a build
# that has not run its tests before (it has no timings of its own yet). A
# failing entry prints only the failed cases and the summary (GTEST_BRIEF); the full report of
# each entry goes to test-reports/ of the build tree.
function(zb_add_gtest target)
  cmake_parse_arguments(ZB "" "SHARDS;PREFIX;COST" "ENVIRONMENT" ${ARGN})
  set(shards 1)
  if(ZB_SHARDS)
    set(shards ${ZB_SHARDS})
  endif()
  # Caches the tests make go to the build tree, never to the user's.
  set(env QT_QPA_PLATFORM=offscreen GTEST_BRIEF=1 XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache ${ZB_ENVIRONMENT})
  set_property(GLOBAL APPEND PROPERTY ZB_TEST_TARGETS ${target})
  set(reports ${CMAKE_BINARY_DIR}/test-reports)
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    set(test ${ZB_PREFIX}${target})
    set(test_env ${env})
    if(shards GREATER 1)
      string(APPEND test ".${i}")
      list(APPEND test_env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${i})
    endif()
    add_test(NAME ${test} COMMAND ${target} --gtest_output=xml:${reports}/${test}.xml)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${test_env}" LABELS ${target})
    if(ZB_COST)
      set_tests_properties(${test} PROPERTIES COST ${ZB_COST})
    endif()
  endforeach()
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
  zb_check_deps(${name} ${ZB_DEPS})
  target_link_libraries(${name} PRIVATE ${ZB_DEPS})
  zb_warnings(${name})
  zb_precompiled_headers(${name} ${ZB_DEPS})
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
