# The engine's layering as the build enforces it: every header of a module compiles with only
# that module's include roots, and an include of a module above (or beside) it does not.
# cmake -DCXX=... -DWORK=dir -DSOURCE_DIR=... -DSONG=dirs -DSYNTH=dirs -DPLAYBACK=dirs -P
set(failures 0)
function(probe dirs header expect what)
  set(flags)
  foreach(d IN LISTS dirs)
    list(APPEND flags -I${d})
  endforeach()
  file(WRITE ${WORK}/probe.cpp "#include \"${header}\"\nint main() { return 0; }\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${WORK}/probe.cpp
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(expect STREQUAL "compiles" AND NOT rc EQUAL 0)
    message(SEND_ERROR "${what}: ${header} does not compile with its module's roots")
  elseif(expect STREQUAL "fails" AND rc EQUAL 0)
    message(SEND_ERROR "${what}: ${header} can be included, but the layering forbids it")
  endif()
endfunction()

foreach(module song synth playback)
  string(TOUPPER ${module} var)
  file(GLOB headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${module}/*.h)
  foreach(h IN LISTS headers)
    if(h STREQUAL "playback/device.h")
      continue()  # the SDL edge, not part of the engine
    endif()
    probe("${${var}}" ${h} compiles ${module})
  endforeach()
endforeach()
foreach(h synth/tables.h playback/engine.h shell/fatal.h)
  probe("${SONG}" ${h} fails song)
endforeach()
foreach(h song/song.h playback/engine.h shell/fatal.h)
  probe("${SYNTH}" ${h} fails synth)
endforeach()
foreach(h player/player.h tool/lib/render.h shell/fatal.h textscreen/textscreen.h
          include/quandor/quandor.h)
  probe("${PLAYBACK}" ${h} fails playback)
endforeach()
