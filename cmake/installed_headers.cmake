# Run by `cmake --install` on the installed headers below plu_installed_headers: the names of
# their neighbours gain the plu/ that their installed place puts before them.
file(GLOB_RECURSE plu_headers "${plu_installed_headers}/*.h")
foreach(header IN LISTS plu_headers)
  file(READ "${header}" text)
  string(REGEX REPLACE "#include \"(loader|platform)/" "#include \"plu/\\1/" fixed "${text}")
  if(NOT fixed STREQUAL text)
    file(WRITE "${header}" "${fixed}")
  endif()
endforeach()
