# The folders of src/ stand on floors, lowest first. A file may include from its own folder and
# from folders on lower floors, never from a higher one; with one order for all folders, no two
# folders can include each other either, round any circle.
#
#   base      text, JSON, results, logging, clock
#   runtime   task pool, channels, cancellation
#   net       HTTP client, URLs, charsets, robots.txt
#   html      the document layer
#   models    records the subsystems exchange
#   database  SQLite, schema, queries, row records
#   seo       audit checks, fingerprints, keyword statistics
#   platform  GTK and WebKit: windows, bridge, dialogs, secrets
#   render    hidden windows and the capture channel
#   crawl     the site crawl
#   rank      rank research and tracking
#   vitals    Core Web Vitals
#   gsc       Google sign-in and the request proxy
#   wp        local articles and the site's posts
#   commands  command bodies
#   app       start-up, registry, dispatcher
#
# A folder may be listed before it exists. A folder of src/ that is not listed fails the check:
# give it its floor here. Files directly in src/ (main.cpp) stand above every floor.
#
# Usage: cmake -DSRC=<repository>/src -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
set(floors base runtime net html models database seo platform render crawl rank vitals gsc wp commands app)

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "usage: cmake -DSRC=<path to src> -P check_layers.cmake")
endif()

set(problems "")
file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SRC}/${entry}" AND NOT entry IN_LIST floors)
    string(APPEND problems "src/${entry}/ has no floor: place it in the list of floors\n")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*/*.cpp" "${SRC}/*/*.hpp" "${SRC}/*/*.h" "${SRC}/*/*.c")
list(SORT sources)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" from "${source}")
  list(FIND floors "${from}" from_floor)
  if(from_floor EQUAL -1)
    continue()  # reported above
  endif()
  file(STRINGS "${SRC}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" to "${line}")
    list(FIND floors "${to}" to_floor)
    if(to_floor GREATER from_floor)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" included "${line}")
      string(APPEND problems "src/${source} includes ${included}: ${from} stands below ${to}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  string(REPLACE ";" " < " order "${floors}")
  message(FATAL_ERROR "Includes that go up the floors of src/ (${order}):\n${problems}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of src/ include only from their own floor or lower ones")
