# The Windows build's pictures: each SVG of a Qt resource file rendered to PNG under its own
# name, the program's icon as an .ico, and the resource script with the icon and the version.
find_program(ORVALEN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ORVALEN_CONVERT convert REQUIRED)

# Writes OUT_DIR/orvalen.qrc (the name the program initialises), which names what QRC names,
# and sets VAR to it.
function(orvalen_png_pictures QRC OUT_DIR VAR)
  get_filename_component(qrc_dir ${QRC} DIRECTORY)
  file(READ ${QRC} text)
  string(REGEX MATCHALL "<file alias=\"[^\"]+\">[^<]+</file>" files "${text}")
  set(entries "")
  foreach(file IN LISTS files)
    string(REGEX REPLACE "<file alias=\"([^\"]+)\">([^<]+)</file>" "\\1;\\2" pair "${file}")
    list(GET pair 0 alias)
    list(GET pair 1 source)
    set(svg ${qrc_dir}/${source})
    string(REGEX REPLACE "\\.svg$" ".png" png ${OUT_DIR}/${source})
    get_filename_component(png_dir ${png} DIRECTORY)
    file(MAKE_DIRECTORY ${png_dir})
    # The program's icon large, the tool bar's and the tree's at the size they are drawn.
    set(size_options)
    if(source MATCHES "^icons/")
      set(size_options --width=256 --height=256)
    endif()
    execute_process(COMMAND ${ORVALEN_RSVG_CONVERT} ${size_options} --format=png
                            --output=${png} ${svg}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "rsvg-convert could not render ${svg}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${svg})
    string(APPEND entries "    <file alias=\"${alias}\">${png}</file>\n")
  endforeach()
  file(WRITE ${OUT_DIR}/orvalen.qrc
       "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n${entries}  </qresource>\n</RCC>\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QRC})

  # The icon Windows shows for the program and its files, in the sizes Explorer asks for.
  set(svg ${CMAKE_SOURCE_DIR}/resources/icons/orvalen.svg)
  set(sizes 16 24 32 48 64 256)
  set(layers)
  foreach(size IN LISTS sizes)
    set(layer ${OUT_DIR}/icon-${size}.png)
    execute_process(COMMAND ${ORVALEN_RSVG_CONVERT} --width=${size} --height=${size}
                            --format=png --output=${layer} ${svg}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "rsvg-convert could not render ${svg}")
    endif()
    list(APPEND layers ${layer})
  endforeach()
  execute_process(COMMAND ${ORVALEN_CONVERT} ${layers} ${OUT_DIR}/orvalen.ico
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "convert could not make ${OUT_DIR}/orvalen.ico")
  endif()
  string(REPLACE "." "," version_commas ${PROJECT_VERSION})
  file(WRITE ${OUT_DIR}/orvalen.rc "\
1 ICON \"${OUT_DIR}/orvalen.ico\"
1 VERSIONINFO
FILEVERSION ${version_commas}
PRODUCTVERSION ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"041904B0\"
    BEGIN
      VALUE \"FileDescription\", \"Orvalen\"
      VALUE \"FileVersion\", \"${PROJECT_VERSION}\"
      VALUE \"ProductName\", \"Orvalen\"
      VALUE \"ProductVersion\", \"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}\"
      VALUE \"OriginalFilename\", \"orvalen.exe\"
    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x419, 1200
  END
END
")
  set(${VAR} ${OUT_DIR}/orvalen.qrc PARENT_SCOPE)
  set(ORVALEN_WINDOWS_RC ${OUT_DIR}/orvalen.rc PARENT_SCOPE)
  set(ORVALEN_WINDOWS_ICON ${OUT_DIR}/orvalen.ico PARENT_SCOPE)
endfunction()
