# `pcigrab-sim serve`: the live bench, included by tools/CMakeLists.txt.
# The HTTP server is Debian's cpp-httplib (its compiled library, built with
# these options), the JSON Debian's nlohmann-json. Linux builds only.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_library(HTTPLIB_LIBRARY cpp-httplib REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

set(_serve ${CMAKE_CURRENT_SOURCE_DIR}/pcigrab-sim/serve)
set(_web ${_serve}/web/index.html ${_serve}/web/app.js ${_serve}/web/style.css)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/serve_web_assets.cpp
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${_serve}/web -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/serve_web_assets.cpp
          -P ${_serve}/embed_web_assets.cmake
  DEPENDS ${_web} ${_serve}/embed_web_assets.cmake
  COMMENT "Embedding the serve page")

target_sources(pcigrab-sim PRIVATE
  ${_serve}/activity_log.cpp
  ${_serve}/api_routes.cpp
  ${_serve}/board_thread.cpp
  ${_serve}/connection_limits.cpp
  ${_serve}/live_board.cpp
  ${_serve}/request_guard.cpp
  ${_serve}/serve_command.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/serve_web_assets.cpp)
target_include_directories(pcigrab-sim PRIVATE ${_serve} ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(pcigrab-sim PRIVATE
  CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
target_link_libraries(pcigrab-sim PRIVATE ${HTTPLIB_LIBRARY} nlohmann_json::nlohmann_json Threads::Threads)

if(PCIGRAB_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/serve ${CMAKE_BINARY_DIR}/tests/serve)
endif()
