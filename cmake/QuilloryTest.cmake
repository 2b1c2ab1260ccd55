# quillory_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABEL core|widget|e2e] [TIMEOUT s])
# One Qt Test executable per behaviour group, run with the offscreen platform and a HOME of
# its own, so that no test reads or writes the settings of the user running the tests.
find_program(DBUS_DAEMON dbus-daemon)

function(quillory_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL core)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE quillory_common Qt6::Test ${T_LIBS})
  if(T_LABEL STREQUAL "e2e" AND DBUS_DAEMON)
    # The program keeps one window per session bus: each end-to-end test gets a bus of its
    # own, so a program another test left behind never takes its paths or its bus names.
    add_test(NAME ${T_NAME} COMMAND sh ${PROJECT_SOURCE_DIR}/tools/with_session_bus.sh
                                    $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(T_LABEL STREQUAL "e2e")
    # They share one X server and their windows open at the same place: one at a time, so no
    # window covers another's screenshot or takes its keys.
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK quillory_x_screen)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLORY_SOURCE_DIR=${PROJECT_SOURCE_DIR};HOME=${CMAKE_CURRENT_BINARY_DIR}/home-${T_NAME}"
    # The state directory (journals, resume positions) and the cache (emoji images) follow
    # HOME, never the runner's own.
    ENVIRONMENT_MODIFICATION "XDG_STATE_HOME=unset:;XDG_CACHE_HOME=unset:")
endfunction()
