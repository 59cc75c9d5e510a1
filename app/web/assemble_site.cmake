# Puts together the site decant-backend --web serves: the compiled game, the page's
# script, the pictures, the sounds (as MP3 when lame is there: a tenth of the WAV
# size) and the home-screen icons are gathered in STAGE under their own names, then
# publish_site.js names them by their contents, compresses them and writes SITE.
# Run by the decant_site target with -DSITE -DSTAGE -DBIN -DDATA -DSHELL -DLAME
# -DCWEBP -DTERSER -DNODE -DBROTLI -DZOPFLI -DPUBLISH -DMAKE_FONTS -DPYFTSUBSET and -DFONTS
# (the Latin, CJK, Arabic and Devanagari faces, separated by |).
file(MAKE_DIRECTORY "${STAGE}/art" "${STAGE}/audio")

# The page's script minified when terser is there: the first screen waits for it,
# and it is two fifths smaller so (window.decant and its members keep their names).
if(TERSER)
  if(NOT EXISTS "${STAGE}/game.js" OR "${SHELL}/game.js" IS_NEWER_THAN "${STAGE}/game.js")
    # Debian's terser finds its modules through Debian's folders, whichever node runs it.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs"
                            "${TERSER}" "${SHELL}/game.js" --compress --mangle -o "${STAGE}/game.js"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "terser could not minify game.js")
    endif()
  endif()
else()
  message(WARNING "terser is missing: the page's script ships as written")
  file(COPY_FILE "${SHELL}/game.js" "${STAGE}/game.js" ONLY_IF_DIFFERENT)
endif()
foreach(name decant.js decant.wasm decant.data)
  file(COPY_FILE "${BIN}/${name}" "${STAGE}/${name}" ONLY_IF_DIFFERENT)
endforeach()

# Each picture also as lossless WebP (two fifths smaller) when cwebp is there; the
# PNG stays for browsers without WebP. The screens' backgrounds, soft gradients and
# clouds drawn stretched over the whole screen, lose nothing to be seen at lossy
# quality 90 (a fifth of their lossless size, and the first screen waits for one).
file(GLOB pictures "${DATA}/art/*.png")
foreach(picture IN LISTS pictures)
  get_filename_component(name "${picture}" NAME)
  get_filename_component(stem "${picture}" NAME_WE)
  file(COPY_FILE "${picture}" "${STAGE}/art/${name}" ONLY_IF_DIFFERENT)
  set(webp "${STAGE}/art/${stem}.webp")
  set(quality -lossless -exact -z 9)
  if(stem MATCHES "^background_[0-9]+$")
    set(quality -q 90 -m 6 -sharp_yuv)
  endif()
  if(CWEBP AND (NOT EXISTS "${webp}" OR "${picture}" IS_NEWER_THAN "${webp}"
                OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${webp}"))
    execute_process(COMMAND "${CWEBP}" -quiet ${quality} "${picture}" -o "${webp}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cwebp could not encode ${picture}")
    endif()
  endif()
endforeach()
if(NOT CWEBP)
  message(WARNING "cwebp is missing: the pictures ship as PNG, two fifths larger")
endif()
file(COPY_FILE "${DATA}/art/manifest.json" "${STAGE}/art/manifest.json" ONLY_IF_DIFFERENT)

file(READ "${DATA}/audio/manifest.json" manifest)
string(JSON clip_count LENGTH "${manifest}" clips)
math(EXPR last "${clip_count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${manifest}" clips ${i} file)
  set(source "${DATA}/audio/${file}")
  if(LAME)
    string(REGEX REPLACE "\\.wav$" ".mp3" encoded "${file}")
    if(NOT EXISTS "${STAGE}/audio/${encoded}" OR "${source}" IS_NEWER_THAN "${STAGE}/audio/${encoded}")
      execute_process(COMMAND "${LAME}" --quiet -m m -b 48 "${source}" "${STAGE}/audio/${encoded}"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "lame could not encode ${source}")
      endif()
    endif()
    string(JSON manifest SET "${manifest}" clips ${i} file "\"${encoded}\"")
  else()
    file(COPY_FILE "${source}" "${STAGE}/audio/${file}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
file(WRITE "${STAGE}/audio/manifest.json.new" "${manifest}")
file(COPY_FILE "${STAGE}/audio/manifest.json.new" "${STAGE}/audio/manifest.json" ONLY_IF_DIFFERENT)
file(REMOVE "${STAGE}/audio/manifest.json.new")
if(NOT LAME)
  message(WARNING "lame is missing: the sounds ship as WAV, well over the size budget")
endif()

# The icons are drawn from the game's art and palette.
set(icon_sources "${SHELL}/make_icon.js" "${DATA}/art/background_0.png" "${DATA}/art/bottle_skin_0.png"
                 "${DATA}/art/bottle_mask_0.png" "${DATA}/levels/levels.json")
foreach(size 192 512)
  set(icon "${STAGE}/icon-${size}.png")
  set(stale FALSE)  # IS_NEWER_THAN holds too when the icon is missing
  foreach(source IN LISTS icon_sources)
    if("${source}" IS_NEWER_THAN "${icon}")
      set(stale TRUE)
    endif()
  endforeach()
  if(stale)
    execute_process(COMMAND "${NODE}" "${SHELL}/make_icon.js" "${DATA}" ${size} "${icon}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not draw the icon")
    endif()
  endif()
endforeach()

# The fonts: a small Latin face for every visit, and a face for each other script cut to
# the letters of its language's texts, fetched only when that language is in use.
string(REPLACE "|" ";" font_faces "${FONTS}")
execute_process(COMMAND "${NODE}" "${MAKE_FONTS}" "${DATA}/strings" "${STAGE}/fonts" "${STAGE}-fonts"
                        "${PYFTSUBSET}" ${font_faces}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not make the page's fonts")
endif()

execute_process(COMMAND "${NODE}" "${PUBLISH}" "${STAGE}" "${SITE}" "${SHELL}" "${DATA}" "${BROTLI}" "${ZOPFLI}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not publish the site")
endif()
