# Every dependency comes from a Debian package; nothing is downloaded.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(glm REQUIRED)
find_package(pugixml REQUIRED)
find_package(Freetype REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3>=3.3)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
if(KIVRA_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Tests that need a window run under a virtual X server.
find_program(XVFB_PROGRAM Xvfb REQUIRED)
set(KIVRA_XVFB_RUN ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh)

# The OpenGL loader is generated into the build tree by Debian's glad; the
# generated files are never part of the source tree.
find_program(GLAD_PROGRAM glad REQUIRED)
set(GLAD_OUT ${CMAKE_BINARY_DIR}/glad)
set(GLAD_SOURCES ${GLAD_OUT}/src/gl.c)
add_custom_command(
  OUTPUT ${GLAD_SOURCES} ${GLAD_OUT}/include/glad/gl.h
  COMMAND ${GLAD_PROGRAM} --reproducible --quiet --api gl:compatibility=3.1
          --extensions GL_ARB_framebuffer_object,GL_ARB_uniform_buffer_object
          --out-path ${GLAD_OUT} c
  COMMENT "Generating the OpenGL loader with glad"
  VERBATIM)
add_library(kivra_glad STATIC ${GLAD_SOURCES})
target_include_directories(kivra_glad SYSTEM PUBLIC ${GLAD_OUT}/include)
target_link_libraries(kivra_glad PUBLIC OpenGL::GL ${CMAKE_DL_LIBS})
