# Packs the built web client (CLIENT_DIST, when it holds an index.html) and the
# fallback page (FALLBACK_DIR) into one GLib resource bundle, as C source.
# Runs at every build so files added to client/dist after configuring are
# picked up; the C file is only rewritten when something changed.
#   -DCLIENT_DIST= -DFALLBACK_DIR= -DOUT_DIR= -DCOMPILER=glib-compile-resources

set(xml_new "${OUT_DIR}/assets.gresource.xml.new")
set(xml "${OUT_DIR}/assets.gresource.xml")
set(out_c "${OUT_DIR}/tpv_assets.c")

function(xml_escape input out)
  string(REPLACE "&" "&amp;" s "${input}")
  string(REPLACE "<" "&lt;" s "${s}")
  string(REPLACE ">" "&gt;" s "${s}")
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

set(newest_input "")
set(body "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
macro(add_folder prefix dir)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  string(APPEND body "  <gresource prefix=\"${prefix}\">\n")
  foreach(f IN LISTS files)
    xml_escape("${f}" esc_alias)
    xml_escape("${dir}/${f}" esc_path)
    string(APPEND body "    <file alias=\"${esc_alias}\">${esc_path}</file>\n")
    list(APPEND inputs "${dir}/${f}")
  endforeach()
  string(APPEND body "  </gresource>\n")
endmacro()

set(inputs "")
if(EXISTS "${CLIENT_DIST}/index.html")
  add_folder("/com/elvelmor/tpv/app" "${CLIENT_DIST}")
endif()
add_folder("/com/elvelmor/tpv/fallback" "${FALLBACK_DIR}")
string(APPEND body "</gresources>\n")

file(WRITE "${xml_new}" "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${xml_new}" "${xml}")
file(REMOVE "${xml_new}")

set(stale FALSE)
if(NOT EXISTS "${out_c}" OR "${xml}" IS_NEWER_THAN "${out_c}")
  set(stale TRUE)
else()
  foreach(f IN LISTS inputs)
    if("${f}" IS_NEWER_THAN "${out_c}")
      set(stale TRUE)
      break()
    endif()
  endforeach()
endif()

if(stale)
  execute_process(
    COMMAND "${COMPILER}" --generate-source --c-name tpv_assets --target "${out_c}.tmp" "${xml}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "glib-compile-resources failed: ${err}")
  endif()
  file(RENAME "${out_c}.tmp" "${out_c}")
endif()
