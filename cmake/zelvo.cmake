# Helpers shared by every folder of the tree.

# zelvo_platform_layer_stays_loaded(<target>)
# A platform layer, once loaded, stays until the process ends, even when only a component
# library that is unloaded again brought it in: its state is the process's, and other layers
# keep pointers into it (the class tables it registers with the component runtime).
function(zelvo_platform_layer_stays_loaded target)
  target_link_options(${target} PRIVATE -Wl,-z,nodelete)
endfunction()

# zelvo_platform_library(<target> <output-name> LINKS <libs...>)
# A platform layer: a shared object, so that its state (per-thread error information, loaded
# libraries, the registry connection) is one per process, as the platform's own is. Sources are
# src/*.cpp; the include root is the repository root.
function(zelvo_platform_library target output)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} SHARED ${sources})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output})
  zelvo_platform_layer_stays_loaded(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()

# zelvo_test(<target> LINKS <libs...>)
# One GoogleTest program of tests/*.cpp, run by ctest with a registry of its own.
function(zelvo_test target)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources AND NOT ARG_SOURCES)
    message(STATUS "${target}: no tests yet")
    return()
  endif()
  add_executable(${target} ${sources} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} zelvo_testing GTest::gmock GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "ZELVO_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/${target}.registry.db;LANG=en_US.UTF-8"
    TIMEOUT 600)
endfunction()

# zelvo_component(<NAME> LINKS <libs...>)
# A deliverable: lib<NAME>.so exporting only the four module entry points, linked with the
# platform layers and the shared header, registered into the build tree's registry.
# Its sources but the entry points (src/module.cpp) are compiled once, into the static library
# <name>_internal (lower case), which the shared object takes whole and which the library's test
# and benchmark programs link for its own classes.
function(zelvo_component name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/module\\.cpp$")
  string(TOLOWER ${name} lower)
  set(internal ${lower}_internal)
  add_library(${internal} STATIC ${sources})
  set_target_properties(${internal} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${internal} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${internal} PUBLIC ${ARG_LINKS} platform_com)

  add_library(${name} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/src/module.cpp)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name} PREFIX lib
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # With clang's sanitizers (the fuzz preset) the sanitizer runtime is in the program, and a
  # library leaves its symbols to it.
  if(NOT ZELVO_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${internal}>" ${ARG_LINKS} platform_com)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ZELVO_REGISTRY=${ZELVO_BUILD_REGISTRY} $<TARGET_FILE:zregsvr>
            $<TARGET_FILE:${name}>
    COMMENT "Registering ${name}")
  add_dependencies(${name} zregsvr)
endfunction()
