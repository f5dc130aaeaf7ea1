# The application icon, rendered from its SVG sources at build time: the hicolor PNGs, the
# Windows .ico and the window icon compiled into the program all come from the same artwork, so
# none of them can go stale. The lettering is drawn as paths, so the render does not depend on
# the fonts of the machine.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

file(STRINGS ${CMAKE_SOURCE_DIR}/src/lib/app_info.h TAVRIN_APP_ID_LINE REGEX "kApplicationId = ")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" TAVRIN_APP_ID "${TAVRIN_APP_ID_LINE}")

set(ICON_SIZES 16 24 32 48 64 256)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_SVG ${CMAKE_SOURCE_DIR}/icons/tavrin-kelmire.svg)
set(ICON_SMALL_SVG ${CMAKE_SOURCE_DIR}/icons/tavrin-kelmire-small.svg)

set(ICON_PNGS)
foreach(size IN LISTS ICON_SIZES)
  # the product name can be read only on the large icon; the small artwork drops it for a
  # larger shield
  if(size GREATER_EQUAL 128)
    set(source ${ICON_SVG})
  else()
    set(source ${ICON_SMALL_SVG})
  endif()
  set(png ${ICON_DIR}/tavrin-kelmire-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${source}
    DEPENDS ${source}
    COMMENT "Rendering the ${size}-pixel icon"
    VERBATIM)
  list(APPEND ICON_PNGS ${png})
endforeach()

add_executable(pack-icon src/tools/pack_icon.cpp)
target_link_libraries(pack-icon PRIVATE PkgConfig::GDK_PIXBUF)
set(ICON_ICO ${ICON_DIR}/tavrin-kelmire.ico)
add_custom_command(
  OUTPUT ${ICON_ICO}
  COMMAND pack-icon ${ICON_ICO} ${ICON_PNGS}
  DEPENDS pack-icon ${ICON_PNGS}
  COMMENT "Packing the Windows icon"
  VERBATIM)

add_executable(embed-window-icon src/tools/embed_window_icon.cpp)
target_link_libraries(embed-window-icon PRIVATE PkgConfig::GDK_PIXBUF)
set(WINDOW_ICON_CPP ${GENERATED_DIR}/window_icon_rgba.cpp)
add_custom_command(
  OUTPUT ${WINDOW_ICON_CPP}
  COMMAND embed-window-icon ${ICON_DIR}/tavrin-kelmire-32.png ${WINDOW_ICON_CPP}
  DEPENDS embed-window-icon ${ICON_DIR}/tavrin-kelmire-32.png
  COMMENT "Embedding the window icon"
  VERBATIM)

add_custom_target(icons ALL DEPENDS ${ICON_PNGS} ${ICON_ICO})
