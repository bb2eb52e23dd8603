# SPDX-License-Identifier: Apache-2.0
# cmake -DIN=page.1 -DOUT=page.1 -DVERSION=x.y -P StampManPage.cmake
# Copies a man page with the project's version in its title line, so the page never names
# another version than the program it ships with.
file(READ "${IN}" text)
string(REGEX MATCH "^\\.TH [^\n]*\"Vorlin [^\"]*\"" title "${text}")
if(NOT title)
  message(FATAL_ERROR "${IN}: the first line must be a .TH line with a \"Vorlin VERSION\" field")
endif()
string(LENGTH "${title}" titleLength)
string(SUBSTRING "${text}" ${titleLength} -1 rest)
string(REGEX REPLACE "\"Vorlin [^\"]*\"$" "\"Vorlin ${VERSION}\"" title "${title}")
file(WRITE "${OUT}" "${title}${rest}")
