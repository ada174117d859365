# Included by tests/CMakeLists.txt for this folder's test program (${name}).
# Qt and SDL targets are imported per folder: find them here as well.
find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGLWidgets Concurrent)
find_package(SDL3 QUIET CONFIG)
if(NOT SDL3_FOUND)
  find_package(SDL2 REQUIRED CONFIG)
endif()
target_link_libraries(${name} PRIVATE tovrin_launcher_app)
# The real-program test starts the built launcher; the originals export runs
# the built mod kit once.
add_dependencies(${name} tovrin-launcher tovrin-modkit)
target_compile_definitions(${name} PRIVATE TOVRIN_LAUNCHER_EXE="$<TARGET_FILE:tovrin-launcher>"
                                           TN_MODKIT_PROGRAM="$<TARGET_FILE:tovrin-modkit>")
# Memory that system libraries keep until exit (today only fontconfig's, seen
# once Qt has loaded fonts) is theirs: lsan.supp names only such libraries,
# never our code.
set(test_env_more "LSAN_OPTIONS=set:suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
# Helpers shared by the window tests (one QObject among them: moc).
target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_view_grabs.cpp)
set_target_properties(${name} PROPERTIES AUTOMOC ON)
