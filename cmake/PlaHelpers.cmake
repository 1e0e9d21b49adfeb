# pla_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [ENV <k=v>...] [TIMEOUT <s>] [LABELS <l>...])
# One QtTest executable per unit. Widget tests run on the offscreen platform.
function(pla_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "PLA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "PLA_BINARY_DIR=${CMAKE_BINARY_DIR}" ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# pla_add_module(<CODE> SOURCES <files...> LIBS <targets...>)
# A screen module: a shared library lib<CODE>.so in the modules folder that
# exports IniProc with C linkage.
function(pla_add_module code)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${code} SHARED ${M_SOURCES})
  target_link_libraries(${code} PRIVATE ${M_LIBS})
  set_target_properties(${code} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PLA_MODULE_OUTPUT_DIRECTORY}
    BUILD_RPATH "${CMAKE_BINARY_DIR}/lib"
    INSTALL_RPATH "$ORIGIN/..")
  # Installed, the modules folder sits inside the private library folder.
  install(TARGETS ${code} LIBRARY DESTINATION ${PLA_INSTALL_MODULESDIR} COMPONENT host)
endfunction()
