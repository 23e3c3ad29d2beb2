# The desktop program: GTK 3 + WebKitGTK 4.1 window, with the built interface files
# compressed into the executable.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# Host tool that turns a folder into a generated table of Brotli-compressed files.
add_executable(veloxa-embed-assets src/shell/tools/embed_assets_main.cpp)
target_link_libraries(veloxa-embed-assets PRIVATE veloxa_core PkgConfig::BROTLI)

set(VELOXA_GENERATED "${CMAKE_BINARY_DIR}/generated")

# veloxa_embed(<output name> <folder> <table name>): generates
# ${VELOXA_GENERATED}/<output name>.cpp defining the table, rebuilt when a file of the
# folder changes.
function(veloxa_embed out_name folder table)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${folder}/*")
  set(output "${VELOXA_GENERATED}/${out_name}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND veloxa-embed-assets "${folder}" "${output}" "${table}"
    DEPENDS veloxa-embed-assets ${inputs}
    COMMENT "Compressing ${folder} into ${out_name}.cpp"
    VERBATIM)
  set(${out_name}_SOURCE "${output}" PARENT_SCOPE)
endfunction()

# The interface is part of the program: without its built files there is nothing to
# show. The check runs again whenever the folder's files change (CONFIGURE_DEPENDS).
if(NOT EXISTS "${VELOXA_UI_DIST}/index.html")
  message(FATAL_ERROR "The interface is not built: ${VELOXA_UI_DIST}/index.html is missing. "
                      "scripts/build.sh builds it (npm ci and npm run build in ui/) before the program.")
endif()
veloxa_embed(ui_assets "${VELOXA_UI_DIST}" kUiAssets)
veloxa_embed(page_scripts "${CMAKE_SOURCE_DIR}/src/shell/gtk/page_scripts" kPageScripts)
veloxa_embed(test_page_assets "${CMAKE_SOURCE_DIR}/tests/e2e/page" kTestPageAssets)

file(GLOB desktop_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/shell/gtk/*.cpp")
list(FILTER desktop_sources EXCLUDE REGEX "_main\\.cpp$")
add_library(veloxa_desktop STATIC ${desktop_sources})
target_link_libraries(veloxa_desktop PUBLIC veloxa_shell_common PkgConfig::WEBKIT PkgConfig::BROTLI)
# The version that the window reports to automation sessions: the project's, which is
# kept only in the top CMakeLists.txt (the interface's build reads it from there too).
target_compile_definitions(veloxa_desktop PRIVATE VELOXA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                           VELOXA_VERSION_MINOR=${PROJECT_VERSION_MINOR} VELOXA_VERSION_PATCH=${PROJECT_VERSION_PATCH})

add_executable(veloxa src/shell/gtk/veloxa_main.cpp ${ui_assets_SOURCE} ${page_scripts_SOURCE})
target_link_libraries(veloxa PRIVATE veloxa_desktop)

# The same program with the end-to-end tests' page embedded beside the interface.
add_executable(veloxa-test-shell src/shell/gtk/veloxa_main.cpp ${ui_assets_SOURCE} ${page_scripts_SOURCE}
                                 ${test_page_assets_SOURCE})
target_compile_definitions(veloxa-test-shell PRIVATE VELOXA_TEST_SHELL)
target_link_libraries(veloxa-test-shell PRIVATE veloxa_desktop)

# Test helper: sends a window the close request a window manager would send.
if(VELOXA_BUILD_TESTS)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(veloxa-request-close tests/e2e/tools/request_close_main.cpp)
  target_link_libraries(veloxa-request-close PRIVATE PkgConfig::X11)
endif()

# End-to-end tests: the real program in a real web engine under Xvfb, driven through
# WebKit's WebDriver server. One file at a time: the close tests press keys in the
# display's focused window.
if(VELOXA_BUILD_TESTS)
  # The project's own Node (.tools/node, see scripts/install-deps.sh) comes before the
  # one on PATH, as in the scripts, so that ctest run by hand uses it too.
  find_program(VELOXA_NODE node HINTS "${CMAKE_SOURCE_DIR}/.tools/node/bin" NO_CACHE REQUIRED)
  add_test(NAME e2e
           COMMAND xvfb-run -a -s "-screen 0 1280x900x24" "${VELOXA_NODE}" --test --test-concurrency=1 "${CMAKE_SOURCE_DIR}/tests/e2e/"
           WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
  # The suite's whole time, as for the integration tests: room for a slow machine, and
  # each test waits for its states with limits of its own.
  set_tests_properties(e2e PROPERTIES LABELS e2e TIMEOUT 1800
                       ENVIRONMENT "VELOXA_BUILD_DIR=${CMAKE_BINARY_DIR}")
endif()
